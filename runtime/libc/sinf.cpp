// sinf, computed in double precision and rounded once to float, so that it
// gives the correctly rounded value (as the host's C library does) for all
// but inputs whose sine lies within about 1e-16 of a halfway point between
// two floats. The argument is reduced by multiples of pi/2 in three parts,
// exact enough for |x| below 2^20; beyond that the reduction loses digits.
#include <stdint.h>

#include "runtime/libc/api.h"

namespace {

// pi/2 = kPio2High + kPio2Mid + kPio2Low; the first two have 33 significant
// bits, so k * part is exact for k below 2^20.
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2High = 1.57079632673412561417e+00;
constexpr double kPio2Mid = 6.07710050630396597660e-11;
constexpr double kPio2Low = 2.02226624879595063154e-21;
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52

// Taylor series about 0, enough terms for |r| <= pi/4 to full double
// precision: sin r = r - r^3 P(r^2), cos r = 1 - r^2 Q(r^2), the
// coefficients highest power first.
constexpr double kSinCoefficients[] = {
    1.0 / 121645100408832000.0,  // 1/19!
    -1.0 / 355687428096000.0, 1.0 / 1307674368000.0, -1.0 / 6227020800.0, 1.0 / 39916800.0,
    -1.0 / 362880.0,          1.0 / 5040.0,          -1.0 / 120.0,        1.0 / 6.0,
};
constexpr double kCosCoefficients[] = {
    1.0 / 6402373705728000.0,  // 1/18!
    -1.0 / 20922789888000.0, 1.0 / 87178291200.0, -1.0 / 479001600.0, 1.0 / 3628800.0,
    -1.0 / 40320.0,          1.0 / 720.0,         -1.0 / 24.0,        1.0 / 2.0,
};

template <int N>
double polynomial(const double (&coefficients)[N], double x) {
  double p = coefficients[0];
  for (int i = 1; i < N; ++i) p = p * x + coefficients[i];
  return p;
}

double sin_series(double r) { return r - r * (r * r) * polynomial(kSinCoefficients, r * r); }
double cos_series(double r) { return 1.0 - (r * r) * polynomial(kCosCoefficients, r * r); }

}  // namespace

extern "C" float CHIP_LIBC(sinf)(float x) {
  uint32_t bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  if ((bits & 0x7F800000u) == 0x7F800000u) return x - x;  // NaN for inf and NaN
  if ((bits & 0x7FFFFFFFu) < 0x39800000u) return x;        // |x| < 2^-12: sin x rounds to x
  double d = x;
  // k = x * 2/pi rounded to an integer: adding 1.5 * 2^52 leaves k in the
  // low bits of the sum (for |k| < 2^51; above that x is far past 2^20).
  double shifted = d * kTwoOverPi + kRoundingShift;
  uint64_t shifted_bits;
  __builtin_memcpy(&shifted_bits, &shifted, sizeof shifted_bits);
  double kd = shifted - kRoundingShift;
  int quadrant = static_cast<int>(shifted_bits & 3);
  double r = ((d - kd * kPio2High) - kd * kPio2Mid) - kd * kPio2Low;
  double s;
  switch (quadrant) {
    case 0: s = sin_series(r); break;
    case 1: s = cos_series(r); break;
    case 2: s = -sin_series(r); break;
    default: s = -cos_series(r); break;
  }
  return static_cast<float>(s);
}
