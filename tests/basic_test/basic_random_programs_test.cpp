// Random BASIC programs from a seeded generator, run in both builds and
// compared with the results recorded from the interpreter as it was before
// its keyword search was replaced (tests/fixtures/basic_random_programs.txt):
// what each program prints, its exit status and the 26 variables afterwards
// must stay the same. The programs lean on what the tokenizer decides:
// keywords glued to the next word or cut short, words that only begin like a
// keyword, uppercase letters, `#`, literals around both builds' length
// limits, glued minus signs, strings with `;`; a share of them are damaged by
// a few character changes. Every loop ends by construction: each has a
// counter of its own that no other statement writes and that no string,
// comment or word list contains, and no damage reaches a loop's head.
//
// To record the fixture anew (only when the dialect changes on purpose):
//   BASIC_RANDOM_RECORD=1 build/host/tests/basic_test --gtest_filter='BasicRandomPrograms.*'
// and to see program N and what both builds give now:
//   BASIC_RANDOM_SHOW=N build/host/tests/basic_test --gtest_filter='BasicRandomPrograms.*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basic/builds.h"
#include "sim/board.h"
#include "tests/basic_capture.h"
#include "tools/basic_run/basic_host.h"

namespace {

constexpr std::uint64_t kSeed = 20261222;
constexpr int kPrograms = 2000;

// splitmix64: the same numbers on every host and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }
  char pick(const std::string& chars) { return chars[static_cast<std::size_t>(below(static_cast<int>(chars.size())))]; }

 private:
  std::uint64_t state_;
};

// Loop counters, one per loop; these letters occur nowhere else in a
// program but in reads of them, so that nothing can write them by accident.
const std::string kCounters = "jmqvxyz";
// Everything a statement may assign, and the letters of strings and comments.
const std::string kData = "abcdefghiklnoprstuw";

// Words for print lists and comments: beginnings of keywords and other runs
// of variables (glued, they may make a keyword), and the keywords and words
// that begin with one. None of them holds a counter's letter, and no
// `delay` comes of them (a delay by a variable could wait for ever).
const char* const kNearWords[] = {
    "pri", "prin", "el", "els", "fo", "en", "pe", "pee", "po", "pok", "wh", "whil", "retur", "ret",
    "t",   "i",    "e",  "p",   "o",  "w",  "r",  "d",   "n",  "ab",  "de", "la",   "ca",    "b",
    "k",   "u",    "s",  "output", "outputa", "1", "23",
};
const char* const kKeyWords[] = {
    "print", "printer", "if", "iff", "else", "elsee", "for", "fore", "to", "tot", "return", "returns",
    "end",   "ends",    "peek", "peeks", "poke", "poked", "while", "whiles", "outputA", "outputAb",
    "Print", "A",       "IF",  "#",
};

// A program as text with the characters that damage may not touch.
struct Text {
  std::string chars;
  std::vector<bool> locked;
  void add(const std::string& s, bool lock = false) {
    chars += s;
    locked.insert(locked.end(), s.size(), lock);
  }
};

// Draws that build one piece of text are made in statements of their own,
// in a fixed order: the operands of one expression are evaluated in an order
// each compiler chooses, and every compiler must make the same programs.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string program() {
    block(rng_.between(3, 12), 0);
    if (rng_.percent(20)) damage(rng_.between(1, 3));
    return text_.chars;
  }

 private:
  Rng rng_;
  Text text_;
  std::string counters_ = kCounters;

  void add(const std::string& s, bool lock = false) { text_.add(s, lock); }

  // White space between two tokens: none at times, which glues words.
  void gap() {
    static const char* const kGaps[] = {"", " ", " ", " ", "  ", "\n", "\t", "\r\n"};
    add(rng_.percent(25) ? "" : rng_.pick(kGaps));
  }
  void token(const std::string& s, bool lock = false) {
    add(s, lock);
    gap();
  }

  void block(int count, int depth) {
    for (int i = 0; i < count; ++i) statement(depth);
  }

  std::string data_variable() { return std::string(1, rng_.pick(kData)); }
  std::string any_variable() { return std::string(1, static_cast<char>('a' + rng_.below(26))); }

  std::string number() {
    static const char* const kEdges[] = {"99999", "100000", "123456", "999999", "1234567", "9999999", "12345678", "0"};
    if (rng_.percent(2)) return rng_.pick(kEdges);
    std::string n = std::to_string(rng_.percent(70) ? rng_.below(20) : rng_.below(100000));
    return rng_.percent(4) ? "-" + n : n;
  }

  // expr := operand { op operand }, as text with random gaps.
  std::string expr(int depth) {
    static const char* const kOps[] = {"+", "+", "-", "-", "*", "/", "%", "&", "|"};
    std::string out = operand(depth);
    for (int n = rng_.below(4); n > 0; --n) {
      std::string op = rng_.pick(kOps);
      // Mostly a divisor that is not 0: the variables often are.
      bool divides = op == "/" || op == "%";
      std::string rhs = divides && rng_.percent(92) ? std::to_string(rng_.between(1, 20)) : operand(depth);
      std::string after = spacing();
      out += spacing() + op + after + rhs;
    }
    return out;
  }
  std::string operand(int depth) {
    int kind = rng_.below(10);
    if (kind < 4) return any_variable();
    if (kind < 8 || depth >= 2) return number();
    std::string after = spacing();
    std::string inner = expr(depth + 1);
    return "(" + spacing() + inner + after + ")";
  }
  std::string relation() {
    static const char* const kRelations[] = {"<", ">", "="};
    std::string out = expr(0);
    for (int n = rng_.below(3); n > 0; --n) {
      std::string rhs = expr(0);
      std::string after = spacing();
      std::string relation = rng_.pick(kRelations);
      out += spacing() + relation + after + rhs;
    }
    return out;
  }
  std::string spacing() { return rng_.percent(8) ? "" : " "; }

  std::string string_literal() {
    const std::string chars = kData + kData + "  ;,#-<>0123456789\"ABZ}";
    int length = rng_.percent(5) ? rng_.between(40, 50) : rng_.below(12);
    std::string s = "'";
    for (int i = 0; i < length; ++i) s += rng_.pick(chars);
    return s + "'";
  }

  std::string words(int count) {
    static const char* const kJoins[] = {"", "", " ", ","};
    std::string out;
    for (int i = 0; i < count; ++i) {
      std::string word = rng_.percent(25) ? rng_.pick(kKeyWords) : rng_.pick(kNearWords);
      out += std::string(i ? rng_.pick(kJoins) : "") + word;
    }
    return out.find("delay") == std::string::npos ? out : "a";
  }

  void statement(int depth) {
    int kind = rng_.below(100);
    if (kind < 25) return assignment();
    if (kind < 46) return print();
    if (kind < 51) return word_list();
    if (kind < 62 && depth < 3) return if_statement(depth);
    if (kind < 73 && depth < 3 && !counters_.empty()) return for_statement(depth);
    if (kind < 79 && depth < 3 && !counters_.empty()) return while_statement(depth);
    if (kind < 85) return comment();
    if (kind < 91) return peek_poke();
    if (kind < 93) return output_a();
    if (kind < 95) return delay();
    if (kind < 97) return end(depth);
    if (kind < 98) return junk();
    return assignment();
  }

  void assignment() {
    token(data_variable());
    token("=");
    token(expr(0));
    token(";");
  }

  // print with items glued or spaced: strings, numbers, expressions, commas.
  void print() {
    token("print");
    for (int n = rng_.below(5); n > 0; --n) {
      int kind = rng_.below(4);
      token(kind == 0 ? string_literal() : kind == 1 ? std::string(",") : print_expr());
    }
    token(";");
  }

  // An item of a print list must begin with a variable or a number.
  std::string print_expr() {
    std::string e = expr(0);
    return e[0] == '(' ? "1 * " + e : e;
  }

  // print followed by a run of words: where a keyword is found, the list ends
  // there and the rest runs as statements.
  void word_list() {
    token("print");
    token(words(rng_.between(1, 6)));
    token(";");
  }

  void if_statement(int depth) {
    token("if");
    token(relation());
    token("{");
    block(rng_.between(1, 3), depth + 1);
    token("}");
    if (rng_.percent(40)) {
      token("else");
      token("{");
      block(rng_.between(1, 3), depth + 1);
      token("}");
    }
    token(";");
  }

  std::string take_counter() {
    std::string v(1, counters_.back());
    counters_.pop_back();
    return v;
  }

  void for_statement(int depth) {
    std::string v = take_counter();
    int to = rng_.between(-1, 5);
    int from = rng_.between(0, 3);
    std::string head = "for " + v + " = " + std::to_string(from) + " to " + std::to_string(to) + " {";
    token(head, true);
    block(rng_.between(1, 3), depth + 1);
    token("}");
    token(";");
  }

  // The counter is reset before the loop and counted up first in its body.
  void while_statement(int depth) {
    std::string v = take_counter();
    token(v + " = 0 ; while " + v + " < " + std::to_string(rng_.between(0, 4)) + " { " + v + " = " + v + " + 1 ;",
          true);
    block(rng_.between(1, 3), depth + 1);
    token("}");
    token(";");
  }

  void comment() {
    token("#");
    std::string body = words(rng_.between(0, 5));
    if (rng_.percent(15)) body += " it's";
    token(body);
    token(";");
  }

  // RAM at KSEG1 0xA0000000 (40960 * 65536), an address outside the map, or
  // LATA (0xBF886030), which shows what outputA did.
  void peek_poke() {
    static const char* const kAddresses[] = {"40960 * 65536 + ", "40960 * 65536 + ", "", "48008 * 65536 + 24624 + "};
    int offset = rng_.below(16);
    std::string address = std::string(rng_.pick(kAddresses)) + std::to_string(offset);
    if (rng_.percent(50)) {
      token("poke");
      token(address);
      token(",");
      token(expr(0));
    } else {
      token("peek");
      token(address);
      token(",");
      token(data_variable());
    }
    token(";");
  }

  void output_a() {
    token("outputA");
    token(std::to_string(rng_.below(8)));
    token(",");
    token(std::to_string(rng_.between(-1, 2)));
    token(";");
  }

  void delay() { token("delay " + std::to_string(rng_.below(16)) + " ;", true); }

  // At the top level `end ;`; inside a block `end` is followed by the rest.
  void end(int depth) {
    if (rng_.percent(50)) return;
    token(depth == 0 ? "end ;" : "end");
  }

  void junk() {
    static const char* const kJunk[] = {"return ;", ";", "k=k-1 ;", "Print 1 ;", "b = ;", "'open"};
    token(rng_.pick(kJunk));
  }

  // Inserts, deletes or replaces characters that are neither locked nor
  // lowercase letters: damage never makes or removes a variable's name.
  void damage(int count) {
    const std::string alphabet = " ;,{}()+-*/%&|<>='#0123456789\"AP";
    for (int i = 0; i < count; ++i) {
      std::string& s = text_.chars;
      std::size_t at = static_cast<std::size_t>(rng_.below(static_cast<int>(s.size()) + 1));
      if (at < s.size() && text_.locked[at]) continue;
      bool letter = at < s.size() && s[at] >= 'a' && s[at] <= 'z';
      int kind = rng_.below(3);
      if (kind == 0 || at == s.size() || letter) {
        if (at > 0 && at < s.size() && text_.locked[at - 1]) continue;
        s.insert(at, 1, rng_.pick(alphabet));
        text_.locked.insert(text_.locked.begin() + static_cast<long>(at), false);
      } else if (kind == 1) {
        s.erase(at, 1);
        text_.locked.erase(text_.locked.begin() + static_cast<long>(at));
      } else {
        s[at] = rng_.pick(alphabet);
      }
    }
  }
};

std::string program_number(int n) { return Generator(kSeed + static_cast<std::uint64_t>(n)).program(); }

struct Result {
  int status;
  std::string output;  // what the program printed, then the variables
};

// As basic-run gives it: a new board, the variables at 0, then the output
// and `--vars`.
Result run_fresh(const UbasicBuild& build, const std::string& program) {
  sim::Board board;
  basic_host::start_millisecond_tick();
  for (int v = 0; v < 26; ++v) build.set_variable(v, 0);
  basic_test::Outcome o = basic_test::run(build, program);
  std::string vars;
  for (int v = 0; v < 26; ++v) vars += std::string(1, static_cast<char>('a' + v)) + "=" + std::to_string(build.get_variable(v)) + " ";
  return {o.status, o.output + "--vars " + vars};
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3u;
  return h;
}

// One line a program: its number, then status and hash for the current
// build and for the earlier one.
struct Recorded {
  int status[2];
  std::uint64_t hash[2];
};

const UbasicBuild* const kBuilds[2] = {&ubasic_build_current, &ubasic_build_early};

std::vector<Recorded> read_fixture() {
  std::ifstream in(BASIC_RANDOM_FIXTURE);
  std::vector<Recorded> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int n;
    Recorded r;
    fields >> n >> r.status[0] >> std::hex >> r.hash[0] >> std::dec >> r.status[1] >> std::hex >> r.hash[1];
    if (!fields || n != static_cast<int>(records.size())) return {};
    records.push_back(r);
  }
  return records;
}

void record_fixture() {
  std::ofstream out(BASIC_RANDOM_FIXTURE);
  out << "# tests/basic_test/basic_random_programs_test.cpp: seed " << kSeed << ", " << kPrograms << " programs.\n"
      << "# program, then for the current build and the earlier one: exit status, hash of output and variables\n";
  int errors[2] = {0, 0};
  for (int n = 0; n < kPrograms; ++n) {
    std::string program = program_number(n);
    out << n;
    for (int b = 0; b < 2; ++b) {
      Result r = run_fresh(*kBuilds[b], program);
      errors[b] += r.status != 0;
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(r.output)));
      out << ' ' << r.status << ' ' << hash;
    }
    out << '\n';
  }
  std::printf("recorded %d programs; stopped by an error: %d current, %d early\n", kPrograms, errors[0], errors[1]);
}

TEST(BasicRandomPrograms, GiveWhatTheyGaveBefore) {
  if (const char* show = std::getenv("BASIC_RANDOM_SHOW")) {
    std::string program = program_number(std::atoi(show));
    std::printf("--- text:\n%s\n", program.c_str());
    for (const UbasicBuild* build : kBuilds) {
      Result r = run_fresh(*build, program);
      std::printf("--- %s: status %d\n%s\n", build->name, r.status, r.output.c_str());
    }
    GTEST_SKIP() << "program shown";
  }
  if (std::getenv("BASIC_RANDOM_RECORD")) {
    record_fixture();
    GTEST_SKIP() << "fixture recorded";
  }
  std::vector<Recorded> records = read_fixture();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kPrograms)) << "cannot read " << BASIC_RANDOM_FIXTURE;
  int shown = 0;
  for (int n = 0; n < kPrograms; ++n) {
    std::string program = program_number(n);
    for (int b = 0; b < 2; ++b) {
      Result r = run_fresh(*kBuilds[b], program);
      bool same = r.status == records[n].status[b] && fnv1a(r.output) == records[n].hash[b];
      EXPECT_TRUE(same) << "program " << n << " (" << kBuilds[b]->name << "): status " << r.status << ", was "
                        << records[n].status[b] << (shown++ < 5 ? "\n--- text:\n" + program + "\n--- output:\n" + r.output : "");
    }
  }
}

}  // namespace
