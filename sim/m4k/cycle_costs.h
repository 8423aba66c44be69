// The emulated core's time model: SYSCLK cycles per instruction class and the
// pipeline's interlocks, so the virtual clock moves by the instructions the
// image executes. It sits beside the native back end's table
// (sim/engine/time_model.h), which estimates whole stretches of firmware
// instead; the register-window figures are shared.
//
// Source of the pipeline figures: the 4K family's (the M4K is one), from the
// 4K core manuals and GCC's 4K pipeline description; not confirmed for the
// M4K itself. One instruction issues per clock (5 stages, branches resolved
// early with one delay slot). Extra cycles come from the interlocks below,
// from the multiply-divide unit, from register-window accesses through the
// peripheral bridge and from exception entry. Flash wait states are not
// modelled: the part has no wait-state setting and is taken as 0 at 40 MHz.
#pragma once

#include <cstdint>

#include "sim/engine/time_model.h"

namespace sim::m4k::cost {

using sim::Cycles;

constexpr Cycles kInstruction = 1;  // every instruction: ALU, load/store to RAM or flash, branch, CP0
// A taken branch or jump costs nothing beyond its delay slot: the target
// is fetched while the slot runs.
constexpr Cycles kSfrLoad = sim::cost::kRegisterRead;    // whole load from the register window
constexpr Cycles kSfrStore = sim::cost::kRegisterWrite;  // whole store to the register window

// Interlocks: a load's result, and the result of mfhi/mflo, is ready one
// clock late, so the next instruction stalls this long if it reads it.
constexpr Cycles kLoadUse = 1;
constexpr Cycles kMoveFromHiLoUse = 1;

// Multiply: 32x16 issues every clock, 32x32 every other clock; mul (to a
// GPR) stalls one more clock for its write-back. "16-bit" means rt
// sign-extends from 16 bits.
constexpr Cycles kMult16 = 1;  // mult, multu, madd(u), msub(u) with a 16-bit rt
constexpr Cycles kMult32 = 2;
constexpr Cycles kMul16 = 2;  // mul with a 16-bit rt
constexpr Cycles kMul32 = 3;

// Divide: iterative, with an early-in test on the dividend's sign
// extension (8, 16, 24 or 32 significant bits). div/divu issue in one clock
// and the divide runs beside the pipeline: its latency is the clocks from its
// issue until an instruction that uses HI/LO (mfhi, mflo, or any other MDU
// instruction, which waits for it) may issue.
constexpr Cycles kDivUnsigned[4] = {9, 17, 25, 33};
constexpr Cycles kDivSigned[4] = {10, 18, 26, 34};

// Exception or interrupt entry (pipeline flush, vector fetch) and eret
// (hazard barrier, fetch restart): estimates.
constexpr Cycles kExceptionEntry = 5;
constexpr Cycles kEret = 2;

// The dividend's significant bytes less one: 0..3.
constexpr int divide_step(std::uint32_t dividend, bool is_signed) {
  std::uint32_t magnitude = is_signed && (dividend >> 31) ? ~dividend : dividend;
  if (magnitude < 0x80u || (!is_signed && magnitude < 0x100u)) return 0;
  if (magnitude < 0x8000u || (!is_signed && magnitude < 0x10000u)) return 1;
  if (magnitude < 0x800000u || (!is_signed && magnitude < 0x1000000u)) return 2;
  return 3;
}
constexpr Cycles divide_latency(std::uint32_t dividend, bool is_signed) {
  return (is_signed ? kDivSigned : kDivUnsigned)[divide_step(dividend, is_signed)];
}

constexpr bool fits16(std::uint32_t rt, bool is_signed) {
  return is_signed ? (static_cast<std::int32_t>(rt) == static_cast<std::int16_t>(rt)) : rt <= 0xFFFFu;
}
constexpr Cycles mult(std::uint32_t rt, bool is_signed) { return fits16(rt, is_signed) ? kMult16 : kMult32; }
constexpr Cycles mul(std::uint32_t rt) { return fits16(rt, true) ? kMul16 : kMul32; }

}  // namespace sim::m4k::cost
