// The pieces of the interpreter that the earlier build's execution layer
// (basic/pt_basic.cpp) runs itself; not for applications.
#pragma once

#include "basic/dialect.h"
#include "basic/tokenizer.h"
#include "basic/ubasic.h"

inline namespace UBASIC_BUILD {

// Nesting bound of parentheses and of blocks being run, together. One level
// of the recursion (factor, expr, term; or statement, for, the block loop)
// takes about 112 bytes of stack on the M4K at -Os and at -O0 alike
// (-fstack-usage), so 32 levels stay under 4 KB of the chip's 32 KB of RAM;
// no sensible program comes near it. A deeper text is an error.
constexpr int kMaxNesting = 32;
// A skipped block is only counted; its brace depth is held in a signed 8-bit
// counter, so it may nest 127 levels. A deeper one is a syntax error.
constexpr int kMaxSkipDepth = 127;

// Errors: the first one of a run is recorded with the tokenizer's position;
// every statement, loop and skip then returns at its next check, so the
// interpreter unwinds through its own calls and the run is finished. Nothing
// with a side effect (a store, a print, a pin, a wait) runs after it.
extern UbasicError run_error;
inline bool failed() { return run_error.fault != UbasicFault::kNone; }
void fail(UbasicFault fault, int expected = kExpectNothing);
inline void syntax_error(int expected = kExpectNothing) { fail(UbasicFault::kSyntax, expected); }

void accept(int token);
int expr();
int relation();
void statement();

// False (and an error) when one more level would be too deep; a level is
// left only after a successful enter.
bool enter_level();
void leave_level();
void reset_run();  // a new run starts at the top level, without an error

// From the current token, steps until the `}` that closes `depth` open
// braces is current, or the end of the text.
void skip_block(int depth);
// Reads `for v = expr to expr` and gives the variable index and the limit.
void for_head(int* var, int* limit);
// The passes of a loop end at the limit, even the largest int: true when the
// pass just run was not the last one. Adds one to the variable either way.
bool for_step(int var, int limit);
// delay's time in milliseconds as the wait uses it: a negative time is none.
unsigned delay_time(int n);

}  // inline namespace UBASIC_BUILD
