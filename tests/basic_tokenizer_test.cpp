// The lexical rules of the dialect. Built twice, once against each
// interpreter build (basic_tokenizer_test, basic_tokenizer_early_test); the
// rows say which build they hold for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/tokenizer.h"

namespace {

using basic_dialect::kEarlyBuild;

// The builds a row holds for; a rule that differs between them stands as two rows, even over the
// same text, as a-1 does.
enum class In { kBoth, kCurrent, kEarly };

// For a one-build row the two sides must agree: in the early build kCurrent gives false == true
// and is skipped, kEarly gives true == true and runs.
bool holds(In in) { return in == In::kBoth || (in == In::kEarly) == kEarlyBuild; }

// A token as read: its kind, and its value for numbers.
struct Tok {
  int kind;
  int value = 0;
  // Only a number's value takes part, so a row can name any other token by its kind alone.
  bool operator==(const Tok& o) const { return kind == o.kind && (kind != TOKENIZER_NUMBER || value == o.value); }
};
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << t.kind << (t.kind == TOKENIZER_NUMBER ? "(" + std::to_string(t.value) + ")" : "");
}

// Reads tokens up to the end of the text, or `limit` of them.
std::vector<Tok> tokens(const char* text, int limit = 12) {
  std::vector<Tok> out;
  tokenizer_init(text);
  // The limit ends the loop on text the tokenizer cannot read, because tokenizer_next() stays on
  // an error token and the end of input is not reached. A stream longer than the limit comes back
  // without its END and so fails to match.
  for (int i = 0; i < limit; ++i) {
    int kind = tokenizer_token();
    out.push_back({kind, kind == TOKENIZER_NUMBER ? tokenizer_num() : 0});
    if (kind == TOKENIZER_ENDOFINPUT) break;
    tokenizer_next();
  }
  return out;
}

constexpr int V = TOKENIZER_VARIABLE, N = TOKENIZER_NUMBER, E = TOKENIZER_ERROR, END = TOKENIZER_ENDOFINPUT;

// One text and the tokens it must give. A row that ends in errors sets limit to the number of
// tokens it expects, since the default would go on collecting the same error.
struct Row {
  const char* id;
  In in;
  const char* text;
  std::vector<Tok> expected;
  int limit = 12;
};

// In the current build a minus straight before a digit belongs to the literal, so a-1 is two
// tokens with no operator between, and the sign uses one of seven places: -123456 is read,
// -1234567 is not. The early build stops at five digits. Keywords need no word boundary, so fork
// is the keyword for and the variable k. A capital outside a keyword is an error, which is why
// outputA breaks at its A in the early build.
const std::vector<Row> kRows = {
    {"empty", In::kBoth, "", {{END}}},
    {"white-space-only", In::kBoth, " \t\r\n", {{END}}},
    {"assignment", In::kBoth, "k=k+1 ;",
     {{V}, {TOKENIZER_EQ}, {V}, {TOKENIZER_PLUS}, {N, 1}, {TOKENIZER_CR}, {END}}},
    {"negative-literal", In::kCurrent, "a-1", {{V}, {N, -1}, {END}}},
    {"minus-then-literal", In::kBoth, "a - 1", {{V}, {TOKENIZER_MINUS}, {N, 1}, {END}}},
    {"double-minus", In::kCurrent, "--1", {{TOKENIZER_MINUS}, {N, -1}, {END}}},
    {"no-negative-literal", In::kEarly, "a-1", {{V}, {TOKENIZER_MINUS}, {N, 1}, {END}}},
    {"seven-digits", In::kCurrent, "1234567", {{N, 1234567}, {END}}},
    {"eight-digits-stick", In::kCurrent, "12345678", {{E}, {E}, {E}}, 3},
    {"negative-six-digits", In::kCurrent, "-123456", {{N, -123456}, {END}}},
    {"negative-seven-digits", In::kCurrent, "-1234567", {{E}, {E}}, 2},
    {"five-digits", In::kEarly, "99999", {{N, 99999}, {END}}},
    {"six-digits", In::kEarly, "123456", {{E}, {E}}, 2},
    {"keywords-without-spaces", In::kBoth, "for j=1to40{",
     {{TOKENIZER_FOR}, {V}, {TOKENIZER_EQ}, {N, 1}, {TOKENIZER_TO}, {N, 40}, {TOKENIZER_LEFTBRACK}, {END}}},
    {"keyword-prefix", In::kBoth, "printx fork",
     {{TOKENIZER_PRINT}, {V}, {TOKENIZER_FOR}, {V}, {END}}},
    {"uppercase", In::kBoth, "Print", {{E}, {E}}, 2},
    {"double-quote", In::kBoth, "\"", {{E}}, 1},
    {"non-ascii", In::kBoth, "\xc3\xa9", {{E}}, 1},
    {"outputA", In::kCurrent, "outputA outputa", {{TOKENIZER_OUTPUTA}, {V}, {V}, {V}, {V}, {V}, {V}, {V}, {END}}},
    {"outputA-is-letters", In::kEarly, "outputA", {{V}, {V}, {V}, {V}, {V}, {V}, {E}}, 7},
    {"less-equal", In::kBoth, "<=", {{TOKENIZER_LT}, {TOKENIZER_EQ}, {END}}},
    {"hash", In::kBoth, "#", {{TOKENIZER_REM}, {END}}},
    {"string-holds-anything", In::kBoth, "'a;b{\"\n' ;", {{TOKENIZER_STRING}, {TOKENIZER_CR}, {END}}},
    {"unterminated-string", In::kBoth, "'abc ;", {{E}, {E}}, 2},
    {"operators", In::kBoth, ",&|*/%()}>",
     {{TOKENIZER_COMMA}, {TOKENIZER_AND}, {TOKENIZER_OR}, {TOKENIZER_ASTR}, {TOKENIZER_SLASH},
      {TOKENIZER_MOD}, {TOKENIZER_LEFTPAREN}, {TOKENIZER_RIGHTPAREN}, {TOKENIZER_RIGHTBRACK},
      {TOKENIZER_GT}, {END}}},
    {"keywords", In::kBoth, "if else return end peek poke delay while",
     {{TOKENIZER_IF}, {TOKENIZER_ELSE}, {TOKENIZER_RETURN}, {TOKENIZER_END}, {TOKENIZER_PEEK},
      {TOKENIZER_POKE}, {TOKENIZER_DELAY}, {TOKENIZER_WHILE}, {END}}},
};

TEST(BasicTokenizer, TokenStreams) {
  for (const Row& row : kRows) {
    if (!holds(row.in)) continue;
    EXPECT_EQ(tokens(row.text, row.limit), row.expected) << row.id;
  }
}

TEST(BasicTokenizer, StringsAreCopiedCutToTheBuffer) {
  char dest[40] = "unchanged";
  tokenizer_init("x");
  tokenizer_string(dest, sizeof dest);
  EXPECT_STREQ(dest, "unchanged");  // not a string token

  tokenizer_init("'a;b{'");
  tokenizer_string(dest, sizeof dest);
  EXPECT_STREQ(dest, "a;b{");
  // An empty string must still write its terminator, or the text of the call before would remain.
  tokenizer_init("''");
  tokenizer_string(dest, sizeof dest);
  EXPECT_STREQ(dest, "");

  // Fifty characters into a buffer of 40: 39 are kept and the last byte is the terminator.
  std::string fifty(50, 'x');
  std::string text = "'" + fifty + "'";
  tokenizer_init(text.c_str());
  tokenizer_string(dest, sizeof dest);
  EXPECT_EQ(std::string(dest), fifty.substr(0, 39));
}

TEST(BasicTokenizer, EndIsStickyUntilANewStart) {
  const char* text = "x ;";
  tokenizer_init(text);
  tokenizer_next();
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  EXPECT_EQ(tokenizer_finished(), 1);
  // A further step at the end must leave the position alone, or reading would run on past the
  // text's terminator.
  const char* at_end = tokenizer_ptr();
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  EXPECT_EQ(tokenizer_ptr(), at_end);

  tokenizer_init(text);
  EXPECT_EQ(tokenizer_token(), TOKENIZER_VARIABLE);
  EXPECT_EQ(tokenizer_variable_num(), 'x' - 'a');
  EXPECT_EQ(tokenizer_finished(), 0);
}

TEST(BasicTokenizer, SavedPositionGivesTheSameTokenBack) {
  const char* text = "while n < 3 {  n = n + 1 ; } ;";
  tokenizer_init(text);
  while (tokenizer_token() != TOKENIZER_LEFTBRACK) tokenizer_next();
  const char* brace = tokenizer_ptr();
  EXPECT_EQ(*brace, '{');  // the position is the token's first character, never white space
  tokenizer_next();
  tokenizer_next();
  // Setting the position makes the token there current at once, with no tokenizer_next() needed.
  tokenizer_ptr_set(brace);
  EXPECT_EQ(tokenizer_token(), TOKENIZER_LEFTBRACK);
  tokenizer_next();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_VARIABLE);
  EXPECT_EQ(tokenizer_variable_num(), 'n' - 'a');
}

TEST(BasicTokenizer, SkipHelpersAlwaysMove) {
  // Q starts no token and tokenizer_next() would stay on it; the skip steps over it to x.
  tokenizer_init("Q x");
  ASSERT_EQ(tokenizer_token(), TOKENIZER_ERROR);
  tokenizer_skip_unreadable();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_VARIABLE);

  // The search goes by characters, not tokens: the semicolon inside the quotes counts, so the
  // position lands on b.
  tokenizer_init("note 'a;b' ; print");
  tokenizer_skip_past_semicolon();
  EXPECT_EQ(*tokenizer_ptr(), 'b');

  tokenizer_init("no semicolon here");
  tokenizer_skip_past_semicolon();
  EXPECT_EQ(tokenizer_token(), TOKENIZER_ENDOFINPUT);
  EXPECT_EQ(tokenizer_finished(), 1);
}

}  // namespace
