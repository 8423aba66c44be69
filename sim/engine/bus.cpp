/*
 * Fills the page table that routes register accesses, and reports accesses that hit no mapped
 * page.
 */
#include "sim/engine/bus.h"

namespace sim {

void Bus::map(std::uint32_t base, std::uint32_t size, Device* device) {
  std::uint32_t phys = board::map::physical(base);
  for (std::uint32_t a = phys; a < phys + size; a += 1u << kPageBits) {
    std::uint32_t index = (a - kWindow) >> kPageBits;
    std::uint64_t repeats = 0;
    // Offsets count from the device's base, not the page's: in its second page, word 1 asks about
    // offset 0x104.
    for (std::uint32_t w = 0; w < kPageWords; ++w)
      repeats |= std::uint64_t{device->read_repeats(a - phys + 4 * w)} << w;
    pages_[index] = Page{device, phys, repeats};
  }
}

std::uint32_t Bus::unmapped_read(std::uint32_t addr) {
  diag_.report("bus.unmapped", "read of 0x%08X", addr);
  return 0;
}

void Bus::unmapped_write(std::uint32_t addr, std::uint32_t value) {
  diag_.report("bus.unmapped", "write of 0x%08X to 0x%08X", value, addr);
}

}  // namespace sim
