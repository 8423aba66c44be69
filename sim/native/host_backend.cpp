// board/'s host back end: every firmware access to the chip lands here and goes
// to the current simulated board.
#include "board/board.h"
#include "board/reg.h"
#include "sim/board.h"

namespace board {

// With no board every hint calls in and charges nothing: code that only
// computes (the tokenizer under its unit tests) needs no board.
std::int64_t host_cycles_left = -1;
void host_work_due(std::uint32_t cycles, Work kind, std::uint32_t times) {
  if (!sim::Board::exists()) {
    host_cycles_left = -1;
    return;
  }
  sim::Board::current().work_due(cycles, kind, times);
}

std::uint32_t host_read(std::uint32_t addr) { return sim::Board::current().read(addr); }
void host_write(std::uint32_t addr, std::uint32_t value) { sim::Board::current().write(addr, value); }
std::uint32_t host_wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want) {
  return sim::Board::current().wait_until(addr, mask, want);
}
void host_relax() { sim::Board::current().spend_busy_wait_pass(); }
void host_sched_turn() { sim::Board::current().spend_thread_call(); }

std::uint32_t host_cpu_disable_interrupts() { return sim::Board::current().disable_interrupts(); }
void host_cpu_restore_interrupts(std::uint32_t status) { sim::Board::current().restore_interrupts(status); }
void host_cpu_enable_interrupts() { sim::Board::current().enable_interrupts(); }

// CP0 Count: mfc0 / mtc0.
std::uint32_t host_cp0_count() {
  sim::Board& b = sim::Board::current();
  std::uint32_t count = b.core_timer.count();
  b.spend(sim::cost::kCp0Access);
  return count;
}
void host_cp0_set_count(std::uint32_t value) {
  sim::Board& b = sim::Board::current();
  b.core_timer.set_count(value);
  b.spend(sim::cost::kCp0Access);
}

// Raw memory by virtual address, one costed access each.
std::uint8_t host_mem_read8(std::uint32_t addr) {
  sim::Board& b = sim::Board::current();
  std::uint8_t value = b.memory.read8(sim::AddressSpace::physical(addr));
  b.spend(sim::cost::kRawMemory);
  return value;
}
void host_mem_write8(std::uint32_t addr, std::uint8_t value) {
  sim::Board& b = sim::Board::current();
  b.memory.write8(sim::AddressSpace::physical(addr), value);
  b.spend(sim::cost::kRawMemory);
}
void host_mem_write16(std::uint32_t addr, std::uint16_t value) {
  sim::Board& b = sim::Board::current();
  b.memory.write16(sim::AddressSpace::physical(addr), value);
  b.spend(sim::cost::kRawMemory);
}

std::uint32_t host_phys_addr(const volatile void* object, std::uint32_t size) {
  return sim::Board::current().memory.bind(object, size);
}

bool host_bind_vector(int vector, Isr routine, int level) {
  sim::vector_binding(vector) = sim::VectorBinding{routine, level};
  return true;
}

}  // namespace board
