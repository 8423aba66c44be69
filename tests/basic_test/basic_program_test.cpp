// BASIC programs run to their end on the simulated board, in both builds:
// the grammar and its consequences, every statement, the skips, `end`, the
// mended faults, and what the programs do to raw memory and port A.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/builds.h"
#include "board/sfr.h"
#include "kernel/pt.h"
#include "sim/board.h"
#include "tests/basic_capture.h"
#include "tools/basic_run/basic_host.h"

namespace {

// Most tests here hand a table of Case rows to check_cases, which runs each program in the builds
// its In value admits and compares printed text and exit status. Tests that look at error texts,
// the millisecond tick, raw memory or port registers call run themselves and inspect the result or
// the board afterwards. The BASIC variables belong to the two global builds, not to the fixture,
// so they outlive a run and a test; SetUp zeroes them before each test and check_cases again
// before each run. A row that holds for one build only is marked kCurrent or kEarly, usually with
// a partner row for the other.
enum class In { kBoth, kCurrent, kEarly };

using basic_test::Outcome;
using basic_test::run;

class BasicProgram : public ::testing::Test {
 protected:
  // The board member is constructed before this runs, so the tick starts on an existing board.
  // Without the zeroing, a test would see the variables left by the one before it.
  void SetUp() override {
    basic_host::start_millisecond_tick();
    for (const UbasicBuild* b : {&ubasic_build_current, &ubasic_build_early}) {
      for (int v = 0; v < 26; ++v) b->set_variable(v, 0);
    }
  }
  sim::Board board;
};

// An id need not be unique: where the builds differ, two rows share it, one for each. The output
// is compared whole, newlines included, and holds what was printed before an error too; rows that
// expect an error set status to 1.
struct Case {
  const char* id;
  In in;
  std::string program;
  std::string output;
  int status = 0;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// `print` of 1 inside n parentheses; n nested `if 1 { ... }` around a print.
std::string parens(int n) { return "x = " + repeat("(", n) + "1" + repeat(")", n) + " ; print x ;"; }
// The opening and closing parts are repeated equally often, so the text is balanced at any depth
// and only the nesting limit can make it fail.
std::string ifs(int n) { return repeat("if 1 { ", n) + "print 'in' ; " + repeat("} ; ", n); }
// A skipped then-block with n braces nested inside it.
std::string skipped(int n) {
  // The brace of `if 0 {` counts as one level itself, so skipped(126) is 127 deep and still
  // passes, while skipped(127) is 128 deep and fails.
  return "if 0 { x = 1 ; " + repeat("{ ", n) + repeat("} ", n) + "} ; print 'c' ;";
}
// 2147483647 and -2147483648 without literals longer than 5 characters.
const std::string kMax = "m = 32767 * 65536 + 65535 ; ";
// 32767 * 65536 is 2147418112; taking it and then 65536 from 0 gives -2147483648 without passing
// the limit. It begins with `0 -` because the earlier build has no negative literals. Like kMax,
// it leaves its value in m for the program text appended to it.
const std::string kMin = "m = 0 - 32767 * 65536 - 65536 ; ";

// The checks are EXPECTs, so a failing row does not hide the later ones; the id and the build's
// name in the message tell which run failed.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const UbasicBuild* build : {&ubasic_build_current, &ubasic_build_early}) {
      bool early = build == &ubasic_build_early;
      if ((c.in == In::kCurrent && early) || (c.in == In::kEarly && !early)) continue;
      // Rows count on variables starting at 0. In Loops, for-block-sets-var leaves n at 1; without
      // this, for-to-int-max would then print 4 for its three passes.
      for (int v = 0; v < 26; ++v) build->set_variable(v, 0);
      Outcome o = run(*build, c.program);
      EXPECT_EQ(o.output, c.output) << c.id << " (" << build->name << ")";
      EXPECT_EQ(o.status, c.status) << c.id << " (" << build->name << ")";
    }
  }
}

// `&` and `|` share a level with `+` and `-`: 6 & 3 + 1 is (6 & 3) + 1 = 3. Relations chain from
// the left on 0 or 1: 3 > 2 > 1 becomes 1 > 1, which is false. The current build reads `-1` in
// `k-1` as a literal, so no operator is left and the statement fails; `a-a` works in both, as no
// digit follows the minus.
TEST_F(BasicProgram, Expressions) {
  // Results wrap at 32 bits, so 65536 * 65536 gives 0. The smallest integer modulo -1 gives 0, but
  // divided by -1 it is an error, as the quotient does not fit.
  check_cases({
      {"precedence", In::kBoth, "x = (2+3)*4 ; print 2+3*4, x ;", "14 20\n"},
      {"left-assoc", In::kBoth, "print 7 - 2 - 1, 8 / 2 / 2 ;", "4 2\n"},
      {"truncating-div", In::kCurrent, "print -7 / 2, -7 % 2, 7 % -2 ;", "-3 -1 1\n"},
      {"truncating-div", In::kEarly, "a = 0 - 7 ; b = 0 - 2 ; print a / 2, a % 2, 7 % b ;", "-3 -1 1\n"},
      {"and-or-level", In::kBoth, "print 6 & 3 + 1, 1 | 2 * 2 ;", "3 5\n"},
      {"wrap-mul", In::kBoth, "b = 65536 ; print b * b ;", "0\n"},
      {"wrap-add", In::kBoth, kMax + "print m + 1 ;", "-2147483648\n"},
      {"wrap-sub", In::kBoth, kMin + "print m - 1 ;", "2147483647\n"},
      {"min-mod-minus-one", In::kBoth, kMin + "print m % (0 - 1) ;", "0\n"},
      {"relations", In::kBoth,
       "if 3 > 2 { print 'a' ; } ; if 2 > 3 { print 'b' ; } ; if 3 = 3 { print 'c' ; } ;", "a\nc\n"},
      {"chain", In::kBoth, "if 1 < 2 < 3 { print 'y' ; } ; if 3 > 2 > 1 { print 'n' ; } ;", "y\n"},
      {"negated-equal", In::kBoth, "if 1 = 2 = 0 { print 'ne' ; } ;", "ne\n"},
      {"subtract-variable", In::kBoth, "a = 5 ; print 0 - a, a-a ;", "-5 0\n"},
      {"k-minus-1-glued", In::kCurrent, "k=k-1 ;", "", 1},
      {"k-minus-1-glued", In::kEarly, "k=k-1 ; print k ;", "-1\n"},
      {"negative-literal", In::kCurrent, "x = -5 ; print x ;", "-5\n"},
      {"negative-literal", In::kEarly, "x = -5 ;", "", 1},
      {"unary-minus", In::kBoth, "x = -a ;", "", 1},
      {"unary-plus", In::kBoth, "x = +5 ;", "", 1},
      {"paren-relation", In::kBoth, "if (a < 5) { print 'x' ; } ;", "", 1},
      {"div-zero", In::kBoth, "print 'a' ; print 1 / 0 ;", "a\n", 1},
      {"mod-zero", In::kBoth, "x = 1 % 0 ;", "", 1},
      {"min-div-minus-one", In::kBoth, kMin + "x = m / (0 - 1) ;", "", 1},
      {"long-literal", In::kCurrent, "print 1234567 ; print 12345678 ;", "1234567\n\n", 1},
      {"long-literal", In::kEarly, "print 99999 ; print 123456 ;", "99999\n\n", 1},
      {"parens-32-deep", In::kBoth, parens(32), "1\n"},
      {"parens-33-deep", In::kBoth, parens(33), "", 1},
  });
}

// A comma prints one space, while items side by side print with nothing between them. A list that
// meets something it cannot take as an item still ends its line before the error, hence the lone
// newline for `print (a) ;`. In console-default, `end` stops the program before the extra `;`,
// which would be an error as an empty statement.
TEST_F(BasicProgram, PrintAndAssignment) {
  check_cases({
      {"console-default", In::kBoth, "print 'Use d command to download a program'; end; ;",
       "Use d command to download a program\n"},
      {"items", In::kBoth, "x = 3 ; y = 4 ; print 'x is ' x , y ; print 'a' 'b' ; print ;",
       "x is 3 4\nab\n\n"},
      {"paren-ends-list", In::kBoth, "print (a) ;", "\n", 1},
      {"string-cut-to-39", In::kBoth, "print '" + std::string(50, 's') + "' ;",
       std::string(39, 's') + "\n"},
      {"unterminated-string", In::kBoth, "print 'abc ;", "\n", 1},
      {"assign-before-semicolon", In::kBoth, "x = 7 print x ;", "", 1},
      {"missing-semicolon-at-end", In::kBoth, "x = 1", "", 1},
      {"empty-statement", In::kBoth, "x = 1 ; ; print x ;", "", 1},
      {"return", In::kBoth, "return ;", "", 1},
      {"else-alone", In::kBoth, "else ;", "", 1},
      {"empty-text", In::kBoth, "", ""},
      {"white-space-text", In::kBoth, " \n\t ", ""},
  });
}

// A skipped block is only searched for its closing brace, so malformed contents pass, and running
// off the end of the text finishes the program with status 0. The `;` belongs after the whole
// if/else: one placed before `else` ends the statement and leaves `else` as an error. Executed
// blocks may nest 32 deep, skipped ones 127.
TEST_F(BasicProgram, IfAndSkips) {
  check_cases({
      {"then", In::kBoth, "if 1 { print 'a' ; } else { print 'b' ; } ; print 'c' ;", "a\nc\n"},
      {"else", In::kBoth, "if 0 { print 'a' ; } else { print 'b' ; } ; print 'c' ;", "b\nc\n"},
      {"no-else", In::kBoth, "if 0 { print 'a' ; } ; print 'c' ;", "c\n"},
      {"nested-skip", In::kBoth, "if 0 { while 1 { x = 1 ; } ; } ; print 'c' ;", "c\n"},
      {"malformed-skipped", In::kBoth, "if 0 { ) ) print print ; } ; print 'c' ;", "c\n"},
      {"unreadable-in-skip", In::kBoth, "if 0 { # Note: Ok ; } ; print 'c' ;", "c\n"},
      {"else-after-semicolon", In::kBoth, "if 1 { print 'a' ; } ; else { print 'b' ; } ;", "a\n", 1},
      {"skip-to-end", In::kBoth, "if 0 { print 'a' ;", ""},
      {"else-skip-to-end", In::kBoth, "if 1 { print 'a' ; } else { print 'b' ; }", "a\n"},
      {"else-skip-unclosed", In::kBoth, "if 1 { print 'a' ; } else { print 'b' ;", "a\n"},
      {"ifs-32-deep", In::kBoth, ifs(32), "in\n"},
      {"ifs-33-deep", In::kBoth, ifs(33), "", 1},
      {"skip-127-deep", In::kBoth, skipped(126), "c\n"},
      {"skip-128-deep", In::kBoth, skipped(127), "", 1},
  });
}

// After a normal finish the counter is one past the limit. In for-to-int-max that step wraps to
// -2147483648, yet the loop ends after three passes; a test of the wrapped counter against the
// limit would let it run on. An unclosed loop runs its body once before the missing brace is
// noticed.
TEST_F(BasicProgram, Loops) {
  check_cases({
      {"for", In::kBoth, "for i = 1 to 3 { print i ; } ; print i ;", "1\n2\n3\n4\n"},
      {"for-never", In::kBoth, "for i = 5 to 1 { print i ; } ; print i ;", "5\n"},
      {"for-block-sets-var", In::kBoth, "for i = 1 to 9 { i = 20 ; n = n + 1 ; } ; print n, i ;", "1 21\n"},
      {"for-nested", In::kBoth, "for i = 1 to 2 { for j = 1 to 2 { print i j ; } ; } ;", "11\n12\n21\n22\n"},
      {"for-to-int-max", In::kBoth, kMax + "for i = m - 2 to m { n = n + 1 ; } ; print n, i ;",
       "3 -2147483648\n"},
      {"for-unclosed", In::kBoth, "for i = 1 to 2 { print i ;", "1\n", 1},
      {"while", In::kBoth, "while n < 3 { n = n + 1 ; } ; print n ;", "3\n"},
      {"while-never", In::kBoth, "n = 5 ; while n < 3 { n = n + 1 ; } ; print n ;", "5\n"},
      {"while-unclosed", In::kBoth, "while n < 3 { n = n + 1 ;", "", 1},
      {"while-nested", In::kBoth,
       "while i < 2 { i = i + 1 ; j = 0 ; while j < 2 { j = j + 1 ; print i j ; } ; } ;",
       "11\n12\n21\n22\n"},
  });
}

// `end` inside a for block does not cut the loop short: the remaining passes run, and only then
// does the program stop, so 'x' is not printed. The current build ends a comment at the first `;`
// character, even a quoted one, and runs the rest as code; the earlier build reads a string as one
// token and passes over its `;`.
TEST_F(BasicProgram, EndAndComments) {
  check_cases({
      {"end-top", In::kBoth, "print 'a' ; end ; print 'b' ;", "a\n"},
      {"end-in-block", In::kBoth, "if 1 { end } ; print 'x' ;", ""},
      {"end-in-loop-finishes-loop", In::kBoth, "for i = 1 to 3 { print i ; end } ; print 'x' ;",
       "1\n2\n3\n"},
      {"comment", In::kBoth, "# note this ; print 'x' ;", "x\n"},
      {"comment-by-chars", In::kCurrent, "# it's 'a;b' ; print 'x' ;", "", 1},
      {"comment-by-tokens", In::kEarly, "# note 'a;b' this ; print 'x' ;", "x\n"},
      {"comment-unreadable", In::kBoth, "# Note: Fine ; print 'x' ;", "x\n"},
      {"comment-unclosed", In::kBoth, "print 'a' ; # no end", "a\n"},
      {"comment-unclosed-string", In::kEarly, "print 'a' ; # it's", "a\n"},
  });
}

// The error's message: what, where (CR, LF and CR LF each end a line) and
// what would have fitted.
TEST_F(BasicProgram, ErrorsSayWhatAndWhere) {
  // The build is part of the row because the limit named in the number-too-long message differs: 7
  // characters or 5.
  struct Row {
    const UbasicBuild* build;
    std::string program, message;
  };
  const UbasicBuild* current = &ubasic_build_current;
  // Columns count from 1. A division error points at the operator, as in `print 1/0 ;` where `/`
  // is column 8; a missing token at the end of the text points one past the last character. With
  // 33 parentheses in columns 5 to 37, the nesting error is reported at 38, just after the one too
  // many.
  const std::vector<Row> rows = {
      {current, "print 1 +;", "syntax error at line 1, column 10: expected a number, a variable or '(', found ';'"},
      {current, "print 1/0 ;", "division by zero at line 1, column 8"},
      {current, "x = 3 ;\n\nx = 5 % (x - 3) ;", "division by zero at line 3, column 7"},
      {current, kMin + "x = m / (0 - 1) ;", "division overflow (-2147483648 / -1) at line 1, column 39"},
      {current, "k=k-1 ;",
       "syntax error at line 1, column 4: expected ';', found a number (a '-' right before a digit starts a "
       "negative number)"},
      {current, "print 'a' ;\r  y = ;\r", "syntax error at line 2, column 7: expected a number, a variable or '(', found ';'"},
      {current, "x = 1 ;\r\nprint 99999999 ;", "syntax error at line 2, column 7: number too long (at most 7 characters)"},
      {&ubasic_build_early, "print 123456 ;", "syntax error at line 1, column 7: number too long (at most 5 characters)"},
      {current, "for i = 1 to 2 { print i ;", "syntax error at line 1, column 27: expected '}', found the end of the text"},
      {current, "x = 1 ; ; print x ;", "syntax error at line 1, column 9: expected a statement, found ';'"},
      {current, "if a < 5 print a ;", "syntax error at line 1, column 10: expected '{', found 'print'"},
      {current, "Print 1 ;", "syntax error at line 1, column 1: 'P' (keywords and variables are lower case)"},
      {current, "x = 1 \"a\" ;", "syntax error at line 1, column 7: '\"' is not part of the language"},
      {current, "print 'abc ;", "syntax error at line 1, column 7: a string without its closing quote"},
      {current, parens(33), "nesting too deep at line 1, column 38"},
  };
  // Variables are not zeroed between these rows, so a row that needs a value assigns it in its own
  // text.
  for (const Row& row : rows) {
    Outcome o = run(*row.build, row.program);
    EXPECT_EQ(o.status, 1) << row.program;
    EXPECT_EQ(o.error, row.message) << row.program;
  }
  // The last row above fails in this same build, so an old message is there to be cleared.
  EXPECT_EQ(run(ubasic_build_current, "print 1 ;").error, "") << "a new run starts without the old error";
}

// After an error nothing with an effect runs: no store, no print, no pin, no wait.
TEST_F(BasicProgram, AnErrorStopsBeforeAnyEffect) {
  for (const UbasicBuild* b : {&ubasic_build_current, &ubasic_build_early}) {
    unsigned start = time_tick_millsec;
    Outcome o = run(*b, "x = 7 / 0 ; print 'no' ;");
    EXPECT_EQ(o.output, "") << b->name;
    // Variables are numbered from 0 for a: 23 is x, 24 is y and 8 is i.
    EXPECT_EQ(b->get_variable(23), 0) << b->name;
    // The first pass prints 1 and then fails within the expression for y. So y keeps its 0, and i
    // stays at 1 because the loop does not advance after an error.
    o = run(*b, "for i = 1 to 3 { print i ; y = y + 1 / 0 ; } ; print 'no' ;");
    EXPECT_EQ(o.output, "1\n") << b->name;
    EXPECT_EQ(b->get_variable(24), 0) << b->name;
    EXPECT_EQ(b->get_variable(8), 1) << b->name;
    // This loop has a condition that stays true, so it ends only because the error stops it.
    EXPECT_EQ(run(*b, "while 1 { delay 1000 / 0 ; } ;").status, 1) << b->name;
    EXPECT_EQ(run(*b, "delay 5000 / (1 - 1) ;").status, 1) << b->name;
    // The 5 ms leave room for running the programs but are far below the 1000 or 5000 ms that a
    // delay with a wrongly accepted time would take.
    EXPECT_LE(time_tick_millsec - start, 5u) << b->name;
  }
  // The whole register is compared, so a change of direction on any pin would show, whatever mask
  // the failed division might have produced.
  std::uint32_t tris = TRISA;
  EXPECT_EQ(run(ubasic_build_current, "outputA 4 / 0, 1 ;").status, 1);
  EXPECT_EQ(TRISA, tris);
}

TEST_F(BasicProgram, VariablesSurviveRunsAndInitRestarts) {
  const UbasicBuild& b = ubasic_build_current;
  // Set from outside before the run: the program reads a as 5 and stores 10 in i, and the next two
  // runs carry on from there to 11 and 12.
  b.set_variable(0, 5);
  EXPECT_EQ(run(b, "i = a * 2 ;").output, "");
  EXPECT_EQ(b.get_variable(8), 10);
  EXPECT_EQ(run(b, "i = i + 1 ; print i ;").output, "11\n");
  EXPECT_EQ(run(b, "i = i + 1 ; print i ;").output, "12\n");  // a new init runs it again
  // 26 is one past z. Reading outside 0 to 25 gives 0.
  EXPECT_EQ(b.get_variable(26), 0);
  EXPECT_EQ(b.get_variable(-1), 0);
  b.set_variable(26, 9);  // ignored
}

unsigned now_ms() { return time_tick_millsec; }

TEST_F(BasicProgram, DelayWaitsOnTheTick) {
  for (const UbasicBuild* b : {&ubasic_build_current, &ubasic_build_early}) {
    unsigned start = now_ms();
    EXPECT_EQ(run(*b, "delay 1000 ;").status, 0);
    unsigned waited = now_ms() - start;
    // One millisecond either way is allowed because the wait can begin anywhere between two ticks.
    EXPECT_GE(waited, 999u) << b->name;
    EXPECT_LE(waited, 1001u) << b->name;
    start = now_ms();
    // The time is the whole expression, so the second delay gets -5. Taken as unsigned it would be
    // a wait of over 4 billion milliseconds.
    EXPECT_EQ(run(*b, "delay 0 ; delay 0 - 5 ;").status, 0);
    EXPECT_LE(now_ms() - start, 1u) << b->name;  // a negative time is no wait
  }
}

// The address of a register or of RAM as BASIC computes it: its 32-bit
// pattern split so that no literal has more than 5 digits.
std::string address(std::uint32_t addr) {
  // The high half less 65536 is always negative, from -65536 to -1, so it can be written as `0 -
  // n` with n of at most 5 digits, which the earlier build accepts. For 0xA0004000 the high half
  // is 40960, giving `(0 - 24576) * 65536 + 16384`, whose 32-bit pattern is the address.
  int high = static_cast<int>(addr >> 16) - 65536;
  return "(0 - " + std::to_string(-high) + ") * 65536 + " + std::to_string(addr & 0xFFFF);
}

TEST_F(BasicProgram, PeekAndPokeReachTheAddressSpace) {
  const std::string ram = "a = " + address(0xA0004000) + " ; ";
  Outcome o = run(ubasic_build_current,
                  ram + "poke a, 4660 ; peek a, v ; peek a + 1, w ; poke a + 2, 200 ; peek a + 2, x ; print v, w, x ;");
  // 4660 is 0x1234: the low byte 0x34 reads as 52 and the next, 0x12, as 18. This shows that the
  // current build pokes two bytes, while peek reads one signed byte.
  EXPECT_EQ(o.output, "52 18 -56\n");  // 0x1234 as a little-endian halfword; 200 sign-extended
  // Offset 8 keeps clear of the bytes the previous run wrote on this same board. 511 is 0x1FF; its
  // low byte 0xFF reads back as -1, and the untouched neighbour as 0.
  o = run(ubasic_build_early, ram + "poke a + 8, 511 ; peek a + 8, v ; peek a + 9, w ; print v, w ;");
  EXPECT_EQ(o.output, "-1 0\n");  // one byte only

  o = run(ubasic_build_current, "a = " + address(0xBF886038) + " ; poke a, 5 ;");  // LATASET
  EXPECT_EQ(o.status, 0);
  // A write to the SET register turns on the bits that are 1 in the value, here bits 0 and 2.
  EXPECT_EQ(LATA & 0x7u, 5u);

  // Outside the map, flash writes and odd halfwords: nothing happens, a peek reads 0.
  o = run(ubasic_build_current, ram + "poke a + 5, 4660 ; peek a + 5, v ; peek a + 6, w ; b = 4096 ; poke b, 1 ; peek b, x ; c = " +
                                    address(0x9D000000) + " ; peek c, y ; poke c, 0 ; peek c, z ; print v, w, x, y, z ;");
  // The odd poke left both bytes at 0, and the address outside the map reads 0. Flash reads 0xFF,
  // hence -1, both before and after the poke of 0.
  EXPECT_EQ(o.output, "0 0 0 -1 -1\n");
  // Values alone could not tell an access the interpreter refused from one that the board received
  // and recorded; counts of 0 show it was refused.
  for (const char* kind : {"mem.unmapped", "mem.misaligned", "mem.flash_write"}) {
    EXPECT_EQ(board.diag.count(kind), 0) << kind << ": the access should not reach the address space";
  }
}

TEST_F(BasicProgram, OutputADrivesPortA) {
  // Makes pins 0 and 1 analog first, so that the ANSELA check below proves outputA cleared the
  // bits.
  ANSELASET = 0x3;
  EXPECT_EQ(run(ubasic_build_current, "outputA 3, 1 ;").status, 0);
  EXPECT_EQ(TRISA & 0x3u, 0u);
  EXPECT_EQ(ANSELA & 0x3u, 0u);
  EXPECT_EQ(LATA & 0x3u, 3u);
  // The first argument is a mask of pins, not a pin number. The level -1 takes pin 0 from high to
  // low, so LATA goes from 3 to 2; mask 4 is pin 2, whose latch bit stays 0.
  run(ubasic_build_current, "outputA 1, -1 ; outputA 4, 2 ;");
  EXPECT_EQ(LATA & 0x7u, 2u);
  EXPECT_EQ(TRISA & 0x4u, 0u);  // made an output, level left alone
  run(ubasic_build_current, "outputA 2, 0 ;");
  EXPECT_EQ(LATA & 0x3u, 0u);
  // The pins become outputs before the rest of the statement is read.
  EXPECT_EQ(run(ubasic_build_current, "outputA 16 ;").status, 1);
  // Mask 16 is pin 4. The statement failed for want of its second argument, yet the direction has
  // already changed.
  EXPECT_EQ(TRISA & 0x10u, 0u);
  EXPECT_EQ(run(ubasic_build_early, "outputA 1, 1 ;").status, 1);
}

}  // namespace
