// What ends a BASIC run early, as both interpreter builds report it.
#pragma once

// What stopped a run early; kNone while the run is good.
enum class UbasicFault { kNone, kSyntax, kDivisionByZero, kDivisionOverflow, kTooDeep };

// The first error of the current run. `position` is where the tokenizer
// stood in the text; `expected` is the token kind that would have fitted
// there, or one of the kExpect values, or kExpectNothing when no one token
// would have.
struct UbasicError {
  UbasicFault fault;
  const char* position;
  int expected;
  int found;  // the token kind at `position`
};
constexpr int kExpectNothing = -1;
constexpr int kExpectStatement = -2;
constexpr int kExpectOperand = -3;
