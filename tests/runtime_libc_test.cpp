// The chip's C library subset against the host's, over large randomized
// tables: the same runtime sources, compiled here with the chiprt_ prefix.
// Every table must agree exactly (0 mismatches).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctype.h>
#include <random>
#include <string>
#include <vector>

#include "runtime/libc/api.h"

extern "C" {
// These are declared by hand, and C linkage puts no types into the symbol, so the linker would not
// notice a signature that differs from the runtime's. The logical right shift takes and returns a
// signed value but fills with zeros.
int64_t chiprt__ashldi3(int64_t a, int b);
int64_t chiprt__lshrdi3(int64_t a, int b);
int64_t chiprt__ashrdi3(int64_t a, int b);
uint64_t chiprt__udivdi3(uint64_t n, uint64_t d);
uint64_t chiprt__umoddi3(uint64_t n, uint64_t d);
int64_t chiprt__divdi3(int64_t n, int64_t d);
int64_t chiprt__moddi3(int64_t n, int64_t d);
}

namespace {

// Shared by the whole program and only ever appended to by the runtime, so a test that reads it
// clears it first.
std::string g_console;  // what the runtime's standard output sent

}  // namespace

// Defined outside the unnamed namespace, because it belongs to chip_libc and the runtime has to be
// able to link to it.
void chip_libc::console_write(unsigned char byte) { g_console.push_back(static_cast<char>(byte)); }

namespace {

// Reports the first few disagreements of a table and counts them all.
struct Mismatches {
  int count = 0;
  // Only the first five texts become test failures, which keeps a broken table readable; the
  // EXPECT_EQ on count at the end of each test gives the full number.
  void add(const std::string& what) {
    if (++count <= 5) ADD_FAILURE() << what;
  }
};

// The value passes through a variadic call, so T after the default promotions has to be what the
// format expects. Both results are compared by length as well as by text: %c with a zero byte ends
// the text early for strcmp, and then only the returned length tells a missing character.
template <typename T>
void compare_format(Mismatches& m, const char* format, T value) {
  // Large enough for the longest number here: a double near 1e308 has 309 digits before the point,
  // and %.17f adds 18 characters to that.
  char ours[512], theirs[512];
  int n_ours = chiprt_snprintf(ours, sizeof ours, format, value);
  int n_theirs = std::snprintf(theirs, sizeof theirs, format, value);
  if (n_ours != n_theirs || std::strcmp(ours, theirs) != 0) {
    m.add(std::string(format) + ": chip \"" + ours + "\" host \"" + theirs + "\"");
  }
}

std::mt19937_64& rng() {
  // The fixed seed makes a run repeatable. The tests share this one engine, so the values a test
  // draws depend on which tests ran before it in the same process.
  static std::mt19937_64 engine(20261222);
  return engine;
}

// Values from every scale: small, near the edges, and any 32-bit pattern.
int32_t any_int() {
  switch (rng()() % 4) {
    // From -1000 to 1000.
    case 0: return static_cast<int32_t>(rng()() % 2001) - 1000;
    case 1: return static_cast<int32_t>(rng()());
    case 2: {
      // Up to two steps inside INT32_MAX or INT32_MIN.
      auto step = static_cast<int32_t>(rng()() % 3);
      return rng()() & 1 ? INT32_MAX - step : INT32_MIN + step;
    }
    // The random shift spreads the values over all bit lengths; without it nearly every draw would
    // be a number of nine or ten digits.
    default: return static_cast<int32_t>(rng()() >> (rng()() % 64));
  }
}

TEST(RuntimeFormat, IntegerConversionsMatchTheHost) {
  const char* formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%-8.3d|", "%02d",
                           "%.0d", "%+.0d", "%04x", "%x", "%X", "%#x", "%#X", "%#o", "%o", "%u", "%08X", "%-#8x|",
                           "%hhd", "%hd", "%hu", "%hhx", "%c", "%5c", "%-3c|", "%3%%d"};
  Mismatches m;
  for (const char* f : formats) {
    for (int i = 0; i < 20000; ++i) compare_format(m, f, any_int());
    // Zero has rules of its own and is too rare among the random values to rely on: %.0d prints
    // nothing for it, %+.0d only the sign, and %#x leaves out the 0x.
    compare_format(m, f, 0);
  }
  // All of these are given a long long, so %ld, %lu, %zu and %jd need a host on which those types
  // have 64 bits as well.
  const char* wide_formats[] = {"%lld", "%llu", "%llx", "%20lld", "%-+22lld|", "%ld", "%lu", "%zu", "%jd"};
  for (const char* f : wide_formats) {
    for (int i = 0; i < 20000; ++i) {
      auto value = static_cast<long long>(rng()() >> (rng()() % 64)) * (rng()() & 1 ? -1 : 1);
      compare_format(m, f, value);
    }
  }
  EXPECT_EQ(m.count, 0);
}

TEST(RuntimeFormat, StringsPointersAndTruncationMatchTheHost) {
  Mismatches m;
  const char* words[] = {"", "a", "cmd>", "DDS freq = ", "a longer string than the width"};
  const char* formats[] = {"%s", "%10s", "%-10s|", "%.2s", "%8.3s", "%-8.0s|", "[%s]"};
  for (const char* f : formats) {
    for (const char* w : words) compare_format(m, f, w);
  }
  int object = 0;
  // The address differs from run to run, which does no harm, since both sides print the same one.
  compare_format(m, "%p", static_cast<void*>(&object));
  compare_format(m, "%20p", static_cast<void*>(&object));
  // What a null pointer prints as is not fixed by the C standard, so the host's library is the
  // reference for both of these.
  compare_format(m, "%p", static_cast<void*>(nullptr));
  compare_format(m, "%s", static_cast<const char*>(nullptr));

  // snprintf counts what it would have written and ends what fits with NUL.
  for (size_t size : {0u, 1u, 2u, 5u, 9u, 10u, 11u}) {
    char ours[16], theirs[16];
    // The filler shows writes past the given size, because all 16 bytes are compared below. The
    // whole text, "time = 1234 ", has 12 characters, so every size here cuts it and the return
    // value is still 12; size 0 has to leave the buffer untouched.
    std::memset(ours, '#', sizeof ours);
    std::memset(theirs, '#', sizeof theirs);
    int a = chiprt_snprintf(ours, size, "time = %d ", 1234);
    int b = std::snprintf(theirs, size, "time = %d ", 1234);
    if (a != b || std::memcmp(ours, theirs, sizeof ours) != 0) m.add("truncation at size " + std::to_string(size));
  }
  EXPECT_EQ(m.count, 0);
}

// Random doubles across magnitudes, the float values the firmware passes,
// and values on the rounding boundaries of one decimal place.
double any_double(int kind) {
  // The caller passes its loop counter as kind, so the five sorts of value come in turn and in
  // equal numbers.
  switch (kind % 5) {
    case 0: return std::uniform_real_distribution<double>(-1e5, 1e5)(rng());
    case 1: {
      uint32_t bits = static_cast<uint32_t>(rng()());
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;  // every float, infinities and NaNs among them
    }
    // Numbers ending in 5 at the second decimal place, up to about 200000 either way: 4 gives 4.5
    // / 10 = 0.45. Most of them have no exact double, so the correct rounding depends on which
    // side of the tie the stored value lies.
    case 2: return (static_cast<double>(static_cast<int64_t>(rng()() % 4000001) - 2000000) + 0.5) / 10.0;
    // Multiples of 0.05 from -5000 to 5000, rounded to float first: 87 steps give 4.35 as a float,
    // which widened to double is a different number from the double 4.35.
    case 3: return static_cast<float>((static_cast<double>(rng()() % 200001) - 100000) / 20.0);
    default: {
      uint64_t bits = rng()();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;  // every double
    }
  }
}

TEST(RuntimeFormat, FixedPointMatchesTheHost) {
  Mismatches m;
  for (int i = 0; i < 300000; ++i) compare_format(m, "%6.1f", any_double(i));
  const char* formats[] = {"%f", "%.0f", "%#.0f", "%+.3f", "%010.2f", "%-12.4f|", "% .5f", "%F", "%.17f", "%5.1f"};
  for (const char* f : formats) {
    for (int i = 0; i < 20000; ++i) compare_format(m, f, any_double(i));
  }
  // 0.25 is an exact tie and goes to the even digit, 0.2, while the double nearest 0.35 lies just
  // below it and gives 0.3. With %.0f both 1.5 and 2.5 print as 2. The list also holds negative
  // zero, the smallest subnormal and a number of 309 digits.
  for (double d : {0.05, 0.15, 0.25, 0.35, -0.05, 2.5, 0.5, 1.5, 9.95, 99.95, 999.95, -0.0, 1e308, 5e-324, 4.35}) {
    compare_format(m, "%6.1f", d);
    compare_format(m, "%.0f", d);
  }
  EXPECT_EQ(m.count, 0);
}

// Host and chip on one text: the return value, what was stored and how far
// the scan went must all agree.
void compare_float_scan(Mismatches& m, const std::string& text) {
  // The presets are values that show whether anything was stored: after a failed conversion both
  // the -7 and the -1 have to be still there.
  float ours = -7.0f, theirs = -7.0f;
  int n_ours = -1, n_theirs = -1;
  int r_ours = chiprt_sscanf(text.c_str(), "%f%n", &ours, &n_ours);
  int r_theirs = std::sscanf(text.c_str(), "%f%n", &theirs, &n_theirs);
  uint32_t a, b;
  // Comparing bits tells -0 from +0, which == on floats would not.
  std::memcpy(&a, &ours, sizeof a);
  std::memcpy(&b, &theirs, sizeof b);
  // Two NaNs may differ in their payload bits but not in sign.
  bool same_value = a == b || (std::isnan(ours) && std::isnan(theirs) && std::signbit(ours) == std::signbit(theirs));
  if (r_ours != r_theirs || !same_value || n_ours != n_theirs) {
    char line[200];
    std::snprintf(line, sizeof line, "\"%s\": chip %d %a n=%d, host %d %a n=%d", text.c_str(), r_ours,
                  static_cast<double>(ours), n_ours, r_theirs, static_cast<double>(theirs), n_theirs);
    m.add(line);
  }
}

std::string random_decimal() {
  std::string s;
  int sign = static_cast<int>(rng()() % 3);
  if (sign == 1) s += '-';
  if (sign == 2) s += '+';
  // One number in four may have up to 40 digits, far more than a float or a double can hold; the
  // others have at most 9.
  int digits = 1 + static_cast<int>(rng()() % (rng()() % 4 == 0 ? 40 : 9));
  // Runs from -1 to digits. 0 puts the point in front, as in .57, and both ends of the range mean
  // no point, because the loop below never reaches them.
  int point = static_cast<int>(rng()() % (digits + 2)) - 1;
  for (int i = 0; i < digits; ++i) {
    if (i == point) s += '.';
    s += static_cast<char>('0' + rng()() % 10);
  }
  if (rng()() % 3 == 0) {
    s += (rng()() & 1) ? 'e' : 'E';
    if (rng()() & 1) s += (rng()() & 1) ? '-' : '+';
    // Exponents up to 59 go past both ends of the float range, so overflow to infinity and
    // underflow to zero occur too.
    s += std::to_string(rng()() % 60);
  }
  return s;
}

// The exact decimal value halfway between two neighbouring floats, and a
// hair either side of it: the cases that decide round-to-nearest-even.
std::string halfway(int nudge) {
  // The mask clears the sign and the lowest exponent bit. The exponent field can then never be all
  // ones, so the value is neither infinite nor NaN.
  uint32_t bits = static_cast<uint32_t>(rng()()) & 0x7F7FFFFFu;
  float low;
  std::memcpy(&low, &bits, sizeof low);
  float high = std::nextafter(low, INFINITY);
  double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;  // exact in a double
  char text[1200];
  // 1100 significant digits are more than any double needs, so the text is the exact value, and %g
  // drops the trailing zeros.
  std::snprintf(text, sizeof text, "%.1100g", middle);
  std::string s = text;
  // The digits have to go in front of an exponent, or they would become part of it. In a text with
  // a fraction they make the value slightly larger: 2.5 becomes 2.50000001.
  if (nudge > 0) s.insert(s.find('e') == std::string::npos ? s.size() : s.find('e'), "0000001");
  // Texts with an exponent or without a decimal point are returned as the exact midpoint.
  if (nudge < 0 && s.find('e') == std::string::npos && s.find('.') != std::string::npos) {
    // one unit less in the last place: ...5 becomes ...4999
    std::string digits = s;
    size_t last = digits.size() - 1;
    if (digits[last] > '0') {
      digits[last] = static_cast<char>(digits[last] - 1);
      s = digits + "999";
    }
  }
  return s;
}

TEST(RuntimeScan, FloatInputMatchesTheHost) {
  Mismatches m;
  for (int i = 0; i < 200000; ++i) compare_float_scan(m, random_decimal());
  // The nudge cycles through -1, 0 and 1.
  for (int i = 0; i < 30000; ++i) compare_float_scan(m, halfway(static_cast<int>(i % 3) - 1));
  for (int i = 0; i < 30000; ++i) {
    char text[64];
    float f;
    uint32_t bits = static_cast<uint32_t>(rng()());
    std::memcpy(&f, &bits, sizeof f);
    // Nine significant digits are enough to identify any float, and %a is exact, so both forms
    // should scan back to the value they came from.
    std::snprintf(text, sizeof text, (i & 1) ? "%a" : "%.9g", static_cast<double>(f));
    compare_float_scan(m, text);
  }
  // Many of these stop inside a number (1e, 0x, infin) or go on with something that is not part of
  // it. The others sit at the range limits: 3.4028235e38 is the largest float and 3.4028236e38
  // already rounds to infinity, while 0x1p-150 is exactly half the smallest subnormal and goes to
  // the even side, zero.
  const char* texts[] = {"1e", "1e+", "1ex", "1.5e3x", "0x", "0x1p", "0x1.8p1", "0xg", ".", "-", ".e1", "inf",
                         "infin", "infinity", "INFx", "nan", "-nan", "nan(12ab)", "na", "in", "-0x1.fp-2", "1.",
                         "  +.5", "0x.8", "1e400", "1e-50", "e5", "+-1", "0X1P+3", "1e+5+", "", "   ", "440",
                         "\t 1000\r", "3.4028235e38", "3.4028236e38", "1.4e-45", "7.006e-46", "0x1.fffffffp127",
                         "0x1p-150", "0x1.000001p-149", "00000000000000000000000001", "0.000000000000000000001e21"};
  for (const char* t : texts) compare_float_scan(m, t);
  EXPECT_EQ(m.count, 0);
}

TEST(RuntimeScan, CommandLinesMatchTheHost) {
  Mismatches m;
  const char* lines[] = {"f 440", "b 5", "t", "", "  ", "x\r", "f", "f abc", "long-command-name-longer-than-29-chars 3",
                         "d\t12.5", "l 1 2", "%", "b -3.9"};
  for (const char* line : lines) {
    // Room for the 29 characters %29s may store and the closing NUL. The "?" stays if nothing is
    // stored, as on a blank line.
    char cmd_a[30] = "?", cmd_b[30] = "?";
    int used_a = -1, used_b = -1;
    int ra = chiprt_sscanf(line, "%29s%n", cmd_a, &used_a);
    int rb = std::sscanf(line, "%29s%n", cmd_b, &used_b);
    if (ra != rb || std::strcmp(cmd_a, cmd_b) != 0 || used_a != used_b) m.add(std::string("%29s%n on ") + line);
    float va = -1, vb = -1;
    // The long name is cut after "long-command-name-longer-than", and the number is then read from
    // the rest, "-29-chars 3": the scan returns 2 with the value -29.
    ra = chiprt_sscanf(line, "%29s %f", cmd_a, &va);
    rb = std::sscanf(line, "%29s %f", cmd_b, &vb);
    if (ra != rb || std::strcmp(cmd_a, cmd_b) != 0 || std::memcmp(&va, &vb, sizeof va) != 0) {
      m.add(std::string("%29s %f on ") + line);
    }
  }
  // Integer conversions and literal text.
  const char* number_texts[] = {"12", "-12", "+7", "0x1f", "1f", "077", "99999999999", "-99999999999", "x", ""};
  const char* number_formats[] = {"%d", "%i", "%x", "%u", "%o", "%3d", "a%d", " %d%n"};
  for (const char* f : number_formats) {
    for (const char* t : number_texts) {
      int a = -5, b = -5, na = -1, nb = -1;
      // Only the last format has a %n. With the others the extra pointer is ignored and both
      // counts stay at -1.
      int ra = chiprt_sscanf(t, f, &a, &na);
      int rb = std::sscanf(t, f, &b, &nb);
      if (ra != rb || a != b || na != nb) m.add(std::string(f) + " on \"" + t + "\"");
    }
  }
  EXPECT_EQ(m.count, 0);
}

// One ulp apart at most (both are finite floats of the same sign here).
bool within_one_ulp(float a, float b) {
  int32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  // Neighbouring floats of one sign have neighbouring bit patterns, so the difference of the
  // patterns counts the steps: 1.0f is 0x3F800000 and the next float 0x3F800001.
  return x - y <= 1 && y - x <= 1;
}

// The tone's sine table exactly as apps/common/tone.cpp fills it: every entry
// as the host computes it, the two next to +-2047 among them.
TEST(RuntimeMath, ToneTableMatchesTheHost) {
  Mismatches m;
  for (int i = 0; i < 256; ++i) {
    // 0.00390625 is 1/256, so the 256 entries cover about one turn. The arithmetic stays in float
    // and in this order, because another rounding of the angle could change an entry.
    float angle = static_cast<float>(i) * 6.283f * 0.00390625f;
    // The cast cuts towards zero, so a tiny error can cost a whole step: the float just below 1
    // times 2047 is 2046.9999 and becomes 2046.
    int ours = static_cast<int>(chiprt_sinf(angle) * 2047.0f);
    int theirs = static_cast<int>(sinf(angle) * 2047.0f);
    if (ours != theirs) {
      m.add("table entry " + std::to_string(i) + ": chip " + std::to_string(ours) + " host " + std::to_string(theirs));
    }
  }
  EXPECT_EQ(m.count, 0);
  // sin(1.57075) is 1 - 1e-9, which rounds to 1.0f: the full amplitude.
  EXPECT_EQ(static_cast<int>(chiprt_sinf(64 * 6.283f * 0.00390625f) * 2047.0f), 2047);
  // The angle is 4.71225, about 0.00014 short of three quarters of a turn. Its sine is -1 + 1e-8,
  // nearer to -1.0f than to the next float, which is 6e-8 away.
  EXPECT_EQ(static_cast<int>(chiprt_sinf(192 * 6.283f * 0.00390625f) * 2047.0f), -2047);
}

// The host's sinf is within one ulp but not always correctly rounded (at
// about one input in a hundred it is one ulp off, at table entries 22 and 160
// too); the chip's is the correctly rounded sine, here taken from the host's
// long double sinl.
TEST(RuntimeMath, SineIsCorrectlyRounded) {
  Mismatches m;
  int differs_from_host = 0;
  std::uniform_real_distribution<float> turn(-30.0f, 30.0f);
  for (int i = 0; i < 1000000; ++i) {
    // The first 256 inputs are the angles of the tone table; the rest are random, from -30 to 30.
    float x = i < 256 ? static_cast<float>(i) * 6.283f * 0.00390625f : turn(rng());
    float ours = chiprt_sinf(x);
    auto exact = static_cast<float>(sinl(static_cast<long double>(x)));
    if (ours != exact) {
      char line[100];
      std::snprintf(line, sizeof line, "sinf(%a): chip %a, correctly rounded %a", static_cast<double>(x),
                    static_cast<double>(ours), static_cast<double>(exact));
      m.add(line);
    }
    if (!within_one_ulp(ours, sinf(x))) m.add("more than one ulp from the host's sinf");
    differs_from_host += ours != sinf(x);
  }
  EXPECT_EQ(m.count, 0);
  // Allows 3 in a hundred where about 1 is expected, so the bound holds without depending on the
  // exact count.
  EXPECT_LT(differs_from_host, 30000);
  EXPECT_TRUE(std::isnan(chiprt_sinf(INFINITY)));
  EXPECT_TRUE(std::signbit(chiprt_sinf(-0.0f)));
  // For so small an argument the cubic term is far below one ulp, so the correctly rounded sine is
  // the argument itself.
  EXPECT_EQ(chiprt_sinf(1e-30f), 1e-30f);
}

TEST(RuntimeStdlib, RandomSequenceMatchesTheHost) {
  Mismatches m;
  for (unsigned seed : {1u, 0u, 2u, 12345u, 0x7FFFFFFFu, 0x80000005u, 0xFFFFFFFFu}) {
    // Both generators keep hidden state, so they are seeded together and then drawn from in step.
    chiprt_srand(seed);
    std::srand(seed);
    for (int i = 0; i < 2000; ++i) {
      if (chiprt_rand() != std::rand()) {
        m.add("seed " + std::to_string(seed) + " draw " + std::to_string(i));
        // After one difference the two sequences are no longer in step, so going on would only
        // count the same disagreement again.
        break;
      }
    }
  }
  EXPECT_EQ(m.count, 0);
}

TEST(RuntimeStdlib, AtoiMatchesTheHost) {
  Mismatches m;
  // The list goes up to both limits of int but not past them, where atoi has no defined result. In
  // "- 5" the blank after the sign ends the number, which gives 0.
  const char* texts[] = {"0", "42", "-42", "+7", "  12abc", "\t-3", "abc", "", "2147483647", "-2147483648", "- 5"};
  for (const char* t : texts) {
    if (chiprt_atoi(t) != std::atoi(t)) m.add(std::string("atoi ") + t);
  }
  for (int i = 0; i < 10000; ++i) {
    std::string t = std::to_string(any_int());
    if (chiprt_atoi(t.c_str()) != std::atoi(t.c_str())) m.add("atoi " + t);
  }
  EXPECT_EQ(m.count, 0);
}

TEST(RuntimeCtype, ClassesMatchTheCLocale) {
  struct Class {
    const char* name;
    int (*ours)(int);
    int (*theirs)(int);
  } classes[] = {{"isspace", chiprt_isspace, isspace}, {"isdigit", chiprt_isdigit, isdigit},
                 {"isxdigit", chiprt_isxdigit, isxdigit}, {"isalpha", chiprt_isalpha, isalpha},
                 {"isalnum", chiprt_isalnum, isalnum}, {"isupper", chiprt_isupper, isupper},
                 {"islower", chiprt_islower, islower}, {"isprint", chiprt_isprint, isprint},
                 {"tolower", chiprt_tolower, tolower}, {"toupper", chiprt_toupper, toupper}};
  Mismatches m;
  for (const Class& c : classes) {
    // EOF and the values of an unsigned char are all the arguments the ctype functions are defined
    // for.
    for (int v = EOF; v <= 255; ++v) {
      // tolower and toupper have to return the same character. The is... functions promise only
      // zero or nonzero, so their results are compared as truth values. The first letter of the
      // name decides, which a new row has to respect.
      bool is_map = c.name[0] == 't';
      int a = c.ours(v), b = c.theirs(v);
      if (is_map ? a != b : (a != 0) != (b != 0)) m.add(std::string(c.name) + "(" + std::to_string(v) + ")");
    }
  }
  EXPECT_EQ(m.count, 0);
}

// The comparison functions promise only the sign of their result, so both sides are reduced to -1,
// 0 or 1 before they are compared.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(RuntimeString, FunctionsMatchTheHost) {
  Mismatches m;
  for (int i = 0; i < 20000; ++i) {
    char a[24], b[24];
    for (int j = 0; j < 23; ++j) {
      // One byte in four is NUL, so strings of many lengths occur, with more data behind the end.
      // Adding 100 to a letter gives a byte above 127, which has to compare as unsigned: 'a' + 100
      // is 197 and sorts after 'a'.
      a[j] = static_cast<char>(rng()() % 4 == 0 ? 0 : 'a' + rng()() % 3 + (rng()() % 8 == 0 ? 100 : 0));
      // Copying from a in a third of the places makes common prefixes likely; otherwise most
      // comparisons would end at the first byte.
      b[j] = rng()() % 3 == 0 ? a[j] : static_cast<char>('a' + rng()() % 3);
    }
    a[23] = b[23] = 0;
    size_t n = rng()() % 25;
    if (sign(chiprt_strncmp(a, b, n)) != sign(std::strncmp(a, b, n))) m.add("strncmp");
    if (sign(chiprt_strcmp(a, b)) != sign(std::strcmp(a, b))) m.add("strcmp");
    if (chiprt_strlen(a) != std::strlen(a)) m.add("strlen");
    // Searching for 0 has to find the terminator, not return null.
    int c = static_cast<int>(rng()() % 4 == 0 ? 0 : 'a' + rng()() % 3);
    if (chiprt_strchr(a, c) != std::strchr(a, c)) m.add("strchr");
    // memcmp goes on past a NUL, so the bytes behind the end of the strings count here.
    if (sign(chiprt_memcmp(a, b, n % 24)) != sign(std::memcmp(a, b, n % 24))) m.add("memcmp");
  }
  char buffer[32] = "0123456789";
  // The regions overlap. With the target above the source, a plain forward copy would read bytes
  // it had already overwritten and give 0101010101; the second call overlaps the other way round.
  chiprt_memmove(buffer + 2, buffer, 8);
  EXPECT_STREQ(buffer, "0101234567");
  chiprt_memmove(buffer, buffer + 2, 8);
  EXPECT_STREQ(buffer, "0123456767");
  char copy[32];
  EXPECT_EQ(chiprt_strcpy(copy, "cmd>"), copy);
  EXPECT_STREQ(copy, "cmd>");
  EXPECT_EQ(chiprt_memset(copy, 'x', 3), copy);
  EXPECT_STREQ(copy, "xxx>");
  EXPECT_EQ(m.count, 0);
}

TEST(RuntimeStdout, EveryLineFeedGoesOutAfterACarriageReturn) {
  g_console.clear();
  chiprt_printf("uBasic var i %d\n", 4);
  chiprt_putchar('\n');
  // puts adds a line feed of its own, and that one gets its carriage return as well, as does the
  // one inside the %s argument below.
  chiprt_puts("done");
  chiprt_printf("%s", "a\nb");
  EXPECT_EQ(g_console, "uBasic var i 4\r\n\r\ndone\r\na\r\nb");
  EXPECT_EQ(chiprt_printf("%6.1f", 440.0), 6);
}

TEST(RuntimeInt64, HelpersMatchTheCompiler) {
  Mismatches m;
  for (int i = 0; i < 200000; ++i) {
    // The random shifts give operands of all lengths, so quotients range from 0 to very large
    // ones. b can become 0.
    uint64_t a = rng()() >> (rng()() % 64), b = rng()() >> (rng()() % 64);
    int s = static_cast<int>(rng()() % 64);
    auto sa = static_cast<int64_t>(a) * ((rng()() & 1) ? -1 : 1);
    auto sb = static_cast<int64_t>(b) * ((rng()() & 1) ? -1 : 1);
    // The reference shifts the unsigned value, since the bits are what counts here; the same cast
    // makes the right shift below fill with zeros.
    if (chiprt__ashldi3(sa, s) != static_cast<int64_t>(static_cast<uint64_t>(sa) << s)) m.add("ashldi3");
    if (chiprt__lshrdi3(sa, s) != static_cast<int64_t>(static_cast<uint64_t>(sa) >> s)) m.add("lshrdi3");
    if (chiprt__ashrdi3(sa, s) != (sa >> s)) m.add("ashrdi3");
    // Division by zero is undefined for the reference operators. sb is zero exactly when b is, so
    // this covers the signed division too.
    if (b == 0) continue;
    if (chiprt__udivdi3(a, b) != a / b || chiprt__umoddi3(a, b) != a % b) m.add("udivdi3/umoddi3");
    // The quotient, 2 to the power of 63, does not fit an int64_t, so the host's own division
    // would be undefined.
    if (sb == -1 && sa == INT64_MIN) continue;
    // Signed division cuts towards zero and the remainder takes the sign of the dividend: -7 / 2
    // is -3 with remainder -1.
    if (chiprt__divdi3(sa, sb) != sa / sb || chiprt__moddi3(sa, sb) != sa % sb) m.add("divdi3/moddi3");
  }
  EXPECT_EQ(m.count, 0);
}

}  // namespace
