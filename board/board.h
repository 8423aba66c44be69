// Board operations that are not register accesses: the CPU's interrupt state,
// the core timer, interrupt-routine binding, raw memory, and the two hints that
// mark where a busy-wait spins and where the scheduler calls a thread. On the
// chip these are CP0 instructions, plain loads and stores, or nothing at all; on
// the host they call into the simulated board.
#pragma once

#include <cstdint>

#include "board/memory_map.h"

namespace board {

using Isr = void (*)();

// The record of BOARD_DOWNLOAD_RECORD, as the image carries it (little-endian).
struct DownloadRecord {
  std::uint32_t capacity;
  char end;
  char command[11];  // NUL-terminated
};
static_assert(sizeof(DownloadRecord) == 16, "the image runner reads 16 bytes");

template <unsigned N>
constexpr DownloadRecord download_record(const char (&command)[N], char end, int capacity) {
  static_assert(N <= sizeof(DownloadRecord::command), "a download command of at most 10 characters");
  DownloadRecord record{static_cast<std::uint32_t>(capacity), end, {}};
  for (unsigned k = 0; k < N; ++k) record.command[k] = command[k];
  return record;
}

#if defined(BOARD_HOST)
// Host back end, implemented by the simulator (sim/native/host_backend.cpp).
void host_relax();
void host_sched_turn(const void* thread);
void host_sched_turn_done();
std::uint32_t host_cp0_count();
void host_cp0_set_count(std::uint32_t value);
std::uint32_t host_cpu_disable_interrupts();  // returns the previous Status word
void host_cpu_restore_interrupts(std::uint32_t status);
void host_cpu_enable_interrupts();
bool host_bind_vector(int vector, Isr routine, int level);
std::uint8_t host_mem_read8(std::uint32_t addr);
void host_mem_write8(std::uint32_t addr, std::uint8_t value);
void host_mem_write16(std::uint32_t addr, std::uint16_t value);
// Physical address of a firmware object for the DMA controller: the simulated
// address space binds the object (at most `size` bytes) into its RAM window.
std::uint32_t host_phys_addr(const volatile void* object, std::uint32_t size);

// Spin hint for every wait loop that polls memory (not a register).
inline void relax() { host_relax(); }
// Marks one call of a thread by the scheduler, and its return: the call is
// costed, and a timeline of the run sees the turn.
template <typename Thread>
inline void sched_turn(Thread* thread) {
  host_sched_turn(reinterpret_cast<const void*>(thread));
}
inline void sched_turn_done() { host_sched_turn_done(); }
inline std::uint32_t cp0_count() { return host_cp0_count(); }
inline void cp0_set_count(std::uint32_t value) { host_cp0_set_count(value); }
inline std::uint32_t cpu_disable_interrupts() { return host_cpu_disable_interrupts(); }
inline void cpu_restore_interrupts(std::uint32_t status) { host_cpu_restore_interrupts(status); }
inline void cpu_enable_interrupts() { host_cpu_enable_interrupts(); }
inline std::uint8_t mem_read8(std::uint32_t addr) { return host_mem_read8(addr); }
inline void mem_write8(std::uint32_t addr, std::uint8_t value) { host_mem_write8(addr, value); }
inline void mem_write16(std::uint32_t addr, std::uint16_t value) { host_mem_write16(addr, value); }
inline std::uint32_t phys_addr(const volatile void* object, std::uint32_t size) {
  return host_phys_addr(object, size);
}

// Defines interrupt routine NAME for VECTOR, built to run at priority LEVEL;
// the firmware gives the vector the same level in its IPC field.
#define BOARD_ISR(name, vector, level)                                             \
  extern "C" void name();                                                          \
  [[maybe_unused]] static const bool name##_bound = board::host_bind_vector(vector, name, level); \
  extern "C" void name()

// Marks that VECTOR's interrupt is given priority LEVEL (see plib.h,
// ipc_priority_bits); the chip image keeps a record of it.
template <int Vector, int Level>
inline void note_vector_level() {}
// The host build's programs name their download in their traits (cmake/firmware.cmake).
#define BOARD_DOWNLOAD_RECORD(command, end, capacity) static_assert(true)

#else  // the chip

inline void relax() {}
template <typename Thread>
inline void sched_turn(Thread*) {}
inline void sched_turn_done() {}
inline std::uint32_t cp0_count() {
  std::uint32_t value;
  __asm__ volatile("mfc0 %0, $9, 0" : "=r"(value));  // CP0 Count
  return value;
}
inline void cp0_set_count(std::uint32_t value) { __asm__ volatile("mtc0 %0, $9, 0" ::"r"(value)); }
inline std::uint32_t cpu_disable_interrupts() {
  std::uint32_t status;
  __asm__ volatile("di %0; ehb" : "=r"(status)::"memory");
  return status;
}
inline void cpu_restore_interrupts(std::uint32_t status) {
  if (status & 1u) __asm__ volatile("ei; ehb" ::: "memory");  // Status.IE was set
}
inline void cpu_enable_interrupts() { __asm__ volatile("ei; ehb" ::: "memory"); }
inline std::uint8_t mem_read8(std::uint32_t addr) {
  return *reinterpret_cast<volatile std::uint8_t*>(addr);
}
inline void mem_write8(std::uint32_t addr, std::uint8_t value) {
  *reinterpret_cast<volatile std::uint8_t*>(addr) = value;
}
inline void mem_write16(std::uint32_t addr, std::uint16_t value) {
  *reinterpret_cast<volatile std::uint16_t*>(addr) = value;
}
inline std::uint32_t phys_addr(const volatile void* object, std::uint32_t) {
  return board::map::physical(reinterpret_cast<std::uint32_t>(object));
}

// Defines interrupt routine NAME for VECTOR, built to run at priority LEVEL.
// The vector entry, a jump to NAME, goes into section .vector.N for the
// linker script to place at EBase + 0x200 + 32 N; a record (vector, level,
// routine) goes into the unloaded section .board.isr for the image check.
// Both are emitted from a helper that the link discards. gcc's interrupt
// prologue saves EPC and Status and raises Status.IPL to the request's
// level (Cause.RIPL) before it enables interrupts again.
#define BOARD_ISR(name, vector, level)                                                          \
  extern "C" __attribute__((interrupt, used)) void name();                                     \
  [[gnu::used, gnu::section(".discard.vector_entry")]] static void name##_vector_entry() {     \
    __asm__(".pushsection .vector.%0, \"ax\", @progbits\n\t.set push\n\t.set noreorder\n\t"  \
            "j " #name "\n\tnop\n\t.set pop\n\t.popsection\n\t"                             \
            ".pushsection .board.isr, \"\", @progbits\n\t.word %0, %1, " #name "\n\t.popsection" \
            ::"i"(vector), "i"(level));                                                         \
  }                                                                                             \
  extern "C" void name()

// Records in the unloaded section .board.ipc that VECTOR's interrupt is given
// priority LEVEL, for the image check to compare with the routine's level.
template <int Vector, int Level>
inline void note_vector_level() {
  __asm__ volatile(".pushsection .board.ipc, \"\", @progbits\n\t.word %0, %1\n\t.popsection" ::"i"(Vector),
                   "i"(Level));
}

// Records in the unloaded section .board.download how the program takes a
// program over the console (the command that starts a download, the
// character that ends it, the characters it keeps), for the image runner
// and the web page to upload files as the image takes them.
#define BOARD_DOWNLOAD_RECORD(command, end, capacity)                                        \
  [[gnu::used, gnu::section(".board.download")]] constexpr board::DownloadRecord board_download_record = \
      board::download_record(command, end, capacity)

#endif

}  // namespace board
