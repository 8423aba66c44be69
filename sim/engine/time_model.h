// The time model of the host build: the virtual clock moves at costed points
// only. Register accesses, busy-wait passes, raw memory and DMA cells are
// costed here; the scheduler's thread calls, interrupt entry and exit, and
// the firmware's work hints (code that only computes) are charged from the
// table scripts/calibrate-time.sh measures on the chip image, the reference
// clock (board/work.h, board/work_costs.h, each figure with its source).
//
// Figures are SYSCLK cycles at 40 MHz (25 ns). The register figures are the
// peripheral bridge's bus cycles, shared with the emulated core's table
// (sim/m4k/cycle_costs.h); wire times (UART bits, SPI frames) come from the
// configured dividers instead.
#pragma once

#include <cstdint>

namespace sim {

using Cycles = std::uint64_t;

constexpr Cycles kSysclkHz = 40'000'000;  // system and peripheral clock
constexpr Cycles kPbclkDivider = 1;       // peripheral bus clock = SYSCLK / 1
constexpr Cycles kCoreTimerDivider = 2;   // CP0 Count runs at SYSCLK / 2

namespace cost {
constexpr Cycles kRegisterRead = 2;    // load from an SFR
constexpr Cycles kRegisterWrite = 2;   // store to an SFR
constexpr Cycles kCp0Access = 1;       // mfc0 / mtc0 (core timer, Status)
constexpr Cycles kRelaxSpin = 4;       // one pass of a busy-wait loop on RAM
constexpr Cycles kRawMemory = 2;       // one byte or half-word of raw memory
constexpr Cycles kDmaCell = 4;         // DMA start request to its cell's write: arbitration, read, write
}  // namespace cost

// A busy-wait whose passes find the same until the next event (a wait on a
// status register that changes only at events, or a run of relax hints) is
// passed over in one step to the pass that could first see the event: the same
// cycles, events and interrupts as spinning it (Board::set_poll_skip turns it
// off to show that).
constexpr Cycles kMaxPollSkip = kSysclkHz;  // never jump more than a second at once

constexpr Cycles seconds_to_cycles(double s) { return static_cast<Cycles>(s * kSysclkHz + 0.5); }
constexpr double cycles_to_seconds(Cycles c) { return static_cast<double>(c) / kSysclkHz; }

}  // namespace sim
