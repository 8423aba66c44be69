// The emulated PIC32MX M4K core: MIPS32r2 integer instructions with their
// delay slots, the multiply-divide unit, CP0 as the firmware uses it, the
// external-interrupt-controller interrupt path and the MIPS exceptions, over
// the chip's RAM, program flash and boot flash held as host arrays. Only the
// register window (physical 0x1F800000..0x1F8FFFFF) and CP0 Count go out to
// the owner, so one set of peripheral models serves both this core and the
// native host back end.
//
// How an owner runs it (see README.md beside this file):
//   core.load(...)                    the image into flash / boot flash / RAM
//   core.reset(clock.now())           PC at 0xBFC00000, Status.BEV = ERL = 1
//   loop: stop = core.run(limit)      runs until core.now() >= limit or a stop
//         bring the clock to core.now(), fire events, re-offer the request
// Every owner call carries the core's cycle count at the access, so the owner
// brings its clock up to it first and events in between fire before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/m4k/cp0.h"
#include "sim/m4k/cycle_costs.h"
#include "sim/m4k/memory_map.h"

namespace sim {
class State;  // sim/engine/state.h
}

namespace sim::m4k {

// Cause.ExcCode values.
enum class ExcCode : std::uint8_t {
  kInterrupt = 0,
  kAddressLoad = 4,    // AdEL: unaligned load or fetch
  kAddressStore = 5,   // AdES: unaligned store
  kBusFetch = 6,       // IBE: fetch outside the executable map
  kBusData = 7,        // DBE: load or store outside the map, store into flash
  kSyscall = 8,
  kBreakpoint = 9,
  kReserved = 10,      // RI
  kCopUnusable = 11,   // CpU: FPU or COP2 instructions (the chip has neither)
  kOverflow = 12,
  kTrap = 13,
};
const char* exc_name(ExcCode code);

// What the chip saw when it took an exception (not an interrupt).
struct ExceptionInfo {
  ExcCode code = ExcCode::kInterrupt;
  std::uint32_t pc = 0;       // the faulting instruction (for an interrupted fetch, the fetch address)
  std::uint32_t epc = 0;      // as written to EPC: the branch when pc sits in its delay slot
  std::uint32_t address = 0;  // the data or fetch address at fault (BadVAddr for AdEL/AdES)
  bool delay_slot = false;
  bool nested = false;        // taken with Status.EXL already 1 (EPC left as it was)
};

// Implemented by whoever owns the peripherals. `now` is the core's cycle count
// at the access: bring the clock there (firing the events due) before acting.
class Owner {
 public:
  virtual ~Owner() = default;
  // Register window, one aligned 32-bit word by physical address. A narrow
  // store gives the lanes it writes in `lanes` (0x000000FF for the low byte);
  // the value has those bytes in place and zero elsewhere. A narrow load reads
  // the whole word and the core picks its lanes.
  virtual std::uint32_t sfr_read(std::uint32_t phys_word, Cycles now) = 0;
  virtual void sfr_write(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes, Cycles now) = 0;
  // CP0 Count (reg 9) lives in the owner's core-timer model.
  virtual std::uint32_t count_read(Cycles now) = 0;
  virtual void count_write(std::uint32_t value, Cycles now) = 0;
  // CP0 Compare (reg 11) was written: the core has cleared Cause.TI; the owner
  // arms its Count = Compare match, which calls set_timer_interrupt(true) and
  // raises IRQ 0 in the interrupt controller.
  virtual void compare_written(std::uint32_t /*value*/, Cycles /*now*/) {}
  // CP0 Cause was written; `cause` is its new value. Its two software
  // requests (IP0, IP1: bits 8 and 9) go to the interrupt controller as
  // IRQs 1 and 2, and DC (bit 27) stops the owner's Count while it is 1.
  virtual void cause_written(std::uint32_t /*cause*/, Cycles /*now*/) {}
  // True for a register whose read has no side effect and whose value changes
  // only at a clock event or a write (a status register): the core may then
  // pass over the repeats of a loop polling it without calling sfr_read.
  virtual bool sfr_read_repeats(std::uint32_t /*phys_word*/) const { return false; }
};

// A debugger's or a profiler's view of an observed run (run_observed()).
// Calls are told at the linking jump, returns at any jump through a register
// (the observer matches them with the calls), interrupts and exceptions at
// entry, before the entry's cycles, and eret after its own.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void on_call(std::uint32_t /*from*/, std::uint32_t /*target*/, Cycles /*now*/) {}
  virtual void on_register_jump(std::uint32_t /*from*/, std::uint32_t /*target*/, Cycles /*now*/) {}
  virtual void on_interrupt(int /*vector*/, std::uint32_t /*handler*/, Cycles /*now*/) {}
  virtual void on_exception(std::uint32_t /*handler*/, Cycles /*now*/) {}
  virtual void on_eret(std::uint32_t /*resumes_at*/, Cycles /*now*/) {}
  // The core is about to run the instruction at `pc`, which the breakpoint
  // filter marks: true stops before it (Stop::kBreak).
  virtual bool breaks_at(std::uint32_t /*pc*/) { return false; }
  // A load or store of `size` bytes at `va` touches the watched range: true
  // stops before it (Stop::kWatch).
  virtual bool watches(std::uint32_t /*va*/, int /*size*/, bool /*write*/) { return false; }
};

// Per instruction word of RAM, program flash and boot flash: how many times
// an observed run ran it and, for a branch, how many times it took it (the
// image's coverage, sim/debug/coverage.h). Only runs that count (see
// Core::count_instructions) fill it in.
struct InstructionCounts {
  template <std::uint32_t kWords>
  struct Region {
    std::array<std::uint64_t, kWords> runs{}, taken{};
  };
  Region<kRamSize / 4> ram;
  Region<kFlashSize / 4> flash;
  Region<kBootSize / 4> boot;
  // The counts of the word at physical `phys`, or nullptr outside the three.
  std::uint64_t* runs_at(std::uint32_t phys);
  std::uint64_t* taken_at(std::uint32_t phys);
};

// Why run() returned.
enum class Stop : std::uint8_t {
  kLimit,      // core.now() reached the limit (or request_stop() was called)
  kWait,       // WAIT with interrupts enabled and none takeable: skip to the next event, run again
  kHalt,       // WAIT with interrupts disabled (IE = 0, EXL or ERL): the chip has stopped
  kExit,       // SDBBP: the image's exit, status in $a0 (exit_status())
  kException,  // an exception was taken (last_exception()); the core sits at its vector
  kBreak,      // (observed runs) before an instruction the observer breaks at
  kWatch,      // (observed runs) before a load or store the observer watches
};

// Cycles from interrupt entry to the eret that ends it, per vector (nested
// interrupts count inside the one they interrupt).
struct VectorStats {
  std::uint64_t entries = 0;
  std::uint64_t cycles = 0;
};

class Core {
 public:
  static constexpr int kVectors = 64;

  explicit Core(Owner& owner);

  // ---- Memory (from outside, by virtual or physical address) ----
  // Copies bytes into RAM, program flash or boot flash; false, with nothing
  // written, unless the whole range lies in one of them.
  bool load(std::uint32_t addr, const void* data, std::size_t size);
  void erase();  // flash and boot flash to 0xFF, RAM to 0
  // Reads or writes one byte of RAM or flash; false outside them (no SFRs).
  bool peek(std::uint32_t addr, std::uint8_t& value) const;
  bool poke(std::uint32_t addr, std::uint8_t value);
  std::uint8_t* ram() { return ram_.data(); }  // kRamSize bytes, physical 0 upward
  // BMXDKPBA: RAM from this offset up is executable (the chip's kernel program
  // partition); at kRamSize (reset) a fetch from RAM is a bus error.
  void set_ram_exec_offset(std::uint32_t offset) {
    ram_exec_ = offset < kRamSize ? offset : kRamSize;
    fetch_span_ = fetch_words_ = 0;
    forget_poll();
  }

  // ---- Running ----
  void reset(Cycles now);  // the chip's reset: PC 0xBFC00000, Status.BEV = ERL = 1, RAM kept
  Stop run(Cycles limit);
  // The same run, told to the observer and stopping where it asks. A run of
  // the image without a debugger or a profiler never pays for this.
  Stop run_observed(Cycles limit);
  void set_observer(Observer* observer) { observer_ = observer; }
  // Observed runs count each instruction they run, and each branch taken,
  // into `counts` (nullptr: they count nothing); a poll loop passed over
  // counts as its turns would have.
  void count_instructions(InstructionCounts* counts) {
    counts_ = counts;
    fetch_span_ = fetch_words_ = 0;  // the next fetch points the count window too
  }
  // Breakpoints: a filter of instruction addresses the observer is asked about
  // (a count per slot, so marks of several addresses may share one).
  void mark_break(std::uint32_t pc, bool on) {
    break_filter_[break_slot(pc)] += on ? 1 : -1;
    marks_ += on ? 1 : -1;
    update_checking();
  }
  // Watchpoints: loads and stores touching physical [lo, hi) are offered to
  // the observer; lo = hi watches nothing.
  void watch_range(std::uint32_t lo, std::uint32_t hi) { watch_lo_ = lo, watch_hi_ = hi, update_checking(); }
  // The next instruction of an observed run is run without asking the
  // observer (resuming from the stop it asked for).
  void pass_checks_once() { pass_checks_ = true, update_checking(); }
  bool waiting() const { return waiting_; }  // in WAIT, for the next interrupt
  InstructionCounts* instruction_counts() const { return counts_; }
  // True when the instruction at pc() sits in a branch's delay slot.
  bool in_delay_slot() const { return delay_slot_; }
  // CP0 as mtc0 writes it (a debugger's register write).
  void set_cp0(int reg, int sel, std::uint32_t value) { mtc0(reg, sel, value); }
  void limit_to(Cycles limit) { if (limit < limit_) set_limit(limit); }  // from within an owner call
  void request_stop() { set_limit(0); }
  Cycles now() const { return now_; }
  void set_now(Cycles now) { now_ = now, forget_poll(); }  // the owner's clock moved on (a WAIT skip)

  // ---- Interrupt inputs ----
  // The interrupt controller's highest pending request: level 1..7 (0 = none)
  // and its vector. Offer it again whenever it may have changed.
  void set_interrupt_request(int level, int vector);
  // Cause.TI, the core timer's Count = Compare request.
  void set_timer_interrupt(bool pending);

  // ---- State ----
  std::uint32_t pc() const { return pc_; }
  void set_pc(std::uint32_t pc);
  std::uint32_t gpr(int r) const { return r_[r & 31]; }
  void set_gpr(int r, std::uint32_t v) {
    if (r & 31) r_[r & 31] = v;
    forget_poll();
  }
  std::uint32_t hi() const { return hi_; }
  std::uint32_t lo() const { return lo_; }
  void set_hi_lo(std::uint32_t hi, std::uint32_t lo) { hi_ = hi, lo_ = lo, forget_poll(); }
  // CP0 by register and select as mfc0 reads it (Count through the owner).
  std::uint32_t cp0(int reg, int sel = 0);

  std::uint32_t exit_status() const { return exit_status_; }
  const ExceptionInfo& last_exception() const { return last_exception_; }
  std::uint64_t exceptions_taken() const { return exceptions_; }
  std::uint64_t interrupts_taken() const { return interrupts_; }
  std::uint64_t instructions() const { return instructions_; }
  const VectorStats& vector_stats(int vector) const { return vector_stats_[vector & (kVectors - 1)]; }

  // The core's state for a snapshot (core_state.cpp): registers, CP0, RAM,
  // the interrupt and divide state, the counts. Flash is the image's and is
  // not carried: a snapshot is loaded only onto the image it was taken of.
  // What is worked out from the rest (the fetch window, a poll being
  // watched) is dropped on loading, by state_loaded().
  void carry(State& state);

 private:
  friend struct LateTableProbe;  // the tests' check of the stall table against a whole recompute

  struct Cp0 {
    std::uint32_t status = 0, cause = 0, epc = 0, error_epc = 0, badvaddr = 0;
    std::uint32_t compare = 0, ebase = 0x80000000, intctl = 0, config = 0;
  };

  template <bool kObserved>
  Stop run_loop(Cycles limit);
  // A code word of program flash or boot flash decoded for run(): its handler
  // and fields, made at its first run and dropped where load() writes.
  struct Decoded {
    std::uint8_t op = 0;  // the handler; 0 until decoded
    std::uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
    std::uint8_t cost = 1;            // its cycles with the load-use stall when the next word follows
    std::uint8_t cost_at_target = 1;  // as a delay slot, when its branch leads elsewhere
    std::uint8_t unused = 0;
    std::int32_t imm = 0;  // the immediate (or a mask); for a branch or jump, the bytes from its entry to its target's
  };
  static_assert(sizeof(Decoded) == 12, "three words: the entries of a stretch of code stay few cache lines");
  // run()'s stretches of decoded flash code from pc (not a delay slot):
  // they leave with the locals whole and the clock and counts written back.
  // True when the instruction at pc is to run at once, the old way (its
  // pause test passed); false when the run loop tests the pause first.
  bool run_decoded(std::uint32_t& pc, std::uint32_t& npc, bool& slot);
  // Whether run_decoded() runs from pc: an aligned word of flash or boot flash.
  static bool decoded_at(std::uint32_t pc) {
    const std::uint32_t phys = physical(pc);
    return in_kseg01(pc) && (pc & 3) == 0 && (phys - kFlashBase < kFlashSize || phys - kBootBase < kBootSize);
  }
  // Word `index` of a flash region at physical `region`, `words` long, with
  // its stall-table entry.
  static Decoded decode(std::uint32_t insn, std::uint8_t stall, std::uint32_t index, std::uint32_t words,
                        std::uint32_t region);
  static void decode_cop0(std::uint32_t insn, Decoded& d);
  // Word `index` of flash or boot flash (by physical `region`) decoded; the
  // one past its end leaves it.
  Decoded decode_word(std::uint32_t region, std::uint32_t index);
  template <bool kObserved>
  bool execute(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next);
  bool observer_stops_before(std::uint32_t insn, std::uint32_t at);
  // Whether an observed run asks about each instruction at all: a mark, a
  // watched range or a pass pending.
  void update_checking() { checking_ = marks_ != 0 || watch_lo_ != watch_hi_ || pass_checks_; }
  // A counting run's poll loop passed over `repeats` times: its turn's
  // instructions and branches, the last `turn` of the recent ones, counted so.
  bool count_repeats(std::uint64_t turn, std::uint64_t repeats);
  static std::uint32_t break_slot(std::uint32_t pc) { return (pc >> 2) & (kBreakSlots - 1); }
  template <bool kObserved>
  void regimm(std::uint32_t insn, std::uint32_t at, bool bd);
  void special2(std::uint32_t insn, std::uint32_t at, bool bd);
  void special3(std::uint32_t insn, std::uint32_t at, bool bd);
  void cop0(std::uint32_t insn, std::uint32_t at, bool bd);
  template <int kSize, bool kSigned>
  bool load_gpr(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next);
  void load_gpr_part(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next);
  template <int kSize>
  bool store_gpr(std::uint32_t insn, std::uint32_t at, bool bd);
  void store_gpr_conditional(std::uint32_t insn, std::uint32_t at, bool bd);
  void store_gpr_part(std::uint32_t insn, std::uint32_t at, bool bd);

  bool fetch(std::uint32_t va, std::uint32_t& insn, bool bd);
  void refill_fetch_window(std::uint32_t va, bool bd);
  // Data access of 1, 2 or 4 bytes; false after raising the exception.
  bool read(std::uint32_t va, int size, std::uint32_t& value, std::uint32_t at, bool bd);
  bool write(std::uint32_t va, int size, std::uint32_t value, std::uint32_t at, bool bd);
  std::uint32_t read_window(std::uint32_t phys, int size, std::uint32_t at, bool bd);
  void write_window(std::uint32_t phys, int size, std::uint32_t value);
  std::uint8_t* data_pointer(std::uint32_t phys, int size, bool writing);

  // The branch or jump at `at` runs its delay slot next, which leads to `target`.
  void branch(std::uint32_t at, std::uint32_t target) {
    pc_ = at + 4, npc_ = target, delay_slot_ = true, redirect_ = true;
  }
  // The conditional branches: `insn` at `at` leads by its offset when taken;
  // a likely one not taken annuls its delay slot.
  template <bool kObserved>
  void branch_if(bool taken, bool likely, std::uint32_t at, std::uint32_t insn);
  // The counts of the instruction at `at`, in the fetch window (counting runs only).
  std::uint64_t& runs_of(std::uint32_t at) {
    return *reinterpret_cast<std::uint64_t*>(count_by_word_ + (at >> 2) * sizeof(std::uint64_t));
  }
  std::uint64_t& taken_of(std::uint32_t at) {
    return *reinterpret_cast<std::uint64_t*>(taken_by_word_ + (at >> 2) * sizeof(std::uint64_t));
  }
  bool trap_if(bool taken, std::uint32_t at, bool bd);
  void exception(ExcCode code, std::uint32_t at, bool bd, std::uint32_t address = 0);
  void cop_unusable(std::uint32_t unit, std::uint32_t at, bool bd);
  void enter(std::uint32_t vector_address);
  void take_interrupt();
  void eret();
  Cycles late_stall(std::uint32_t at, std::uint32_t next, std::uint32_t r);
  Cycles successor_stall(std::uint32_t next, std::uint32_t r) const;
  bool peek_word(std::uint32_t va, std::uint32_t& word) const;
  // The words of a region load() has written since its stall table was last
  // brought up to date: a few ranges, or all of it.
  struct Written {
    static constexpr int kRanges = 8;
    std::array<std::uint32_t, kRanges> lo{}, hi{};  // words [lo, hi)
    int ranges = 0;
    bool all = false;
    void add(std::uint32_t first, std::uint32_t end);
  };
  // Drops the decoded words that writing words [first, end) may have
  // changed: those whose stall-table entry relate_written works out again
  // (the written ones, their neighbours and the delay slots that read their
  // branch's target: `readers`, the decoded ones, emptied).
  static void forget_decoded(Decoded* decoded, std::uint32_t words, std::uint32_t first, std::uint32_t end,
                             std::vector<std::uint32_t>& readers);
  // The stall table of a flash region at physical `region`: the whole of it,
  // or the entries that the words written may have changed.
  static void relate_words(const std::uint8_t* code, std::uint8_t* table, std::uint64_t* reads_target,
                           std::uint32_t words, std::uint32_t region);
  static void relate_written(const std::uint8_t* code, std::uint8_t* table, std::uint64_t* reads_target,
                             const Written& written, std::uint32_t words, std::uint32_t region);
  // Per code word of a flash region, the load-use stall it causes when its
  // successor follows it (a load's or mfhi/mflo's result read at once), or
  // "work it out" for some delay slots; brought up to date at the first fetch
  // from the region after load() has written there.
  template <std::uint32_t kWords>
  struct LateTable {
    std::array<std::uint8_t, kWords> stall{};
    // A bit per word: its entry reads the word at its branch's target.
    std::array<std::uint64_t, kWords / 64> reads_target{};
    Written written;

    void bring_up_to_date(const std::uint8_t* code, std::uint32_t region) {
      if (written.all) {
        relate_words(code, stall.data(), reads_target.data(), kWords, region);
      } else if (written.ranges) {
        relate_written(code, stall.data(), reads_target.data(), written, kWords, region);
      } else {
        return;
      }
      written = Written{};
    }
  };
  static_assert(kFlashSize % 256 == 0 && kBootSize % 256 == 0, "a whole bitmap word of table entries");
  void wait_for_mdu() {
    if (mdu_ready_ >= now_) now_ = mdu_ready_ + cost::kInstruction;
  }
  void mtc0(int reg, int sel, std::uint32_t value);
  void write_status(std::uint32_t value);  // as mtc0 writes Status
  std::uint32_t set_ie(bool on);
  void update_interrupt_ready();
  bool interrupts_disabled() const;
  void forget_poll() { poll_.watch = Watch::kNone; }
  void state_loaded();
  void set_limit(Cycles limit) { limit_ = limit, pause_at_ = interrupt_ready_ ? 0 : limit; }
  void note_window_read(std::uint32_t at, bool bd, std::uint32_t phys_word, std::uint32_t word, Cycles called);
  void pass_repeated_polls(bool bd, std::uint32_t phys_word, std::uint32_t word, Cycles called);
  void pass_repeats(std::uint32_t phys_word, Cycles called);
  // Clocks from `t` until a running divide ends.
  Cycles divide_ahead(Cycles t) const { return mdu_ready_ > t ? mdu_ready_ - t : 0; }

  Owner& owner_;
  std::array<std::uint32_t, 32> r_{};
  std::uint32_t hi_ = 0, lo_ = 0;
  // While run() runs, pc_, npc_ and delay_slot_ are written only where the
  // flow turns (a branch, an exception, set_pc); they are whole when it returns.
  std::uint32_t pc_ = kResetVector;
  bool delay_slot_ = false;  // the instruction at pc_ sits in a delay slot
  bool redirect_ = false;    // the instruction run() is executing changed pc_, npc_ and delay_slot_
  bool ll_bit_ = false;
  bool waiting_ = false;
  // The clock from which an instruction using HI/LO may issue (a divide runs
  // beside the pipeline until then).
  Cycles mdu_ready_ = 0;
  Stop stop_reason_ = Stop::kLimit;
  Cp0 cp0_;

  int request_level_ = 0, request_vector_ = 0;
  bool interrupt_ready_ = false;  // a request is takeable now

  Cycles now_ = 0, limit_ = 0;
  Cycles pause_at_ = 0;  // limit_, or 0 while a request is takeable: the run loop's one test
  // Apart from pc_: stored one by one and read back as a pair, two adjacent
  // words would miss the store-to-load forwarding on every branch.
  std::uint32_t npc_ = kResetVector + 4;
  std::uint64_t instructions_ = 0, exceptions_ = 0, interrupts_ = 0;
  std::uint32_t exit_status_ = 0;
  ExceptionInfo last_exception_;

  // Where fetches come from: virtual [fetch_lo_, fetch_lo_ + fetch_span_) is host fetch_base_,
  // fetch_words_ whole words of it.
  std::uint32_t fetch_lo_ = 0, fetch_span_ = 0, fetch_words_ = 0;
  const std::uint8_t* fetch_base_ = nullptr;
  std::uintptr_t late_by_word_ = 0;  // the window's stall table, less fetch_lo_ / 4 entries (late_stall)
  std::uint32_t ram_exec_ = kRamSize;

  // Interrupt entries not yet ended by eret: vector (-1 for an exception) and entry time.
  struct Entry {
    int vector;
    Cycles at;
  };
  std::array<Entry, 16> entries_{};
  int depth_ = 0;
  std::array<VectorStats, kVectors> vector_stats_{};

  // The last register-window read and, once the same instruction has read
  // twice running, the core's whole state just after it. Kept only while
  // nothing but instructions without side effects has run since: no store,
  // no CP0 write, no Count read, no exception or interrupt, no owner call, no
  // return from run(). A read of the same register from the same instruction
  // that finds the same word and the same registers has come round a loop
  // that, until the next event, repeats itself exactly. Most reads follow a
  // read from another instruction or a side effect, and cost only a note.
  enum class Watch : std::uint8_t {
    kNone,    // a side effect since the last read
    kNoted,   // pc is the last read's, with nothing since
    kArmed,   // and the rest is the state just after it
  };
  struct PollWatch {
    Watch watch = Watch::kNone;
    bool bd = false, ll_bit = false;
    std::uint32_t pc = 0, phys_word = 0, word = 0, hi = 0, lo = 0;
    Cycles at = 0;
    Cycles divide_ahead = 0;  // clocks until a running divide ends
    std::uint64_t instructions = 0;
    std::array<std::uint32_t, 32> r{};
  };
  PollWatch poll_;

  std::array<std::uint8_t, kRamSize> ram_{};
  std::array<std::uint8_t, kFlashSize> flash_{};
  std::array<std::uint8_t, kBootSize> boot_{};
  LateTable<kFlashSize / 4> flash_late_;
  LateTable<kBootSize / 4> boot_late_;
  // The decoded words of flash and boot flash (one past the end, to leave at),
  // made at the first run there.
  std::unique_ptr<Decoded[]> flash_code_, boot_code_;
  // The decoded words of each whose stall reads their branch's target.
  std::vector<std::uint32_t> flash_readers_, boot_readers_;
  bool code_written_ = true;  // load() or erase() has written flash since its stall tables were brought up to date
  void bring_code_up_to_date();
  // One instruction of decoded code run as the run loop runs it (run_decoded's
  // words marked slow): true when it redirected the flow.
  bool step_decoded(std::uint32_t at, bool bd, std::uint32_t next);
  // The same from the decoded entry, for the words it tells all of.
  bool step_quick(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next);
  template <int kSize, bool kSigned>
  bool load_window(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next);
  template <int kSize>
  bool store_window(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next);

  // Observed runs only; last, away from what every instruction touches.
  Observer* observer_ = nullptr;
  static constexpr std::uint32_t kBreakSlots = 4096;
  // Wide enough for every word address that shares a slot (2^30 / kBreakSlots),
  // so that no number of marks wraps a slot's count back to 0.
  std::array<std::uint32_t, kBreakSlots> break_filter_{};
  std::uint32_t watch_lo_ = 0, watch_hi_ = 0;
  bool pass_checks_ = false;
  bool checking_ = false;
  int marks_ = 0;
  bool observing_ = false;  // inside run_observed(): the rare paths tell the observer
  InstructionCounts* counts_ = nullptr;
  // The fetch window's counts, less fetch_lo_ / 4 words (runs_of(),
  // taken_of()); 0 while nothing counts.
  std::uintptr_t count_by_word_ = 0, taken_by_word_ = 0;
  // The instructions a counting run ran last, by instructions_ modulo the
  // size: each one's address, with bit 0 set for a branch it took (a poll
  // loop's turn, count_repeats()).
  static constexpr std::uint64_t kRecent = 64;
  std::array<std::uint32_t, kRecent> recent_{};
};

// Offered after every owner call that may change it, and mostly the same.
inline void Core::set_interrupt_request(int level, int vector) {
  level = level > 0 ? level : 0;
  vector &= kVectors - 1;
  if (level == request_level_ && vector == request_vector_) return;
  request_level_ = level;
  request_vector_ = vector;
  update_interrupt_ready();
}

inline bool Core::interrupts_disabled() const {
  using namespace cp0::status;
  return (cp0_.status & (kIE | kEXL | kERL)) != kIE;
}

inline void Core::update_interrupt_ready() {
  int ipl = static_cast<int>((cp0_.status & cp0::status::kIplMask) >> cp0::status::kIplShift);
  interrupt_ready_ = !interrupts_disabled() && request_level_ > ipl;
  pause_at_ = interrupt_ready_ ? 0 : limit_;
}

}  // namespace sim::m4k
