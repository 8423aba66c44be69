#include "sim/emulated/emulated_cpu.h"

#include <algorithm>
#include <cstdio>

#include "board/sfr.h"
#include "sim/engine/state.h"

namespace sim::emulated {
namespace {

bool in_ram(std::uint32_t phys) { return phys - board::map::kRamPhys < board::map::kRamSize; }

// The core takes memory addresses as the firmware uses them; KSEG1 reaches
// every physical address below 512 MB.
std::uint32_t uncached(std::uint32_t phys) { return board::map::kKseg1 | board::map::physical(phys); }

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

EmulatedCpu::EmulatedCpu(Board& board)
    : board_(board),
      core_(*this),
      memory_(core_, board.memory),
      compare_match_(board.clock, "cpu.compare", on_compare, this) {
  board_.dma.attach_memory(&memory_);
  board_.bmx.observe_partitions(on_partitions, this);
  on_partitions(this);
}

EmulatedCpu::~EmulatedCpu() {
  board_.bmx.observe_partitions(nullptr, nullptr);
  board_.dma.attach_memory(&board_.dma_memory);
}

// BMXDKPBA and its kin say where RAM may hold code (a function copied there).
void EmulatedCpu::on_partitions(void* self) {
  auto* cpu = static_cast<EmulatedCpu*>(self);
  cpu->core_.set_ram_exec_offset(cpu->board_.bmx.program_base());
}

void EmulatedCpu::carry(State& state) {
  board_.carry(state);
  core_.carry(state);
  state.fields(compare_, compare_armed_, compare_match_);
  if (state.loading()) on_partitions(this);
}

std::vector<std::uint8_t> EmulatedCpu::save_state() {
  std::vector<std::uint8_t> bytes;
  State state = State::saving(bytes);
  carry(state);
  return bytes;
}

bool EmulatedCpu::load_state(const std::vector<std::uint8_t>& bytes) {
  State state = State::loading(bytes.data(), bytes.size());
  carry(state);
  return !state.failed() && state.left() == 0;
}

void EmulatedCpu::load(const ElfImage& image) {
  core_.erase();
  // The reader placed every segment inside one region, so each load succeeds.
  for (const Segment& s : image.segments) core_.load(s.phys, s.bytes.data(), s.bytes.size());
}

void EmulatedCpu::reset() {
  core_.reset(board_.clock.now());
  offer_request();
}

std::optional<Ending> EmulatedCpu::run_until(Cycles limit) {
  for (;;) {
    if (board_.clock.now() >= limit || slice_ended_) {
      slice_ended_ = false;
      return std::nullopt;
    }
    offer_request();
    Cycles until = std::min({board_.clock.next_deadline(), limit, pause_at_});
    m4k::Stop stop;
    if (!supervisor_) {
      stop = core_.run(until);
    } else {
      Cycles look = std::min(until, supervisor_->look_at(core_.now()));
      stop = supervisor_->observes() ? core_.run_observed(look) : core_.run(look);
    }
    board_.clock.advance_to(core_.now());
    if (core_.now() >= pause_at_) {
      pause_at_ = Clock::kNever;
      std::function<void()> pause = std::move(pause_);
      pause();
    }
    if (supervisor_ && supervisor_->look(stop)) continue;
    if (stop == m4k::Stop::kLimit) continue;  // most slices: an event's time, nothing to settle
    if (std::optional<Ending> ending = settle(stop, limit)) return ending;
  }
}

void EmulatedCpu::supervise(Supervisor* supervisor) {
  supervisor_ = supervisor;
  core_.set_observer(supervisor ? &supervisor->observer() : nullptr);
}

std::optional<Ending> EmulatedCpu::settle(m4k::Stop stop, Cycles limit) {
  switch (stop) {
    case m4k::Stop::kLimit:
    case m4k::Stop::kBreak:  // only a supervisor asks for these
    case m4k::Stop::kWatch:
      return std::nullopt;
    case m4k::Stop::kWait: {
      if (exit_recorded()) return exit_ending();
      // Nothing happens until the next event: the clock goes straight there,
      // or to the end of the slice (the front end may type by then).
      Cycles next = std::min({board_.clock.next_deadline(), limit, pause_at_});
      if (next == Clock::kNever)
        return Ending{Ending::Kind::kHalt, 1,
                      "the core waits at PC " + hex(core_.pc()) + " for an interrupt that nothing will raise"};
      board_.clock.advance_to(next);
      if (next > core_.now()) core_.set_now(next);
      return std::nullopt;
    }
    case m4k::Stop::kHalt:
      if (exit_recorded()) return exit_ending();
      return Ending{Ending::Kind::kHalt, 1,
                    "the core stopped at PC " + hex(core_.pc()) + " (wait with interrupts disabled)"};
    case m4k::Stop::kExit:  // sdbbp, a debugger's stop: its status in $a0
      return Ending{Ending::Kind::kExit, static_cast<int>(core_.exit_status()), {}};
    case m4k::Stop::kException:
      return fault_ending();
  }
  return std::nullopt;
}

// The model says which of its reads have an effect; an offset it does not
// know is reported by it: no value there either.
bool EmulatedCpu::peek_sfr(std::uint32_t phys_word, std::uint32_t& value) {
  board_.diag.hold(true);
  bool readable = board_.bus.peek(phys_word, value);
  bool known = board_.diag.held_reports() == 0;
  board_.diag.hold(false);
  return readable && known;
}

// The image's exit writes its status and then the reason into the stop
// record at the start of RAM, and waits there.
std::uint32_t EmulatedCpu::stop_word(std::uint32_t offset) const {
  std::uint32_t word = 0;
  for (int k = 3; k >= 0; --k) {
    std::uint8_t byte = 0;
    core_.peek(uncached(board::map::kRamPhys + offset + static_cast<std::uint32_t>(k)), byte);
    word = word << 8 | byte;
  }
  return word;
}

bool EmulatedCpu::exit_recorded() const { return stop_word(kStopReasonOffset) == kStopExit; }

Ending EmulatedCpu::exit_ending() const {
  return {Ending::Kind::kExit, static_cast<int>(stop_word(kStopStatusOffset)), {}};
}

Ending EmulatedCpu::fault_ending() const {
  const m4k::ExceptionInfo& e = core_.last_exception();
  std::string note = "general exception, cause " + std::to_string(static_cast<int>(e.code)) + ": " +
                     m4k::exc_name(e.code) + "; PC " + hex(e.pc) + ", EPC " + hex(e.epc) + ", address " +
                     hex(e.address);
  if (e.delay_slot) note += ", in a branch delay slot";
  if (e.nested) note += ", inside an exception";
  return {Ending::Kind::kFault, 1, note};
}

// The controller's request is offered once, after the access: the core
// looks at it only between two instructions.
std::uint32_t EmulatedCpu::sfr_read(std::uint32_t phys_word, Cycles now) {
  board_.clock.advance_to(now);
  std::uint32_t value = board_.bus.read_window(phys_word);
  after_access();
  return value;
}

// A narrow store (sb, sh, or swl/swr with one to three bytes) goes through
// the address space, which merges its lanes into a register and writes them
// plainly to a CLR/SET/INV alias.
void EmulatedCpu::sfr_write(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes, Cycles now) {
  board_.clock.advance_to(now);
  if (lanes == 0xFFFFFFFFu) board_.bus.write_window(phys_word, value);
  else board_.memory.write_sfr_lanes(phys_word, value, lanes);
  after_access();
}

bool EmulatedCpu::sfr_read_repeats(std::uint32_t phys_word) const {
  return board_.poll_skip() && board_.bus.read_repeats(phys_word);
}

// The controller's request changes only at an event or a register write,
// each of which offers it. With no event due on the way, nothing but Count
// is asked of the board, which it tells for `now` without the clock brought
// there: every other owner call and the return from run() bring it.
std::uint32_t EmulatedCpu::count_read(Cycles now) {
  if (__builtin_expect(now < board_.clock.next_deadline(), 1)) return board_.core_timer.count_at(now);
  catch_up(now);
  return board_.core_timer.count();
}

void EmulatedCpu::count_write(std::uint32_t value, Cycles now) {
  catch_up(now);
  board_.core_timer.set_count(value);
  if (compare_armed_) arm_compare();
}

void EmulatedCpu::compare_written(std::uint32_t value, Cycles now) {
  catch_up(now);
  compare_ = value;
  compare_armed_ = true;
  arm_compare();
}

// Cause's software requests reach the interrupt controller as its flags
// CS0IF and CS1IF, raised at each write that holds them (whether the
// controller sees the bits as levels is not documented here); DC stops Count
// and with it the Compare match.
void EmulatedCpu::cause_written(std::uint32_t cause, Cycles now) {
  catch_up(now);
  if (cause & m4k::cp0::cause::kIp0) board_.intc.raise(board::irq::kCoreSoftware0);
  if (cause & m4k::cp0::cause::kIp1) board_.intc.raise(board::irq::kCoreSoftware1);
  bool stop = (cause & m4k::cp0::cause::kDC) != 0;
  if (stop != board_.core_timer.stopped()) {
    board_.core_timer.set_stopped(stop);
    if (compare_armed_) arm_compare();
  }
  offer_request();
  core_.limit_to(board_.clock.next_deadline());
}

// Count meets Compare after (Compare - Count) more counts, a whole wrap when
// they are equal now; never while Count is stopped.
void EmulatedCpu::arm_compare() {
  if (board_.core_timer.stopped()) return compare_match_.cancel();
  std::uint64_t counts = static_cast<std::uint32_t>(compare_ - board_.core_timer.count());
  if (counts == 0) counts = std::uint64_t{1} << 32;
  compare_match_.schedule_at(board_.clock.now() + counts * kCoreTimerDivider);
  core_.limit_to(board_.clock.next_deadline());
}

void EmulatedCpu::on_compare(void* self) {
  auto* cpu = static_cast<EmulatedCpu*>(self);
  cpu->core_.set_timer_interrupt(true);
  cpu->board_.intc.raise(board::irq::kCoreTimer);
  cpu->arm_compare();
}

std::uint8_t EmulatedCpu::Memory::read8(std::uint32_t phys) {
  std::uint8_t value = 0;
  if (core_.peek(uncached(phys), value)) return value;
  return space_.read8(phys);
}

// Only RAM takes DMA writes; flash and the register window are the address
// space's (it drops and reports a flash write).
void EmulatedCpu::Memory::write8(std::uint32_t phys, std::uint8_t value) {
  if (in_ram(phys)) core_.poke(uncached(phys), value);
  else space_.write8(phys, value);
}

}  // namespace sim::emulated
