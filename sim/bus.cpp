/*
 * Routes each register access to the device mapped at its page, passing an offset from the
 * device's own base; an access that finds no page is reported, and such a read yields 0.
 */
#include "sim/bus.h"

namespace sim {

void Bus::map(std::uint32_t base, std::uint32_t size, Device* device) {
  // Dropping the top three bits makes a register's cached and uncached addresses one: 0xBF800010
  // becomes 0x1F800010.
  std::uint32_t phys = base & 0x1FFFFFFF;
  for (std::uint32_t a = phys; a < phys + size; a += 1u << kPageBits) {
    std::uint32_t index = (a - kWindow) >> kPageBits;
    page_store_[index] = Page{device, phys};
    pages_[index] = &page_store_[index];
  }
}

std::uint32_t Bus::read(std::uint32_t addr) {
  if (const Page* p = lookup(addr)) return p->device->read((addr & 0x1FFFFFFF) - p->base);
  diag_.report("bus.unmapped", "read of 0x%08X", addr);
  return 0;
}

void Bus::write(std::uint32_t addr, std::uint32_t value) {
  if (const Page* p = lookup(addr)) return p->device->write((addr & 0x1FFFFFFF) - p->base, value);
  diag_.report("bus.unmapped", "write of 0x%08X to 0x%08X", value, addr);
}

}  // namespace sim
