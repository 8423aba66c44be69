// The two builds of the interpreter come from one source. Everything that
// differs between the console's interpreter and the earlier build is chosen
// here, at build time, by UBASIC_EARLY (set by the ubasic_early library):
// the four tokenizer differences, the statement differences, and the name
// of the inline namespace that keeps the two builds' symbols apart so that a
// host tool can link both.
#pragma once

#if defined(UBASIC_EARLY)
#define UBASIC_BUILD ubasic_early
#else
#define UBASIC_BUILD ubasic_current
#endif

namespace basic_dialect {

#if defined(UBASIC_EARLY)
constexpr bool kEarlyBuild = true;
constexpr bool kNegativeLiterals = false;  // '-' is always TOKENIZER_MINUS
constexpr int kMaxNumberLength = 5;        // 0..99999
constexpr bool kRemIsKeyword = true;       // '#' comes from the keyword table
constexpr bool kHasOutputA = false;        // no keyword, no statement
constexpr int kPokeBytes = 1;              // poke stores the low 8 bits
constexpr bool kCommentByTokens = true;    // a comment is read token by token
constexpr bool kDelayWaits = false;        // only a top-level delay waits (basic/pt_basic.cpp)
#else
constexpr bool kEarlyBuild = false;
constexpr bool kNegativeLiterals = true;   // '-' directly before a digit starts a number
constexpr int kMaxNumberLength = 7;        // the '-' counts: -999999..9999999
constexpr bool kRemIsKeyword = false;      // '#' is a single-character token
constexpr bool kHasOutputA = true;
constexpr int kPokeBytes = 2;              // poke stores the low 16 bits as a halfword
constexpr bool kCommentByTokens = false;   // a comment is skipped character by character
constexpr bool kDelayWaits = true;         // delay busy-waits wherever it stands
#endif

}  // namespace basic_dialect

// A fuzzing build (the fuzz target's own build only) lets the harness bound
// the work of one input: the interpreter calls this once per statement and
// once per spin of a delay, the only places where it can run without end.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
void ubasic_fuzz_budget();
#define UBASIC_FUZZ_BUDGET() ubasic_fuzz_budget()
#else
#define UBASIC_FUZZ_BUDGET() ((void)0)
#endif
