#include "basic/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/work.h"

inline namespace UBASIC_BUILD {
namespace {

namespace dialect = basic_dialect;

const char* ptr = "";      // first character of the current token
const char* nextptr = "";  // where the next token is looked for
int current_token = TOKENIZER_ENDOFINPUT;

struct keyword_token {
  const char* keyword;
  int token;
};

// Search order matters only in that the first match wins; no keyword is a
// prefix of an earlier one.
constexpr keyword_token keywords[] = {
    {"print", TOKENIZER_PRINT},
    {"if", TOKENIZER_IF},
    {"else", TOKENIZER_ELSE},
    {"for", TOKENIZER_FOR},
    {"to", TOKENIZER_TO},
    {"return", TOKENIZER_RETURN},
    {"end", TOKENIZER_END},
    {"peek", TOKENIZER_PEEK},
    {"poke", TOKENIZER_POKE},
    {"delay", TOKENIZER_DELAY},
    {"while", TOKENIZER_WHILE},
    dialect::kEarlyBuild ? keyword_token{"#", TOKENIZER_REM} : keyword_token{"outputA", TOKENIZER_OUTPUTA},
    {nullptr, TOKENIZER_ERROR},
};
constexpr std::size_t kKeywordCount = sizeof keywords / sizeof keywords[0] - 1;

// For every 7-bit character, the keywords that begin with it: bit i stands for
// keywords[i]. A word is compared only with those, still in table order, so
// most words (every variable) cost one look-up.
// (A plain array: the chip's C++ headers have no <array>.)
using KeywordSet = std::uint16_t;
static_assert(kKeywordCount <= 16, "one bit per keyword");
struct KeywordIndex {
  KeywordSet by_first_char[128];
};
constexpr KeywordIndex kKeywordIndex = [] {
  KeywordIndex index{};
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    index.by_first_char[static_cast<unsigned char>(keywords[i].keyword[0])] |= static_cast<KeywordSet>(1u << i);
  }
  return index;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\r' || c == '\t' || c == '\n'; }

int singlechar() {
  switch (*ptr) {
    case ';': return TOKENIZER_CR;
    case ',': return TOKENIZER_COMMA;
    case '#': return dialect::kRemIsKeyword ? 0 : TOKENIZER_REM;
    case '+': return TOKENIZER_PLUS;
    case '-': return TOKENIZER_MINUS;
    case '&': return TOKENIZER_AND;
    case '|': return TOKENIZER_OR;
    case '*': return TOKENIZER_ASTR;
    case '/': return TOKENIZER_SLASH;
    case '%': return TOKENIZER_MOD;
    case '(': return TOKENIZER_LEFTPAREN;
    case ')': return TOKENIZER_RIGHTPAREN;
    case '{': return TOKENIZER_LEFTBRACK;
    case '}': return TOKENIZER_RIGHTBRACK;
    case '<': return TOKENIZER_LT;
    case '>': return TOKENIZER_GT;
    case '=': return TOKENIZER_EQ;
    default: return 0;
  }
}

// A literal of at most kMaxNumberLength characters starting at ptr; `first`
// is 1 when a leading '-' counts as its first character.
BOARD_HINTED_OUT_OF_LINE int number(int first) {
  int length = first;
  while (length < dialect::kMaxNumberLength && is_digit(ptr[length])) ++length;
  if (is_digit(ptr[length])) {
    board::work(board::Work::kLiteralDigit, static_cast<std::uint32_t>(length));
    return TOKENIZER_ERROR;
  }
  nextptr = ptr + length;
  board::work(board::Work::kLiteralDigit, static_cast<std::uint32_t>(length));
  return TOKENIZER_NUMBER;
}

const char* closing_quote(const char* open) { return std::strchr(open + 1, '\''); }

// The text at p begins with `word` (the character after it is not looked
// at): the end of the word in the text, else null. `compared` counts the
// letters looked at, the one that differs included.
const char* after_word(const char* p, const char* word, std::uint32_t* compared) {
  const char* start = p;
  while (*word != '\0' && *p == *word) ++p, ++word;
  *compared += static_cast<std::uint32_t>(p - start) + (*word != '\0');
  return *word == '\0' ? p : nullptr;
}

// The first keyword of the table that the text at ptr begins with: its token,
// with nextptr just past it; 0 when there is none.
int keyword() {
  auto first = static_cast<unsigned char>(*ptr);
  KeywordSet candidates = first < sizeof kKeywordIndex.by_first_char / sizeof(KeywordSet)
                              ? kKeywordIndex.by_first_char[first]
                              : 0;
  // The work: the letters compared and the places of the table stepped over.
  std::uint32_t compared = 0;
  for (std::size_t i = 0; candidates != 0; ++i, candidates >>= 1, ++compared) {
    if ((candidates & 1) == 0) continue;
    if (const char* end = after_word(ptr, keywords[i].keyword, &compared)) {
      nextptr = end;
      board::work(board::Work::kNameLetter, compared);
      return keywords[i].token;
    }
  }
  board::work(board::Work::kNameLetter, compared);
  return 0;
}

int get_next_token() {
  if (*ptr == '\0') return TOKENIZER_ENDOFINPUT;
  if (is_digit(*ptr)) return number(0);
  if (dialect::kNegativeLiterals && *ptr == '-' && is_digit(ptr[1])) return number(1);
  if (int kind = singlechar()) {
    nextptr = ptr + 1;
    return kind;
  }
  if (*ptr == '\'') {
    // A literal without its closing quote ends at the end of the text and
    // reads as an error.
    const char* close = closing_quote(ptr);
    if (!close) return TOKENIZER_ERROR;
    nextptr = close + 1;
    board::work(board::Work::kStringChar, static_cast<std::uint32_t>(close - ptr));
    return TOKENIZER_STRING;
  }
  if (int kind = keyword()) return kind;
  if (*ptr >= 'a' && *ptr <= 'z') {
    nextptr = ptr + 1;
    return TOKENIZER_VARIABLE;
  }
  return TOKENIZER_ERROR;
}

// The hints come last in the tokenizer's functions, where nothing is read
// after them: the host's countdown then costs no reload of the text's place.
// Reading a token is the exception: its hint comes first and each space is
// charged as it is skipped, constants all, so that the countdown stays in a
// register through the skip and the character the skip stopped at is not read
// again (the token's cycles worked out of a count of spaces cost the host 65
// instructions more a counting-loop pass, a hint after the token 15 more).
void read_token_at_ptr() {
  board::work(board::Work::kToken);
  while (is_space(*ptr)) {
    ++ptr;
    board::work(board::Work::kSpace);
  }
  current_token = get_next_token();
}

}  // namespace

void tokenizer_init(const char* program) {
  ptr = nextptr = program;
  read_token_at_ptr();
}

void tokenizer_next() {
  if (tokenizer_finished()) return;
  ptr = nextptr;
  read_token_at_ptr();
}

int tokenizer_token() { return current_token; }

int tokenizer_num() {
  const char* p = ptr;
  bool negative = *p == '-';
  if (negative) ++p;
  int value = 0;  // at most 7 characters: always fits
  const char* digits = p;
  while (is_digit(*p)) value = value * 10 + (*p++ - '0');
  board::work(board::Work::kLiteralDigit, static_cast<std::uint32_t>(p - digits));
  return negative ? -value : value;
}

void tokenizer_string(char* dest, int len) {
  if (current_token != TOKENIZER_STRING || len <= 0) return;
  const char* close = closing_quote(ptr);
  int length = static_cast<int>(close - ptr - 1);
  board::work(board::Work::kStringChar, static_cast<std::uint32_t>(length));
  if (length > len - 1) length = len - 1;
  std::memcpy(dest, ptr + 1, static_cast<std::size_t>(length));
  dest[length] = '\0';
}

int tokenizer_variable_num() { return *ptr - 'a'; }

int tokenizer_finished() { return *ptr == '\0' || current_token == TOKENIZER_ENDOFINPUT; }

const char* tokenizer_ptr() { return ptr; }

void tokenizer_ptr_set(const char* p) {
  // nextptr follows, so that an error token read here stays where it is.
  ptr = nextptr = p;
  current_token = get_next_token();
  board::work(board::Work::kToken);
}

void tokenizer_error_print() {}

void tokenizer_skip_unreadable() {
  if (current_token != TOKENIZER_ERROR) return;
  nextptr = ptr + 1;
  tokenizer_next();
}

void tokenizer_skip_past_semicolon() {
  const char* semicolon = std::strchr(ptr, ';');
  board::work(board::Work::kSkippedChar,
              static_cast<std::uint32_t>(semicolon ? semicolon - ptr : static_cast<std::ptrdiff_t>(std::strlen(ptr))));
  if (!semicolon) {
    ptr = nextptr = ptr + std::strlen(ptr);
    current_token = TOKENIZER_ENDOFINPUT;
    return;
  }
  ptr = nextptr = semicolon + 1;
  read_token_at_ptr();
}

}  // inline namespace UBASIC_BUILD
