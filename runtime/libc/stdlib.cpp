// rand and srand with the host C library's default generator, so a program
// draws the same numbers on the chip as on the host: an additive lagged
// Fibonacci generator over 34 words, r[i] = r[i-3] + r[i-31], seeded by the
// minimal standard generator (16807 * r mod 2^31 - 1) and run 310 steps
// before its first output; each output is the new word shifted right by one.
// atoi and abs.
#include <stdint.h>

#include "runtime/libc/api.h"

namespace {

constexpr int kLag = 31;
constexpr int kShortLag = 3;
constexpr int kWarmUp = 310;

struct Generator {
  uint32_t r[kLag];
  int front = kShortLag;  // r[front] += r[rear], both moving round the ring
  int rear = 0;

  void seed(uint32_t s) {
    if (s == 0) s = 1;
    r[0] = s;
    auto word = static_cast<int32_t>(s);  // a seed above 2^31 counts as negative
    for (int i = 1; i < kLag; ++i) {
      // 16807 * word mod (2^31 - 1) by Schrage's method; no step overflows.
      int32_t hi = word / 127773, lo = word % 127773;
      word = 16807 * lo - 2836 * hi;
      if (word < 0) word += 2147483647;
      r[i] = static_cast<uint32_t>(word);
    }
    front = kShortLag;
    rear = 0;
    for (int i = 0; i < kWarmUp; ++i) next();
  }

  uint32_t next() {
    r[front] += r[rear];
    uint32_t result = r[front] >> 1;
    front = (front + 1) % kLag;
    rear = (rear + 1) % kLag;
    return result;
  }
};

Generator& generator() {
  static bool seeded = false;
  static Generator g;
  if (!seeded) {
    g.seed(1);  // rand before any srand draws as after srand(1)
    seeded = true;
  }
  return g;
}

}  // namespace

extern "C" void CHIP_LIBC(srand)(unsigned int seed) { generator().seed(seed); }
extern "C" int CHIP_LIBC(rand)(void) { return static_cast<int>(generator().next()); }

// Leading white space, an optional sign, decimal digits; wraps as the host's
// does (through a 64-bit long) where the text does not fit.
extern "C" int CHIP_LIBC(atoi)(const char* s) {
  while (CHIP_LIBC(isspace)(static_cast<unsigned char>(*s))) ++s;
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') ++s;
  uint32_t value = 0;
  while (*s >= '0' && *s <= '9') value = value * 10 + static_cast<uint32_t>(*s++ - '0');
  return static_cast<int>(negative ? 0 - value : value);
}

extern "C" int CHIP_LIBC(abs)(int value) { return value < 0 ? -value : value; }
