// board/'s host back end: every firmware access to the chip lands here and goes
// to the current simulated board.
#include "board/board.h"
#include "board/reg.h"
#include "sim/board.h"

namespace board {

std::uint32_t host_read(std::uint32_t addr) { return sim::Board::current().read(addr); }
void host_write(std::uint32_t addr, std::uint32_t value) { sim::Board::current().write(addr, value); }
void host_relax() { sim::Board::current().relax(); }
void host_sched_turn() { sim::Board::current().sched_turn(); }

std::uint32_t host_cpu_disable_interrupts() { return sim::Board::current().disable_interrupts(); }
void host_cpu_restore_interrupts(std::uint32_t status) { sim::Board::current().restore_interrupts(status); }
void host_cpu_enable_interrupts() { sim::Board::current().enable_interrupts(); }

bool host_bind_vector(int vector, Isr routine) {
  sim::vector_routine(vector) = routine;
  return true;
}

}  // namespace board
