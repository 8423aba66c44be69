// Register access: the one place that knows how a special-function register
// is reached. On the chip a register is a volatile word at its address; on the
// host every access is a call into the simulated board's bus, which also moves
// the virtual clock (see sim/engine/time_model.h).
#pragma once

#include <cstdint>

namespace board {

#if defined(BOARD_HOST)
// Host back end, implemented by the simulator (sim/native/host_backend.cpp).
std::uint32_t host_read(std::uint32_t addr);
void host_write(std::uint32_t addr, std::uint32_t value);
std::uint32_t host_wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want);

inline std::uint32_t reg_read(std::uint32_t addr) { return host_read(addr); }
inline void reg_write(std::uint32_t addr, std::uint32_t value) { host_write(addr, value); }
// Spins until the bits of `mask` read as `want`; returns the word that ended
// the wait. The simulated board may pass over the repeats of the spin at once.
inline std::uint32_t reg_wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want) {
  return host_wait_until(addr, mask, want);
}
#else
inline std::uint32_t reg_read(std::uint32_t addr) {
  return *reinterpret_cast<volatile std::uint32_t*>(addr);
}
inline void reg_write(std::uint32_t addr, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t*>(addr) = value;
}
inline std::uint32_t reg_wait_until(std::uint32_t addr, std::uint32_t mask, std::uint32_t want) {
  std::uint32_t value;
  do {
    value = reg_read(addr);
  } while ((value & mask) != want);
  return value;
}
#endif

// A special-function register by its virtual (KSEG1) address. Reads and
// assignments go through the back end, so `T2CON = 0;` and `if (U2STA & m)`
// read as they would with the vendor's device header.
struct Sfr {
  std::uint32_t addr;

  std::uint32_t read() const { return reg_read(addr); }
  void write(std::uint32_t value) const { reg_write(addr, value); }
  operator std::uint32_t() const { return read(); }
  const Sfr& operator=(std::uint32_t value) const {
    write(value);
    return *this;
  }
  // Busy-waits for a status flag: every bit of `bits` set, or every one clear.
  void wait_until_set(std::uint32_t bits) const { reg_wait_until(addr, bits, bits); }
  void wait_until_clear(std::uint32_t bits) const { reg_wait_until(addr, bits, 0); }
  // Read-modify-write; prefer the CLR/SET/INV aliases where the chip has them.
  const Sfr& operator|=(std::uint32_t bits) const {
    write(read() | bits);
    return *this;
  }
  const Sfr& operator&=(std::uint32_t bits) const {
    write(read() & bits);
    return *this;
  }
};

// Offsets of the atomic aliases that most registers carry.
constexpr std::uint32_t kClrOffset = 0x4;
constexpr std::uint32_t kSetOffset = 0x8;
constexpr std::uint32_t kInvOffset = 0xC;

}  // namespace board
