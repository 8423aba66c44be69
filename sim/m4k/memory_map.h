// The chip's memory map (board/memory_map.h) as the M4K core sees it: KSEG0
// and KSEG1 reach the one physical space; KUSEG and KSEG2/3 reach nothing on
// this chip. The register window is routed to the core's owner.
#pragma once

#include <cstdint>

#include "board/memory_map.h"

namespace sim::m4k {

using board::map::kPhysicalMask;
using board::map::physical;

constexpr std::uint32_t kRamBase = board::map::kRamPhys, kRamSize = board::map::kRamSize;
constexpr std::uint32_t kFlashBase = board::map::kFlashPhys, kFlashSize = board::map::kFlashSize;
constexpr std::uint32_t kBootBase = board::map::kBootPhys, kBootSize = board::map::kBootSize;
constexpr std::uint32_t kSfrBase = board::map::kSfrPhys, kSfrSize = board::map::kSfrSize;

constexpr std::uint32_t kResetVector = 0xBFC00000;
constexpr std::uint32_t kBevBase = 0xBFC00200;  // exception base while Status.BEV = 1
constexpr std::uint32_t kGeneralOffset = 0x180;
constexpr std::uint32_t kInterruptOffset = 0x200;

// KSEG0 and KSEG1 are the only mapped segments: virtual 0x80000000..0xBFFFFFFF.
constexpr bool in_kseg01(std::uint32_t va) { return (va >> 30) == 2; }

}  // namespace sim::m4k
