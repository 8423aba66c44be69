// Expressions by recursive descent straight from the token stream, and the
// 26 variables. All arithmetic is on 32-bit two's complement and wraps.
#include <climits>
#include <cstdint>

#include "basic/tokenizer.h"
#include "basic/ubasic.h"
#include "basic/ubasic_internal.h"
#include "board/work.h"

static_assert(sizeof(int) == 4, "BASIC values are 32-bit ints");

inline namespace UBASIC_BUILD {

int variables[26];
UbasicError run_error = {UbasicFault::kNone, nullptr, kExpectNothing, TOKENIZER_ENDOFINPUT};

namespace {

int nesting = 0;

// Wrapping arithmetic: the operation is done on unsigned 32 bits and the
// pattern read back as signed, so overflow is never undefined.
int from_bits(std::uint32_t bits) { return static_cast<int>(bits); }
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

int add(int a, int b) { return from_bits(bits(a) + bits(b)); }
int subtract(int a, int b) { return from_bits(bits(a) - bits(b)); }
int multiply(int a, int b) { return from_bits(bits(a) * bits(b)); }

// An error of the operator at `op`, rather than of the token now current.
int fail_at(UbasicFault fault, const char* op) {
  if (!failed()) {
    fail(fault);
    run_error.position = op;
  }
  return 0;
}

// Division by zero, and INT_MIN / -1 whose quotient does not fit, stop the
// run. The remainder of INT_MIN by -1 is 0, as it is for every other dividend.
int divide(int a, int b, const char* op) {
  if (b == 0) return fail_at(UbasicFault::kDivisionByZero, op);
  if (a == INT_MIN && b == -1) return fail_at(UbasicFault::kDivisionOverflow, op);
  return a / b;
}
int remainder(int a, int b, const char* op) {
  if (b == 0) return fail_at(UbasicFault::kDivisionByZero, op);
  return b == -1 ? 0 : a % b;
}

int varfactor() {
  if (tokenizer_token() != TOKENIZER_VARIABLE) {
    syntax_error(kExpectOperand);
    return 0;
  }
  int value = ubasic_get_variable(tokenizer_variable_num());
  tokenizer_next();
  return value;
}

// factor := number | "(" expr ")" | variable
int factor() {
  board::work(board::Work::kOperand);
  switch (tokenizer_token()) {
    case TOKENIZER_NUMBER: {
      int value = tokenizer_num();
      accept(TOKENIZER_NUMBER);
      return value;
    }
    case TOKENIZER_LEFTPAREN: {
      accept(TOKENIZER_LEFTPAREN);
      if (!enter_level()) return 0;
      int value = expr();
      leave_level();
      accept(TOKENIZER_RIGHTPAREN);
      return value;
    }
    default:
      return varfactor();
  }
}

// term := factor { ("*" | "/" | "%") factor }
int term() {
  int value = factor();
  for (;;) {
    int op = tokenizer_token();
    if (failed() || (op != TOKENIZER_ASTR && op != TOKENIZER_SLASH && op != TOKENIZER_MOD)) return value;
    const char* at = tokenizer_ptr();
    tokenizer_next();
    int right = factor();
    if (failed()) return value;
    if (op == TOKENIZER_ASTR) value = multiply(value, right);
    else if (op == TOKENIZER_SLASH) value = divide(value, right, at);
    else value = remainder(value, right, at);
  }
}

}  // namespace

void fail(UbasicFault fault, int expected) {
  if (failed()) return;  // the first error is the one to report
  tokenizer_error_print();
  run_error = {fault, tokenizer_ptr(), expected, tokenizer_token()};
}

void accept(int token) {
  if (tokenizer_token() != token) {
    syntax_error(token);
    return;
  }
  tokenizer_next();
}

bool enter_level() {
  if (nesting >= kMaxNesting) {
    fail(UbasicFault::kTooDeep);
    return false;
  }
  ++nesting;
  return true;
}
void leave_level() { --nesting; }

// expr := term { ("+" | "-" | "&" | "|") term }
int expr() {
  board::work(board::Work::kExpression);
  int value = term();
  for (;;) {
    int op = tokenizer_token();
    if (failed() || (op != TOKENIZER_PLUS && op != TOKENIZER_MINUS && op != TOKENIZER_AND && op != TOKENIZER_OR)) {
      return value;
    }
    tokenizer_next();
    int right = term();
    if (op == TOKENIZER_PLUS) value = add(value, right);
    else if (op == TOKENIZER_MINUS) value = subtract(value, right);
    else if (op == TOKENIZER_AND) value &= right;
    else value |= right;
  }
}

// relation := expr { ("<" | ">" | "=") expr }
int relation() {
  int value = expr();
  for (;;) {
    int op = tokenizer_token();
    if (failed() || (op != TOKENIZER_LT && op != TOKENIZER_GT && op != TOKENIZER_EQ)) return value;
    tokenizer_next();
    int right = expr();
    if (op == TOKENIZER_LT) value = value < right;
    else if (op == TOKENIZER_GT) value = value > right;
    else value = value == right;
  }
}

bool for_step(int var, int limit) {
  board::work(board::Work::kForPass);
  int value = ubasic_get_variable(var);
  ubasic_set_variable(var, add(value, 1));
  return value < limit;  // value + 1 <= limit, without the overflow at INT_MAX
}

void reset_run() {
  nesting = 0;
  run_error = {UbasicFault::kNone, nullptr, kExpectNothing, TOKENIZER_ENDOFINPUT};
}

const UbasicError& ubasic_error() { return run_error; }

int ubasic_get_variable(int varnum) {
  return varnum >= 0 && varnum < 26 ? variables[varnum] : 0;
}

void ubasic_set_variable(int varnum, int value) {
  if (varnum >= 0 && varnum < 26) variables[varnum] = value;
}

}  // inline namespace UBASIC_BUILD
