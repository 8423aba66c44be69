// The PIC32MX250F128B's memory map, the one place it is written: the firmware,
// the board model, the emulated core, the image loader and BASIC's raw memory
// all read it from here (section 1 of the memory map; pic32mx250-facts §1).
// The fixed mapping (no TLB) turns KSEG0 and KSEG1 into one physical space.
#pragma once

#include <cstdint>

namespace board::map {

constexpr std::uint32_t kKseg0 = 0x80000000;  // cached window
constexpr std::uint32_t kKseg1 = 0xA0000000;  // uncached window
constexpr std::uint32_t kKseg2 = 0xC0000000;  // beyond KSEG1: nothing on this chip
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;  // KSEG0/KSEG1 to physical

constexpr std::uint32_t kRamPhys = 0x00000000, kRamSize = 0x8000;       // 32 KB data RAM
constexpr std::uint32_t kFlashPhys = 0x1D000000, kFlashSize = 0x20000;  // 128 KB program flash
constexpr std::uint32_t kBootPhys = 0x1FC00000, kBootSize = 0xC00;      // 3 KB boot flash, DEVCFG3..0 last
constexpr std::uint32_t kSfrPhys = 0x1F800000, kSfrSize = 0x100000;     // special-function registers
// The peripheral pin select window inside it: the input selectors from
// 0xBF80FA00, then the pins' output functions (RPxnR) from 0xBF80FB00. Its
// registers have no CLR/SET/INV aliases.
constexpr std::uint32_t kPpsPhys = 0x1F80FA00, kPpsSize = 0x200;

constexpr std::uint32_t physical(std::uint32_t virt) { return virt & kPhysicalMask; }

}  // namespace board::map
