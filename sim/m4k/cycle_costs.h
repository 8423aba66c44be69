// The emulated core's time model: SYSCLK cycles per instruction class, so the
// virtual clock moves by the instructions the image executes. It sits beside
// the native back end's table (sim/engine/time_model.h), which estimates whole
// stretches of firmware instead; the register-window figures are shared.
//
// The M4K issues one instruction per clock (5-stage pipeline, branches
// resolved early with one delay slot). Extra cycles come from the
// multiply-divide unit, from SFR accesses through the peripheral bridge and
// from exception entry. The MDU figures are the 4K family's (the M4K is one);
// the branch, bridge and entry figures are estimates for zero-wait-state flash.
// Load-use interlocks and flash wait states are not modelled.
#pragma once

#include <cstdint>

#include "sim/engine/time_model.h"

namespace sim::m4k::cost {

using sim::Cycles;

constexpr Cycles kInstruction = 1;      // every instruction: ALU, load/store to RAM or flash, branch, CP0
constexpr Cycles kTakenBranch = 1;      // extra for a taken branch or jump: the fetch restarts at the target
constexpr Cycles kSfrLoad = sim::cost::kRegisterRead;    // whole load from the register window
constexpr Cycles kSfrStore = sim::cost::kRegisterWrite;  // whole store to the register window

// Multiply: 32x16 issues every clock, 32x32 every other clock; mul (to a GPR)
// stalls one more clock for its write-back. "16-bit" means rt sign-extends
// from 16 bits.
constexpr Cycles kMult16 = 1;   // mult, multu, madd(u), msub(u) with a 16-bit rt
constexpr Cycles kMult32 = 2;
constexpr Cycles kMul16 = 2;    // mul with a 16-bit rt
constexpr Cycles kMul32 = 3;

// Divide: iterative, one bit per clock after an early-in test on the
// dividend's sign extension (8, 16, 24 or 32 significant bits).
constexpr Cycles kDiv8 = 11;
constexpr Cycles kDiv16 = 19;
constexpr Cycles kDiv24 = 27;
constexpr Cycles kDiv32 = 35;

// Exception or interrupt entry (pipeline flush, vector fetch) and eret
// (hazard barrier, fetch restart).
constexpr Cycles kExceptionEntry = 5;
constexpr Cycles kEret = 2;

constexpr Cycles divide(std::uint32_t dividend, bool is_signed) {
  std::uint32_t magnitude = is_signed && (dividend >> 31) ? ~dividend : dividend;
  if (magnitude < 0x80u || (!is_signed && magnitude < 0x100u)) return kDiv8;
  if (magnitude < 0x8000u || (!is_signed && magnitude < 0x10000u)) return kDiv16;
  if (magnitude < 0x800000u || (!is_signed && magnitude < 0x1000000u)) return kDiv24;
  return kDiv32;
}

constexpr bool fits16(std::uint32_t rt, bool is_signed) {
  return is_signed ? (static_cast<std::int32_t>(rt) == static_cast<std::int16_t>(rt)) : rt <= 0xFFFFu;
}
constexpr Cycles mult(std::uint32_t rt, bool is_signed) { return fits16(rt, is_signed) ? kMult16 : kMult32; }
constexpr Cycles mul(std::uint32_t rt) { return fits16(rt, true) ? kMul16 : kMul32; }

}  // namespace sim::m4k::cost
