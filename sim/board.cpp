#include "sim/board.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "board/sfr.h"
#include "sim/engine/state.h"

namespace sim {
namespace {
constexpr std::uint32_t kSystemSize = 0x300;                        // OSCCON .. SYSKEY pages
}  // namespace

VectorBinding& vector_binding(int vector) {
  static std::array<VectorBinding, board::vector::kCount> bindings{};
  return bindings[static_cast<size_t>(vector)];
}

Board::Board() {
  previous_ = current_;
  if (previous_) previous_->clock.release_countdown();
  current_ = this;
  publish_time();
  bus.map(INTCON.addr, 0x200, &intc);
  bus.map(T2CON.addr, 0x100, &timer2);
  bus.map(T5CON.addr, 0x100, &timer5);
  bus.map(ANSELA.addr, 0x100, &port_a);
  bus.map(ANSELB.addr, 0x100, &port_b);
  bus.map(board::map::kPpsPhys, board::map::kPpsSize, &pps);
  bus.map(BMXCON.addr, 0x100, &bmx);
  bus.map(OSCCON.addr, kSystemSize, &system);
  port_a.attach_pps(&pps);
  port_b.attach_pps(&pps);
  pps.attach(&port_a, &port_b, &system);

  bus.map(U2MODE.addr, 0x100, &uart2);
  bus.map(DMACON.addr, Dma::kSize, &dma);
  bus.map(SPI1CON.addr, 0x100, &spi1);
  bus.map(SPI2CON.addr, 0x100, &spi2);
  uart2.attach_routing(&uart2_routing);
  dma.attach_memory(&dma_memory);
  dma.attach_start_level(&uart2);
  pins.drive(wiring::kUartRx, true);  // the terminal's transmit wire idles high
  for (Spi* spi : {&spi1, &spi2}) spi->attach_pins(&pins, &pins);
  spi2.attach(&dac, wiring::kDacCs);
  spi1.attach(&panel, wiring::kTftCs);
  spi1.add_monitor(panel.frame_check(), {wiring::kTftCs});
  pins.listen(&panel, wiring::kTftDc);
  pins.listen(&panel, wiring::kTftReset);
  spi2.attach(&expander, wiring::kExpanderCs);
  // A pull-up on the expander's select keeps it idle high until the firmware
  // drives RB9 (a floating pin reads 0); the firmware's output overrides it.
  pins.drive(wiring::kExpanderCs, true);
  expander.wire_port_a(&keypad);
  spi2.add_monitor(&spi2_checker, {wiring::kDacCs, wiring::kExpanderCs});
}

Board::~Board() {
  clock.release_countdown();
  current_ = previous_;
  if (current_) current_->publish_time();
  else board::host_cycles_left = -1;
}

// While counting, or with the costs replaced, the clock keeps its own
// countdown and the hints' stays below zero, so that every hint calls in.
void Board::publish_time() {
  if (current_ != this) return;
  if (counting_work_ || board::host_work_costs_replaced) {
    clock.release_countdown();
    board::host_cycles_left = -1;
  } else {
    clock.hold_countdown_at(&board::host_cycles_left);
  }
}

void Board::no_board() {
  fprintf(stderr, "sim: the firmware touched the board before one was made\n");
  std::abort();
}

std::uint32_t Board::disable_interrupts() {
  std::uint32_t status = status_ie_ ? 1u : 0u;
  set_cpu_state(false, ipl_);
  spend(cost::kCp0Access);
  return status;
}

void Board::restore_interrupts(std::uint32_t status) {
  set_cpu_state((status & 1u) != 0, ipl_);
  spend(cost::kCp0Access);
}

void Board::enable_interrupts() {
  set_cpu_state(true, ipl_);
  spend(cost::kCp0Access);
}

std::uint32_t Board::wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want, Cycles give_up_at) {
  const bool pass_over = poll_skip_ && bus.read_repeats(addr);
  relax_streak_ = false;
  for (;;) {
    std::uint32_t value = bus.read(addr);
    if ((value & mask) == want) {
      spend(cost::kRegisterRead);
      return value;
    }
    if (pass_over) {
      pass_repeats(cost::kRegisterRead, give_up_at);
    } else {
      spend(cost::kRegisterRead);
    }
    if (clock.now() >= give_up_at) return value;
  }
}

// A pass at the present cycle has found what the one before it found, and
// what the passes read can change only at an event: each pass up to the first
// one at or after the next event (or the give-up time) finds the same. They are
// charged at once, this one's included, as many cycles as spinning them; the
// events on the way fire and interrupts are taken at the cycles they would be,
// since a spinning pass takes them only after its cost has moved the clock.
void Board::pass_repeats(Cycles per_pass, Cycles give_up_at) {
  if (per_pass == 0) return spend(0);  // a free pass: nothing to count
  const Cycles now = clock.now();
  const Cycles horizon = std::min(clock.next_deadline(), give_up_at);
  Cycles passes = horizon > now ? (horizon - now - 1) / per_pass + 1 : 1;
  passes = std::min(passes, kMaxPollSkip / per_pass);
  passed_over_ += passes - 1;
  // A run of relaxes goes on (the next may pass over again) unless an
  // interrupt routine runs, which dispatch() ends it for.
  clock.advance(passes * per_pass);
  take_interrupts();
}

void Board::dispatch() {
  while (intc.top_priority() > accept_above_) {
    if (!intc.multi_vector()) {
      diag.report("cpu.single_vector", "interrupt requested in single-vector mode; not modelled");
      intc.mask_vector(intc.top_vector());
      continue;
    }
    int vector = intc.top_vector(), priority = intc.top_priority();
    const VectorBinding& binding = vector_binding(vector);
    board::Isr routine = binding.routine;
    if (!routine) {
      diag.report("cpu.unbound_vector", "vector %d taken with no routine bound; masked", vector);
      intc.mask_vector(vector);
      continue;
    }
    // On the chip a routine's prologue is built for one level; taken at
    // another, it would save the wrong state. Here it runs at the level taken.
    if (binding.level != priority)
      diag.report("cpu.level_mismatch", "vector %d taken at priority %d; its routine is built for level %d",
                  vector, priority, binding.level);
    int saved = ipl_;
    set_cpu_state(status_ie_, priority);
    intc.note_taken(vector, priority);
    ++interrupts_taken_;
    Cycles entered = clock.now();
    if (routine_listener_) routine_listener_->entered(-1, vector, entered);
    if (cpu_probe_) cpu_probe_->interrupt_entered(vector, reinterpret_cast<std::uintptr_t>(routine), entered);
    const Cycles entry_and_exit = board::work_cycles(board::Work::kInterrupt);
    spend(entry_and_exit - entry_and_exit / 2);
    routine();
    spend(entry_and_exit / 2);
    VectorTime& time = vector_time_[vector];
    ++time.entries;
    time.cycles += clock.now() - entered;
    if (routine_listener_) routine_listener_->left(-1, vector, entered, clock.now());
    if (cpu_probe_) cpu_probe_->interrupt_returned(clock.now());
    set_cpu_state(status_ie_, saved);
  }
  relax_streak_ = false;
}

void Board::carry(State& state) {
  clock.carry(state);
  diag.carry(state);
  intc.carry(state);
  for (Timer* t : {&timer2, &timer5}) t->carry(state);
  core_timer.carry(state);
  for (PortModel* p : {&port_a, &port_b}) p->carry(state);
  pps.carry(state);
  bmx.carry(state);
  system.carry(state);
  uart2.carry(state);
  dma.carry(state);
  for (Spi* s : {&spi1, &spi2}) s->carry(state);
  terminal.carry(state);
  dac.carry(state);
  panel.carry(state);
  expander.carry(state);
  keypad.carry(state);
  spi2_checker.carry(state);
  state.fields(status_ie_, ipl_, accept_above_, interrupts_taken_, vector_time_, passed_over_, relax_streak_,
               relax_end_);
}

}  // namespace sim
