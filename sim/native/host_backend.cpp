// board/'s host back end: every firmware access to the chip lands here and goes
// to the current simulated board.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/reg.h"
#include "sim/board.h"

namespace board {

namespace {

constexpr const char* kWorkNames[] = {
#define BOARD_WORK_NAME(name, what) #name,
    BOARD_WORK_KINDS(BOARD_WORK_NAME)
#undef BOARD_WORK_NAME
};

int work_kind_named(const char* name, std::size_t length) {
  for (int k = 0; k < static_cast<int>(Work::kCount); ++k)
    if (std::strlen(kWorkNames[k]) == length && std::strncmp(kWorkNames[k], name, length) == 0) return k;
  return -1;
}

[[noreturn]] void bad_override(const char* text) {
  std::fprintf(stderr, "HOST_WORK_COSTS: '%s' is not NAME=CYCLES,...; the names are", text);
  for (const char* name : kWorkNames) std::fprintf(stderr, " %s", name);
  std::fprintf(stderr, "\n");
  std::exit(2);
}

// HOST_WORK_COSTS="Token=282,Digit=0" replaces those costs of the table: for
// the checks that the table's costs are the ones that matter and for the
// calibration, which sets every cost itself. Said on standard error, so that
// no one takes such a run for the table's.
bool apply_work_cost_override() {
  const char* text = std::getenv("HOST_WORK_COSTS");
  if (!text || !*text) return false;
  for (const char* p = text; *p;) {
    const char* equals = std::strchr(p, '=');
    if (!equals) bad_override(p);
    int kind = work_kind_named(p, static_cast<std::size_t>(equals - p));
    char* end = nullptr;
    unsigned long cycles = std::strtoul(equals + 1, &end, 10);
    if (kind < 0 || end == equals + 1 || (*end != ',' && *end != '\0') || cycles > 1'000'000) bad_override(p);
    host_work_cycles[kind] = static_cast<std::uint32_t>(cycles);
    p = *end == ',' ? end + 1 : end;
  }
  std::fprintf(stderr, "host time model: HOST_WORK_COSTS=%s\n", text);
  return true;
}

}  // namespace

std::uint32_t host_work_cycles[] = {
#define BOARD_WORK_COST(name, what) work_cost::k##name,
    BOARD_WORK_KINDS(BOARD_WORK_COST)
#undef BOARD_WORK_COST
};
static_assert(sizeof host_work_cycles / sizeof host_work_cycles[0] == static_cast<int>(Work::kCount));
const bool host_work_costs_replaced = apply_work_cost_override();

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
void host_sched_turn(const void* thread) {
  sim::Board::current().spend_thread_call(reinterpret_cast<std::uintptr_t>(thread));
}
void host_sched_turn_done() { sim::Board::current().thread_returned(); }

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
