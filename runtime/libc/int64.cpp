// The 64-bit integer helpers that gcc calls on a 32-bit target when it does
// not expand an operation inline (it prefers the call at -Os): shifts by a
// variable count, division and remainder. Written on 32-bit halves and
// constant shifts only, so none of them calls another.
#include <stdint.h>

#if defined(CHIP_LIBC_TEST_PREFIX)
#define CHIP_LIBGCC(name) chiprt##name
#else
#define CHIP_LIBGCC(name) name
#endif

namespace {

union Words {
  uint64_t all;
  struct {
    uint32_t low, high;  // little-endian
  } w;
};

uint64_t join(uint32_t high, uint32_t low) {
  Words v;
  v.w.high = high;
  v.w.low = low;
  return v.all;
}

// Unsigned n / d with the remainder, one bit per step.
uint64_t divide(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d == 0) {  // the hardware divider's choice: no trap, an all-ones quotient
    *remainder = n;
    return ~static_cast<uint64_t>(0);
  }
  uint64_t q = 0, r = 0;
  for (int i = 0; i < 64; ++i) {
    r = (r << 1) | (n >> 63);
    n <<= 1;
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
  }
  *remainder = r;
  return q;
}

}  // namespace

extern "C" {

int64_t CHIP_LIBGCC(__ashldi3)(int64_t a, int b) {
  Words v;
  v.all = static_cast<uint64_t>(a);
  b &= 63;
  if (b == 0) return a;
  if (b >= 32) return static_cast<int64_t>(join(v.w.low << (b - 32), 0));
  return static_cast<int64_t>(join((v.w.high << b) | (v.w.low >> (32 - b)), v.w.low << b));
}

int64_t CHIP_LIBGCC(__lshrdi3)(int64_t a, int b) {
  Words v;
  v.all = static_cast<uint64_t>(a);
  b &= 63;
  if (b == 0) return a;
  if (b >= 32) return static_cast<int64_t>(join(0, v.w.high >> (b - 32)));
  return static_cast<int64_t>(join(v.w.high >> b, (v.w.low >> b) | (v.w.high << (32 - b))));
}

int64_t CHIP_LIBGCC(__ashrdi3)(int64_t a, int b) {
  Words v;
  v.all = static_cast<uint64_t>(a);
  b &= 63;
  if (b == 0) return a;
  auto high = static_cast<int32_t>(v.w.high);
  if (b >= 32) {
    return static_cast<int64_t>(join(static_cast<uint32_t>(high >> 31), static_cast<uint32_t>(high >> (b - 32))));
  }
  return static_cast<int64_t>(join(static_cast<uint32_t>(high >> b), (v.w.low >> b) | (v.w.high << (32 - b))));
}

uint64_t CHIP_LIBGCC(__udivdi3)(uint64_t n, uint64_t d) {
  uint64_t r;
  return divide(n, d, &r);
}

uint64_t CHIP_LIBGCC(__umoddi3)(uint64_t n, uint64_t d) {
  uint64_t r;
  divide(n, d, &r);
  return r;
}

int64_t CHIP_LIBGCC(__divdi3)(int64_t n, int64_t d) {
  bool negative = (n < 0) != (d < 0);
  uint64_t r;
  uint64_t q = divide(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                      d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), &r);
  return static_cast<int64_t>(negative ? 0 - q : q);
}

int64_t CHIP_LIBGCC(__moddi3)(int64_t n, int64_t d) {
  uint64_t r;
  divide(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
         d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), &r);
  return static_cast<int64_t>(n < 0 ? 0 - r : r);
}

}  // extern "C"
