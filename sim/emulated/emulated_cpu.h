// The emulated CPU side of the simulated board: the M4K core (sim/m4k/) runs
// the chip image on the board's clock, bus and interrupt controller, in place
// of the native host back end. The core counts its own cycles and runs ahead
// of the clock between two accesses to the outside; before each register
// window or Count access the clock is brought up to the core's time, so the
// events in between fire first, and after it the controller's top request is
// offered to the core again. The models stay as they are: registers go through
// the board's bus, Count through its core-timer model, and DMA reads and
// writes the core's own RAM and flash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/emulated/elf_image.h"
#include "sim/m4k/core.h"

namespace sim::emulated {

// How a run of the image ended.
struct Ending {
  enum class Kind { kExit, kFault, kHalt };
  Kind kind;
  int status;        // the image's exit status (kExit); 1 otherwise
  std::string note;  // for a fault or halt: what the core saw, one line
};

// A debugger's or a profiler's hold on the run (sim/debug/): the core then
// runs observed, comes back at the latest at look_at(), and after each return
// (the clock brought to the core's time) look() may hold the run, the clock
// standing still, for as long as it likes.
class Supervisor {
 public:
  virtual ~Supervisor() = default;
  virtual m4k::Observer& observer() = 0;
  // False while it needs nothing from the core but its looks (a debugger
  // without breakpoints or watchpoints): the core then runs plainly.
  virtual bool observes() const { return true; }
  virtual Cycles look_at(Cycles now) = 0;
  // True when the stop was the supervisor's own (a breakpoint, a watchpoint,
  // its look): the run goes on. False: the stop is handled as without it.
  virtual bool look(m4k::Stop stop) = 0;
};

class EmulatedCpu : public m4k::Owner {
 public:
  explicit EmulatedCpu(Board& board);
  ~EmulatedCpu() override;
  EmulatedCpu(const EmulatedCpu&) = delete;
  EmulatedCpu& operator=(const EmulatedCpu&) = delete;

  // Erases flash and RAM and places the image's segments.
  void load(const ElfImage& image);
  // The chip's reset: the core at 0xBFC00000 at the board's present time.
  void reset();
  // Runs until the image exits, faults or stops the core for good. Events
  // on the way (the runner's end of a run) may end the process from within.
  Ending run() { return *run_until(Clock::kNever); }
  // The same, in a slice: returns nothing once the board's clock has reached
  // `limit` (a front end that draws and hands back between slices).
  std::optional<Ending> run_until(Cycles limit);
  // Calls `pause` once, at the first instruction boundary at or after `at`,
  // with the clock brought to the core's time: a whole state, as a snapshot
  // takes it. One pause is pending at a time; a later call replaces it.
  void pause_at(Cycles at, std::function<void()> pause) {
    pause_at_ = at;
    pause_ = std::move(pause);
    core_.limit_to(at);
  }
  // No pause pending any more, nor the end of a slice (a power-on).
  void cancel_pause() {
    pause_at_ = Clock::kNever;
    pause_ = nullptr;
    slice_ended_ = false;
  }
  // From within a supervisor's look(): run_until() returns at once (with
  // nothing), the core where it stopped.
  void end_slice() { slice_ended_ = true; }
  Supervisor* supervisor() const { return supervisor_; }
  // From now on runs go through `supervisor` (nullptr: none).
  void supervise(Supervisor* supervisor);

  // The register window as a debugger reads it: the word, unless reading it
  // would change a model (a FIFO pop, a flag cleared) or nothing is mapped.
  bool peek_sfr(std::uint32_t phys_word, std::uint32_t& value);
  // The register window as the firmware writes it, at the core's time.
  void poke_sfr(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes) {
    sfr_write(phys_word, value, lanes, core_.now());
  }
  Board& board() { return board_; }

  m4k::Core& core() { return core_; }

  // The board and the core, for a snapshot (sim/engine/state.h).
  void carry(State& state);
  // The same as bytes, and back: false when the bytes do not fit this
  // build's models (the board then holds what was read up to there).
  std::vector<std::uint8_t> save_state();
  bool load_state(const std::vector<std::uint8_t>& state);

  // m4k::Owner
  std::uint32_t sfr_read(std::uint32_t phys_word, Cycles now) override;
  void sfr_write(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes, Cycles now) override;
  std::uint32_t count_read(Cycles now) override;
  void count_write(std::uint32_t value, Cycles now) override;
  void compare_written(std::uint32_t value, Cycles now) override;
  void cause_written(std::uint32_t cause, Cycles now) override;
  bool sfr_read_repeats(std::uint32_t phys_word) const override;

 private:
  // The core's RAM and flash as the DMA controller reaches them; the
  // register window through the board's address space.
  class Memory : public DmaMemory {
   public:
    Memory(m4k::Core& core, AddressSpace& space) : core_(core), space_(space) {}
    std::uint8_t read8(std::uint32_t phys) override;
    void write8(std::uint32_t phys, std::uint8_t value) override;

   private:
    m4k::Core& core_;
    AddressSpace& space_;
  };

  // The clock up to the core's time (events due on the way fire), then the
  // controller's top request offered to the core.
  void catch_up(Cycles now) {
    board_.clock.advance_to(now);
    offer_request();
  }
  void offer_request() { core_.set_interrupt_request(board_.intc.top_priority(), board_.intc.top_vector()); }
  // After a register access: the request it may have changed, and the
  // event it may have armed sooner than the core's limit.
  void after_access() {
    offer_request();
    core_.limit_to(board_.clock.next_deadline());
  }
  // What a stop of the core means for the run: nothing (run on) or its end.
  std::optional<Ending> settle(m4k::Stop stop, Cycles limit);
  void arm_compare();
  static void on_compare(void* self);
  static void on_partitions(void* self);
  Ending fault_ending() const;
  Ending exit_ending() const;
  bool exit_recorded() const;
  std::uint32_t stop_word(std::uint32_t offset) const;

  // The chip image's stop record (runtime/stop.h): two words at the start of
  // RAM, the reason and the status given to exit().
  static constexpr std::uint32_t kStopReasonOffset = 0, kStopStatusOffset = 4;
  static constexpr std::uint32_t kStopExit = 1;

  Board& board_;
  m4k::Core core_;
  Memory memory_;
  Event compare_match_;
  std::uint32_t compare_ = 0;
  bool compare_armed_ = false;
  Supervisor* supervisor_ = nullptr;
  bool slice_ended_ = false;
  Cycles pause_at_ = Clock::kNever;
  std::function<void()> pause_;
};

}  // namespace sim::emulated
