// peek and poke reach the chip's memory map by raw address. On the chip an
// access outside the map (or a halfword store at an odd address) raises a bus
// or address error exception, so the interpreter checks the address first:
// a peek that cannot be made reads 0, a poke that cannot be made writes
// nothing. Program and boot flash are readable but not writable by a store.
#pragma once

#include <cstdint>

#include "board/memory_map.h"

namespace basic_raw_memory {

struct Region {
  std::uint32_t phys_base;
  std::uint32_t size;
  bool writable;
  bool kseg0;  // also reachable through the cached KSEG0 window
};

// The chip's physical ranges (board/memory_map.h), as peek and poke may use them.
constexpr Region kRegions[] = {
    {board::map::kRamPhys, board::map::kRamSize, true, true},
    {board::map::kFlashPhys, board::map::kFlashSize, false, true},
    {board::map::kBootPhys, board::map::kBootSize, false, true},
    {board::map::kSfrPhys, board::map::kSfrSize, true, false},  // KSEG1 only
};

constexpr std::uint32_t kKseg0 = board::map::kKseg0, kKseg1 = board::map::kKseg1, kKseg2 = board::map::kKseg2;
constexpr std::uint32_t kPhysMask = board::map::kPhysicalMask;

// True when every byte of [addr, addr + width) lies in one region that
// allows the access.
constexpr bool accessible(std::uint32_t addr, std::uint32_t width, bool write) {
  if (addr < kKseg0 || addr >= kKseg2) return false;  // user and mapped segments trap
  bool in_kseg0 = addr < kKseg1;
  std::uint32_t phys = addr & kPhysMask;
  for (const Region& r : kRegions) {
    if (phys < r.phys_base || phys - r.phys_base > r.size - width) continue;
    if (in_kseg0 && !r.kseg0) return false;
    return r.writable || !write;
  }
  return false;
}

static_assert(accessible(0xA0000000, 1, true) && accessible(0x80007FFE, 2, true));
static_assert(!accessible(0xA0008000, 1, false) && !accessible(0x00000000, 1, false));
static_assert(accessible(0xBF886038, 2, true) && !accessible(0x9F886038, 2, true));
static_assert(accessible(0x9D000000, 1, false) && !accessible(0x9D000000, 2, true));

}  // namespace basic_raw_memory
