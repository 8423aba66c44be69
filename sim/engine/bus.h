// The peripheral bus: routes an SFR access by physical address to the model
// mapped there. The SFR window is divided into 256-byte pages, the smallest
// spacing of the chip's register blocks, so routing is one table look-up.
#pragma once

#include <array>
#include <cstdint>

#include "board/memory_map.h"
#include "sim/engine/diagnostics.h"

namespace sim {

// A memory-mapped model. `offset` is relative to the base it was mapped at.
class Device {
 public:
  virtual ~Device() = default;
  virtual const char* name() const = 0;
  virtual std::uint32_t read(std::uint32_t offset) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value) = 0;
  // A debugger's read: the register's value without the effect a firmware
  // read has; false where reading changes the model (a FIFO pops, a buffer
  // empties), so that only the firmware's reads do that.
  virtual bool peek(std::uint32_t offset, std::uint32_t& value) {
    value = read(offset);
    return true;
  }
  // Whether reading `offset` again finds the same until the model's next
  // event or a write: a wait polling it may pass over the repeats. A fact of
  // the register, asked once for each word when the model is mapped.
  virtual bool read_repeats(std::uint32_t /*offset*/) const { return false; }
};

// Applies a write to a register that has CLR/SET/INV aliases: `alias` is the
// low nibble of the offset (0 plain, 4 clear, 8 set, 0xC invert). Only the bits
// in `writable` change. Returns the new value.
// Always inlined: it runs on most register writes, where the alias is often known.
[[gnu::always_inline]] inline std::uint32_t apply_alias(std::uint32_t old_value, std::uint32_t alias, std::uint32_t value,
                                 std::uint32_t writable) {
  std::uint32_t next = old_value;
  switch (alias & 0xC) {
    case 0x0: next = value; break;
    case 0x4: next = old_value & ~value; break;
    case 0x8: next = old_value | value; break;
    case 0xC: next = old_value ^ value; break;
  }
  return (old_value & ~writable) | (next & writable);
}

class Bus {
 public:
  explicit Bus(Diagnostics& diag) : diag_(diag) {}

  // Maps [base, base + size) of the SFR window (virtual or physical address).
  void map(std::uint32_t base, std::uint32_t size, Device* device);

  bool mapped(std::uint32_t addr) const { return lookup(addr) != nullptr; }
  // Inline: every register access of the firmware is routed here.
  std::uint32_t read(std::uint32_t addr) {
    if (const Page* p = lookup(addr)) return p->device->read(board::map::physical(addr) - p->base);
    return unmapped_read(addr);
  }
  void write(std::uint32_t addr, std::uint32_t value) {
    if (const Page* p = lookup(addr)) return p->device->write(board::map::physical(addr) - p->base, value);
    unmapped_write(addr, value);
  }
  // The same for a physical address known to lie in the register window
  // (the emulated core's accesses): one look-up, no range test.
  std::uint32_t read_window(std::uint32_t phys) {
    const Page& p = pages_[(phys - kWindow) >> kPageBits];
    return p.device ? p.device->read(phys - p.base) : unmapped_read(phys);
  }
  void write_window(std::uint32_t phys, std::uint32_t value) {
    const Page& p = pages_[(phys - kWindow) >> kPageBits];
    if (p.device) return p.device->write(phys - p.base, value);
    unmapped_write(phys, value);
  }
  // The model's answers for the register at `addr` (Device::peek and
  // read_repeats); nothing mapped there: false.
  bool peek(std::uint32_t addr, std::uint32_t& value) {
    const Page* p = lookup(addr);
    return p && p->device->peek(board::map::physical(addr) - p->base, value);
  }
  bool read_repeats(std::uint32_t addr) const {
    const Page* p = lookup(addr);
    return p && (p->repeats >> ((addr >> 2) % kPageWords) & 1);
  }

 private:
  static constexpr std::uint32_t kWindow = board::map::kSfrPhys;
  static constexpr std::uint32_t kPageBits = 8;
  static constexpr std::uint32_t kPages = board::map::kSfrSize >> kPageBits;
  static constexpr std::uint32_t kPageWords = (1u << kPageBits) / 4;

  struct Page {
    Device* device;
    std::uint32_t base;     // physical base the device was mapped at
    std::uint64_t repeats;  // a bit per word of the page: the device's read_repeats
  };
  static_assert(kPageWords == 64, "a page's words are the bits of Page::repeats");
  const Page* lookup(std::uint32_t addr) const {
    std::uint32_t phys = board::map::physical(addr);
    std::uint32_t index = (phys - kWindow) >> kPageBits;
    if (phys < kWindow || index >= kPages) return nullptr;
    const Page* p = &pages_[index];
    return p->device ? p : nullptr;
  }

  [[gnu::cold]] std::uint32_t unmapped_read(std::uint32_t addr);
  [[gnu::cold]] void unmapped_write(std::uint32_t addr, std::uint32_t value);

  Diagnostics& diag_;
  std::array<Page, kPages> pages_{};  // device null where nothing is mapped
};

}  // namespace sim
