// The chip's address space for raw memory access: the interpreter's peek and
// poke and the DMA controller's reads and writes. Addresses are physical
// (board/memory_map.h):
//   0x00000000 + 32 KB   data RAM, a byte array, zero at reset
//   0x1D000000 + 128 KB  program flash, reads erased 0xFF
//   0x1FC00000 + 3 KB    boot flash, erased 0xFF except the DEVCFG words at
//                        0x1FC00BF0..0x1FC00BFF (board/config_words.h)
//   0x1F800000 + 1 MB    SFRs, routed to the bus
// Anything else reads 0 and drops writes ("mem.unmapped"). Flash writes are
// dropped ("mem.flash_write"). It never reads or writes host memory, except
// the firmware objects bound into the RAM window by bind().
//
// Byte and half-word accesses to the SFR window act on byte lanes of the
// 32-bit register: a read extracts the lane; a write to a register merges the
// lane into the register's current value and writes the word, and a write to
// a CLR/SET/INV alias writes the lane value shifted into place with the other
// lanes 0, which is exact (those bits are left alone).
//
// Deliberate inaccuracies:
// - The merge read of a byte or half-word write is a real register read, so
//   for a data register whose read has an effect (SPIxBUF, UxRXREG) a narrow
//   write also has that read's effect.
// - A misaligned half-word or word access is dropped and reported
//   ("mem.misaligned"); the chip would take an address-error exception.
// - No costs are charged here; the callers charge them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/memory_map.h"
#include "sim/engine/bus.h"

namespace sim {

class AddressSpace {
 public:
  AddressSpace(Bus& bus, Diagnostics& diag);

  void reset();  // RAM to zero; bindings stay (the objects are the firmware's)

  // By physical address.
  std::uint8_t read8(std::uint32_t phys);
  void write8(std::uint32_t phys, std::uint8_t value);
  std::uint16_t read16(std::uint32_t phys);
  void write16(std::uint32_t phys, std::uint16_t value);
  std::uint32_t read32(std::uint32_t phys);
  void write32(std::uint32_t phys, std::uint32_t value);
  // A store of any byte lanes (the mask `lanes`, value in place) to the
  // register-window word at `phys_word`, as swl and swr make them.
  void write_sfr_lanes(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes);

  // Binds a firmware object of exactly `size` bytes into the RAM window and
  // returns its physical address: allocated downward from the top of RAM,
  // 4-byte aligned, with plain RAM after it; the same object always gets the
  // same address, and a pointer into a bound object the address inside it.
  std::uint32_t bind(const volatile void* object, std::uint32_t size);

  static constexpr std::uint32_t kPhysicalMask = board::map::kPhysicalMask;
  static constexpr std::uint32_t physical(std::uint32_t virt) { return board::map::physical(virt); }

 private:
  enum class Region { kRam, kFlash, kBoot, kSfr, kUnmapped };
  struct Binding {
    const volatile void* object;
    std::uint32_t base, size;
  };

  Region region_of(std::uint32_t phys) const;
  const Binding* binding_at(std::uint32_t phys) const;
  std::uint8_t ram_read(std::uint32_t phys) const;
  void ram_write(std::uint32_t phys, std::uint8_t value);
  std::uint8_t boot_read(std::uint32_t phys) const;
  std::uint32_t sfr_read_lane(std::uint32_t phys, int bytes);
  void sfr_write_lane(std::uint32_t phys, std::uint32_t value, int bytes);
  std::uint32_t read_lanes(std::uint32_t phys, int bytes);
  void write_lanes(std::uint32_t phys, std::uint32_t value, int bytes);
  bool aligned(std::uint32_t phys, int bytes, bool writing);

  Bus& bus_;
  Diagnostics& diag_;
  std::array<std::uint8_t, board::map::kRamSize> ram_{};
  std::vector<Binding> bindings_;
  std::uint32_t bind_floor_;  // lowest address handed out so far
};

}  // namespace sim
