// The run's error as the user reads it: what went wrong, the line and column
// in the text (both from 1; CR, LF and CR LF each end a line, as a download
// from a terminal or a file from the host may have either), and which token
// would have fitted there.
#include <cstdio>

#include "basic/tokenizer.h"
#include "basic/ubasic.h"
#include "basic/ubasic_internal.h"

inline namespace UBASIC_BUILD {
namespace {

namespace dialect = basic_dialect;

// By token kind, as the message names it.
constexpr const char* kTokenNames[] = {
    "an unreadable character", "the end of the text", "a number", "a string", "a variable", "'let'",
    "'print'", "'if'", "'else'", "'for'", "'to'", "'return'", "'end'", "','", "';'", "'+'", "'-'",
    "'&'", "'|'", "'*'", "'/'", "'%'", "'('", "')'", "'{'", "'}'", "'<'", "'>'", "'='", "';'",
    "'peek'", "'poke'", "'delay'", "'while'", "'#'", "'outputA'",
};
static_assert(sizeof kTokenNames / sizeof kTokenNames[0] == TOKENIZER_OUTPUTA + 1, "a name per token kind");

const char* fault_name(UbasicFault fault) {
  switch (fault) {
    case UbasicFault::kSyntax: return "syntax error";
    case UbasicFault::kDivisionByZero: return "division by zero";
    case UbasicFault::kDivisionOverflow: return "division overflow (-2147483648 / -1)";
    case UbasicFault::kTooDeep: return "nesting too deep";
    case UbasicFault::kNone: break;
  }
  return "";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Place {
  int line, column;
};

Place place_of(const char* text, const char* position) {
  Place place{1, 1};
  for (const char* p = text; p && p < position && *p; ++p) {
    if (*p == '\r' || (*p == '\n' && (p == text || p[-1] != '\r'))) {
      ++place.line;
      place.column = 1;
    } else if (*p != '\n') {
      ++place.column;
    }
  }
  return place;
}

// What the text at the error says that no token could be read there.
void describe_unreadable(const char* at, char* out, int size) {
  char c = at ? *at : '\0';
  if (is_digit(c) || (c == '-' && is_digit(at[1]))) {
    std::snprintf(out, size, ": number too long (at most %d characters)", dialect::kMaxNumberLength);
  } else if (c == '\'') {
    std::snprintf(out, size, ": a string without its closing quote");
  } else if (c >= 'A' && c <= 'Z') {
    std::snprintf(out, size, ": '%c' (keywords and variables are lower case)", c);
  } else if (c > ' ' && c < 0x7F) {
    std::snprintf(out, size, ": '%c' is not part of the language", c);
  } else {
    std::snprintf(out, size, ": character 0x%02X is not part of the language", static_cast<unsigned char>(c));
  }
}

void describe_expected(const UbasicError& e, char* out, int size) {
  const char* what = nullptr;
  if (e.expected == kExpectStatement) what = "a statement";
  else if (e.expected == kExpectOperand) what = "a number, a variable or '('";
  else if (e.expected >= 0 && e.expected <= TOKENIZER_OUTPUTA) what = kTokenNames[e.expected];
  if (!what) {
    out[0] = '\0';
    return;
  }
  // `k=k-1`: the '-1' is a negative number, not a subtraction.
  bool glued_minus = e.found == TOKENIZER_NUMBER && e.position && *e.position == '-';
  std::snprintf(out, size, ": expected %s, found %s%s", what, kTokenNames[e.found],
                glued_minus ? " (a '-' right before a digit starts a negative number)" : "");
}

}  // namespace

void ubasic_error_message(const char* program, char* out, int size) {
  if (size <= 0) return;
  const UbasicError& e = run_error;
  out[0] = '\0';
  if (e.fault == UbasicFault::kNone) return;
  char detail[96] = "";
  if (e.fault == UbasicFault::kSyntax) {
    if (e.found == TOKENIZER_ERROR) describe_unreadable(e.position, detail, sizeof detail);
    else describe_expected(e, detail, sizeof detail);
  }
  Place place = place_of(program, e.position);
  std::snprintf(out, size, "%s at line %d, column %d%s", fault_name(e.fault), place.line, place.column, detail);
}

}  // inline namespace UBASIC_BUILD
