// Work hints: code that only computes, without touching a register (the
// interpreter's tokens, expressions and statements, number formatting, the
// drawing loops), marks each piece of work it has done, so that the host
// build charges the cycles the chip spends on it and no firmware loop runs in
// zero time. On the chip a hint is nothing; on the host it counts down the
// cycles left until the clock's next event (a subtraction and a sign test),
// and only when an event falls due in the charged time does it call into the
// simulated board, which fires the events and takes the interrupts that are
// due, as the chip would between two instructions.
#pragma once

#include <cstdint>

// X(Name, what): every kind of work the host build charges from the
// calibrated table, once. The enum, the table (board/work_costs.h, written
// by scripts/calibrate-time.sh from the chip image), host-costs' counts and
// the calibration's names all expand this list.
#define BOARD_WORK_KINDS(X)                                                                                          \
  X(Token, "the tokenizer reads one token: the look at its first character and its kind")                            \
  X(Space, "one character of white space skipped before a token")                                                    \
  X(LiteralDigit, "one character of a number literal, scanned as a token or read for its value")                     \
  X(StringChar, "one character of a string literal, passed over to its closing quote or copied")                     \
  X(NameLetter, "a keyword look-up's step: a letter compared or a place of the table passed")                        \
  X(SkippedChar, "one character of a remark skipped to its ';'")                                                     \
  X(SkippedToken, "one token passed over in a block that does not run, or up to a ';' or an else")                   \
  X(Expression, "one expression: the descent through expr and term")                                                 \
  X(Operand, "one operand (a number, a variable or a parenthesis) and the operator before it")                       \
  X(Statement, "one statement: the dispatch and its own work (an outputA's beyond its register writes)")             \
  X(If, "an if statement's own work: its condition's set-up and its branch")                                         \
  X(Else, "an if's else: passed over after the first block, or looked for and entered")                              \
  X(For, "a for statement's own work: its head and its end")                                                         \
  X(ForPass, "one further pass of a for loop: the step and the return to the block")                                 \
  X(WhilePass, "one further pass of a while loop: the return to its condition")                                      \
  X(RawMemory, "a peek's or a poke's own work: the address check and the access")                                    \
  X(Digit, "one digit of a printed number")                                                                          \
  X(OutputByte, "one byte of standard output: the C library's and the UART driver's code around its registers")      \
  X(EarlyStep, "the earlier build's statement thread: one call through its spawns")                                  \
  X(ToneSample, "the tone routine's own work for one sample (its table step, its saved registers)")                  \
  X(SineEntry, "one entry of the tone's sine table, computed once at start-up in soft float")                        \
  X(Glyph, "one character drawn: its cell walked column by column, row by row")                                      \
  X(PixelFrames, "one pixel drawn alone: the clipping and pacing between its frames")                                \
  X(BoxFrames, "one run or box filled: the clipping, its window's frames, the stream's set-up")                      \
  X(CircleWalk, "one circle helper's octant walk, the runs or pixels it places")                                     \
  X(Shape, "a filled circle or rounded rectangle: placing its parts")                                                \
  X(ThreadCall, "the scheduler's call of one thread")                                                                \
  X(Interrupt, "an interrupt's entry and exit: vector, context save and restore, eret (half on each side)")

namespace board {

enum class Work : std::uint8_t {
#define BOARD_WORK_ENUM(name, what) k##name,
  BOARD_WORK_KINDS(BOARD_WORK_ENUM)
#undef BOARD_WORK_ENUM
  kCount
};

}  // namespace board

#if defined(BOARD_HOST)
#include "board/work_costs.h"

namespace board {

// The table, by kind, as the hints charge it: constants, so that a hint
// costs the host a subtraction and a test.
constexpr std::uint32_t kWorkCycles[] = {
#define BOARD_WORK_COST(name, what) work_cost::k##name,
    BOARD_WORK_KINDS(BOARD_WORK_COST)
#undef BOARD_WORK_COST
};
// The costs in effect: the table, unless a test has replaced some of them
// (HOST_WORK_COSTS, sim/native/host_backend.cpp). Then every hint calls in,
// and the board charges these instead of what the hint counted down.
extern std::uint32_t host_work_cycles[static_cast<int>(Work::kCount)];
extern const bool host_work_costs_replaced;
inline std::uint32_t work_cycles(Work kind) { return host_work_cycles[static_cast<int>(kind)]; }

// The current board's clock as a countdown (sim/engine/clock.h): the cycles
// left until its next event, less one. Below zero an event is due. With no
// board it stays below zero, and every hint calls in and charges nothing.
extern std::int64_t host_cycles_left;
// The charged cycles reached an event: fire it and take what is due.
[[gnu::noinline]] void host_work_due(std::uint32_t cycles, Work kind, std::uint32_t times);

// Work done `times` times. None at all charges nothing and fires nothing, so
// that a count the compiler sees is zero (a variable's keyword look-up, which
// has no keyword to compare) costs the host nothing either.
inline void work(Work kind, std::uint32_t times = 1) {
  if (times == 0) return;
  const std::uint32_t cycles = kWorkCycles[static_cast<int>(kind)] * times;
  if (__builtin_expect((host_cycles_left -= cycles) < 0, 0)) host_work_due(cycles, kind, times);
}

}  // namespace board

// For a function whose hints grew it past what the compiler inlines into the
// hot path around it: on the host it stays out of line, so that its callers
// inline as they do on the chip. On the chip nothing.
#define BOARD_HINTED_OUT_OF_LINE [[gnu::noinline]]

#else  // the chip

namespace board {
inline void work(Work, std::uint32_t = 1) {}
}  // namespace board

#define BOARD_HINTED_OUT_OF_LINE

#endif
