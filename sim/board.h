// The simulated board: the chip's peripheral models on one bus and one clock,
// the CPU's interrupt state, and the devices wired to the pins. Firmware runs
// on it in one of two ways. Built for the host, it reaches the board only
// through board/'s host back end (sim/native/host_backend.cpp), which talks to
// the current board at its costed points, and interrupt routines are
// dispatched here. As a chip image it runs on the emulated core
// (sim/emulated/emulated_cpu.h), which uses the bus, clock and interrupt
// controller directly and takes interrupts itself; the native interrupt state
// below then stays disabled, so nothing is dispatched here. A test makes a
// Board of its own; a runner makes one per run.
#pragma once

#include <cstdint>
#include <memory>

#include "board/board.h"
#include "board/sfr.h"
#include "board/work.h"
#include "sim/peripherals/address_space.h"
#include "sim/peripherals/bmx.h"
#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/peripherals/core_timer.h"
#include "sim/devices/dac.h"
#include "sim/peripherals/dma.h"
#include "sim/devices/expander.h"
#include "sim/devices/keypad.h"
#include "sim/engine/diagnostics.h"
#include "sim/peripherals/intc.h"
#include "sim/devices/panel.h"
#include "sim/peripherals/port.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/spi.h"
#include "sim/probes/call_listener.h"
#include "sim/probes/cpu_probe.h"
#include "sim/spi2_checker.h"
#include "sim/peripherals/system_regs.h"
#include "sim/devices/terminal.h"
#include "sim/engine/time_model.h"
#include "sim/peripherals/timer.h"
#include "sim/peripherals/uart.h"

namespace sim {

// Routines bound to vectors by the firmware's BOARD_ISR definitions, with the
// priority level each is built for. Binding happens during static
// initialisation, before any board exists, so the table belongs to the
// process, not to a board.
struct VectorBinding {
  board::Isr routine = nullptr;
  int level = 0;
};
VectorBinding& vector_binding(int vector);

class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The board the firmware talks to (the most recently made one still alive).
  // Inline: every costed point of the firmware goes through here.
  static Board& current() {
    if (__builtin_expect(current_ == nullptr, 0)) no_board();
    return *current_;
  }
  static bool exists() { return current_ != nullptr; }

  // ---- Core ----
  Clock clock;
  Diagnostics diag{clock};
  Bus bus{diag};
  Intc intc{diag};

  // ---- Chip peripherals (mapped on the bus in the constructor) ----
  Timer timer2{"timer2", Timer::Type::kB, board::irq::kTimer2, clock, intc, diag};
  Timer timer5{"timer5", Timer::Type::kC, board::irq::kTimer5, clock, intc, diag};
  CoreTimer core_timer{clock};
  PortModel port_a{Port::A, clock, diag};
  PortModel port_b{Port::B, clock, diag};
  Pps pps{diag};
  Bmx bmx{diag};
  SystemRegs system{diag};
  AddressSpace memory{bus, diag};  // raw memory: peek/poke and DMA
  Uart uart2{"uart2", {board::irq::kUart2Error, board::irq::kUart2Rx, board::irq::kUart2Tx}, clock, intc, diag};
  PpsUartRouting uart2_routing{pps};
  Dma dma{clock, intc, diag};
  AddressSpaceDmaMemory dma_memory{memory};
  Spi spi1{"spi1", clock, diag};
  Spi spi2{"spi2", clock, diag};

  // ---- Board wiring and devices ----
  PinBank pins{port_a, port_b};  // pin levels, drivers and listeners for the devices
  Terminal terminal{clock, uart2};  // the serial peer on UART2
  Dac dac{diag};                    // SPI2, chip select RB4
  Panel panel{diag};                // SPI1, chip select RB1, D/C RB0, reset RB2
  Expander expander{diag};          // SPI2, chip select RB9
  Keypad keypad{clock};             // on the expander's port A
  Spi2Checker spi2_checker{diag, port_b};  // both selects low, frames of the wrong width

  // ---- Costed points (see sim/engine/time_model.h) ----
  std::uint32_t read(std::uint32_t addr) {
    std::uint32_t value = bus.read(addr);
    spend(cost::kRegisterRead);
    return value;
  }
  void write(std::uint32_t addr, std::uint32_t value) {
    bus.write(addr, value);
    spend(cost::kRegisterWrite);
  }
  // The firmware's busy-wait on a register: one costed read a pass until the
  // bits of `mask` read as `want`. Returns the word that ended the wait, or
  // the last one read when the clock reached `give_up_at` first.
  std::uint32_t wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want,
                           Cycles give_up_at = Clock::kNever);
  // One pass of a busy-wait on memory (the firmware's board::relax). A pass
  // that did nothing else costed (the clock has not moved since the last
  // pass: no work hint either) repeats the one before it until an event.
  void spend_busy_wait_pass() {
    if (poll_skip_ && relax_streak_ && clock.now() == relax_end_) {
      pass_repeats(cost::kRelaxSpin, Clock::kNever);
    } else {
      spend(cost::kRelaxSpin);
      relax_streak_ = true;
    }
    relax_end_ = clock.now();
  }
  // One call of a thread by the scheduler (the firmware's board::sched_turn),
  // and its return (board::sched_turn_done), which costs nothing.
  void spend_thread_call(std::uintptr_t thread) {
    spend(board::work_cycles(board::Work::kThreadCall));
    if (__builtin_expect(cpu_probe_ != nullptr, 0)) cpu_probe_->turn_started(thread, clock.now());
  }
  void thread_returned() {
    if (__builtin_expect(cpu_probe_ != nullptr, 0)) cpu_probe_->turn_ended(clock.now());
  }
  // The probe told of interrupt routines and thread turns (nullptr: none).
  void set_cpu_probe(CpuProbe* probe) { cpu_probe_ = probe; }
  // A work hint's cycles reached the next event (board/work.h). They are on
  // the clock already, unless the hints are being counted.
  void work_due(Cycles cycles, board::Work kind, std::uint32_t times) {
    if (counting_work_ || board::host_work_costs_replaced) {
      work_counts_[static_cast<int>(kind)] += times;
      board::host_cycles_left = -1;
      if (board::host_work_costs_replaced) cycles = Cycles{board::work_cycles(kind)} * times;
      spend_cut_by_events(cycles);
    } else {
      spend_cut_by_events(clock.take_back_past_next_event());
    }
  }
  // While counting, every hint calls in and is counted by its kind (for the
  // calibration of the costs); the time charged stays the same.
  void count_work(bool on) {
    counting_work_ = on;
    publish_time();
  }
  std::uint64_t work_count(board::Work kind) const { return work_counts_[static_cast<int>(kind)]; }
  // Work longer than the time to the next event: on the chip the interrupts
  // the events raise cut into it, so it is charged event by event, each
  // event's interrupts taken at it and the rest of the work after them (a
  // tone sample every 401 cycles and a character's 872 cycles of drawing).
  void spend_cut_by_events(Cycles cycles) {
    for (;;) {
      const Cycles to_next = clock.next_deadline() - clock.now();
      if (cycles < to_next) return spend(cycles);
      spend(to_next);
      cycles -= to_next;
    }
  }
  // Moves the clock and takes any interrupt that has become due. Every costed
  // point but a relax ends a run of relaxes.
  void spend(Cycles cycles) {
    relax_streak_ = false;
    clock.advance(cycles);
    take_interrupts();
  }

  // Whether the waits pass over their repeated passes at once (the default)
  // or spin every one; the run is the same cycle for cycle either way.
  bool poll_skip() const { return poll_skip_; }
  void set_poll_skip(bool on) { poll_skip_ = on; }
  // How many passes were charged without being spun.
  std::uint64_t passes_passed_over() const { return passed_over_; }
  // ---- CPU interrupt state (CP0 Status.IE and the current priority level) ----
  bool interrupts_enabled() const { return status_ie_; }
  int current_level() const { return ipl_; }
  std::uint32_t disable_interrupts();
  void restore_interrupts(std::uint32_t status);
  void enable_interrupts();
  void take_interrupts() {
    if (intc.top_priority() > accept_above_) dispatch();
  }
  std::uint64_t interrupts_taken() const { return interrupts_taken_; }
  // Each vector's routine: how often it was taken, and its cycles from entry
  // to return (the routine and what it waited for, entry and exit included).
  struct VectorTime {
    std::uint64_t entries = 0;
    Cycles cycles = 0;
  };
  const VectorTime& vector_time(int vector) const { return vector_time_[vector]; }
  // Told of each routine's entry and return, as vector_time counts them
  // (nullptr: none).
  void set_routine_listener(CallListener* listener) { routine_listener_ = listener; }

  // While a debugger re-runs a stretch the board has run before (going back
  // in time), what the board shows is no news: the runner's outputs (the
  // console, the recordings, the window) skip it.
  bool replaying() const { return replaying_; }
  void set_replaying(bool on) { replaying_ = on; }

  // The whole board's state, the clock first (a snapshot; sim/engine/state.h).
  // The address space's own RAM is the host build's firmware memory and is
  // not carried: on the image, RAM is the core's.
  void carry(State& state);

 private:
  [[noreturn]] static void no_board();
  static inline Board* current_ = nullptr;

  void pass_repeats(Cycles per_pass, Cycles give_up_at);
  void publish_time();  // the clock's countdown where the firmware's work hints find it
  void dispatch();

  // Status.IE and the level, and the two folded into one bar for the check on
  // every costed point: a request is taken when its priority is above it.
  void set_cpu_state(bool ie, int ipl) {
    status_ie_ = ie, ipl_ = ipl;
    accept_above_ = ie ? ipl : kTopPriority;
  }
  static constexpr int kTopPriority = 7;  // no request is above it
  bool status_ie_ = false;
  int ipl_ = 0;
  int accept_above_ = kTopPriority;
  std::uint64_t interrupts_taken_ = 0;
  VectorTime vector_time_[board::vector::kCount] = {};
  CallListener* routine_listener_ = nullptr;
  CpuProbe* cpu_probe_ = nullptr;

  bool poll_skip_ = true;
  std::uint64_t passed_over_ = 0;
  bool relax_streak_ = false;  // the last costed point was a relax
  Cycles relax_end_ = 0;       // the clock when it returned

  bool replaying_ = false;
  bool counting_work_ = false;
  std::uint64_t work_counts_[static_cast<int>(board::Work::kCount)] = {};

  Board* previous_ = nullptr;
};

}  // namespace sim
