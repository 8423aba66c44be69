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

inline std::uint32_t reg_read(std::uint32_t addr) { return host_read(addr); }
inline void reg_write(std::uint32_t addr, std::uint32_t value) { host_write(addr, value); }
#else
inline std::uint32_t reg_read(std::uint32_t addr) {
  return *reinterpret_cast<volatile std::uint32_t*>(addr);
}
inline void reg_write(std::uint32_t addr, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t*>(addr) = value;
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
