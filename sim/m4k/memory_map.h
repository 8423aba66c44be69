// The PIC32MX250F128B's memory map as the M4K core sees it: the fixed
// mapping (no TLB) turns KSEG0 (0x80000000) and KSEG1 (0xA0000000) into one
// physical space; KUSEG and KSEG2/3 reach nothing on this chip.
#pragma once

#include <cstdint>

namespace sim::m4k {

constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;

constexpr std::uint32_t kRamBase = 0x00000000;
constexpr std::uint32_t kRamSize = 0x8000;  // 32 KB
constexpr std::uint32_t kFlashBase = 0x1D000000;
constexpr std::uint32_t kFlashSize = 0x20000;  // 128 KB
constexpr std::uint32_t kBootBase = 0x1FC00000;
constexpr std::uint32_t kBootSize = 0xC00;  // 3 KB, DEVCFG3..0 in the last 16 bytes
constexpr std::uint32_t kSfrBase = 0x1F800000;
constexpr std::uint32_t kSfrSize = 0x100000;  // the register window, routed to the owner

constexpr std::uint32_t kResetVector = 0xBFC00000;
constexpr std::uint32_t kBevBase = 0xBFC00200;  // exception base while Status.BEV = 1
constexpr std::uint32_t kGeneralOffset = 0x180;
constexpr std::uint32_t kInterruptOffset = 0x200;

// KSEG0 and KSEG1 are the only mapped segments: virtual 0x80000000..0xBFFFFFFF.
constexpr bool in_kseg01(std::uint32_t va) { return (va >> 30) == 2; }
constexpr std::uint32_t physical(std::uint32_t va) { return va & kPhysicalMask; }

}  // namespace sim::m4k
