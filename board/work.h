// Work hints: code that only computes, without touching a register (the
// interpreter's tokens, expressions and statements, number formatting, the
// drawing loops), marks
// each piece of work it has done, so that the host build charges the cycles
// the chip spends on it and no firmware loop runs in zero time. On the chip a
// hint is nothing; on the host it counts down the cycles left until the
// clock's next event (a subtraction and a sign test), and only when an event
// falls due in the charged time does it call into the simulated board, which
// fires the events and takes the interrupts that are due, as the chip would
// between two instructions.
#pragma once

#include <cstdint>

namespace board {

// What a hint charges for. The cycles of each come from the chip image
// (sim/engine/work_costs.h, written by scripts/calibrate-time.sh).
enum class Work : std::uint8_t {
  kToken,       // the tokenizer reads one token (spaces, kind, keyword look-up)
  kExpression,  // one expression: the descent through relation, expr and term
  kOperand,     // one operand: a number, a variable or a parenthesis
  kStatement,   // one statement: the dispatch and the statement's own work
  kLoopPass,    // one further pass of a for or while loop
  kDigit,       // one digit of a printed number
  kOutputByte,  // the C library's own work for one byte of standard output
  kEarlyStep,   // the earlier build's statement thread: one call through its spawns
  kToneSample,  // the tone routine's own work for one sample (its table step, its saved registers)
  kSkippedChar, // one character of a remark skipped to its ';'
  kGlyph,       // one character drawn: its cell walked column by column, row by row
  kPixelFrames, // one pixel drawn alone: the clipping and pacing between its frames
  kBoxFrames,   // one run or box filled: the clipping, its window's frames, the stream's set-up
  kCircleWalk,  // one circle helper's octant walk, the runs or pixels it places
  kShape,       // a filled circle or rounded rectangle: placing its parts
  kCount
};

}  // namespace board

#if defined(BOARD_HOST)
#include "sim/engine/work_costs.h"

namespace board {

constexpr std::uint32_t kWorkCycles[] = {
    sim::work_cost::kToken,    sim::work_cost::kExpression, sim::work_cost::kOperand,
    sim::work_cost::kStatement, sim::work_cost::kLoopPass,  sim::work_cost::kDigit,
    sim::work_cost::kOutputByte, sim::work_cost::kEarlyStep, sim::work_cost::kToneSample,
    sim::work_cost::kSkippedChar, sim::work_cost::kGlyph, sim::work_cost::kPixelFrames,
    sim::work_cost::kBoxFrames, sim::work_cost::kCircleWalk, sim::work_cost::kShape,
};
static_assert(sizeof kWorkCycles / sizeof kWorkCycles[0] == static_cast<int>(Work::kCount),
              "one cost for every kind of work");

// The current board's clock as a countdown (sim/engine/clock.h): the cycles
// left until its next event, less one. Below zero an event is due. With no
// board it stays below zero, and every hint calls in and charges nothing.
extern std::int64_t host_cycles_left;
// The charged cycles reached an event: fire it and take what is due.
[[gnu::noinline]] void host_work_due(std::uint32_t cycles, Work kind, std::uint32_t times);

inline void work(Work kind, std::uint32_t times = 1) {
  const std::uint32_t cycles = kWorkCycles[static_cast<int>(kind)] * times;
  if (__builtin_expect((host_cycles_left -= cycles) < 0, 0)) host_work_due(cycles, kind, times);
}

}  // namespace board

#else  // the chip

namespace board {
inline void work(Work, std::uint32_t = 1) {}
}  // namespace board

#endif
