// sscanf: the conversions the firmware reads with, as the host's C library
// reads them.
//
// Directives: white space, ordinary characters, %% and the conversions
// s c d i u o x X n and f (e g a E G A the same), with * (no assignment), a
// width, and the lengths hh h l ll j z t for the integer conversions. %f
// stores a float correctly rounded (to nearest, ties to even) from decimal or
// hexadecimal text, or inf, infinity, nan; with the length l (a double) it is
// not supported and ends the scan.
#include <stdint.h>

#include "runtime/libc/api.h"
#include "runtime/libc/bignum.h"
#include "runtime/libc/length_modifier.h"

namespace chip_libc {
namespace {

// Significant decimal digits kept; the rest only count as "not zero". Every
// point halfway between two floats has at most 113 of them, so the rounding
// is decided within the kept digits or by that flag.
constexpr int kMaxDigits = 120;
constexpr int kEof = -1;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text being read, with the width of the current conversion as a limit.
struct Input {
  const char* p;
  int consumed = 0;
  int limit = -1;  // characters the conversion may still take; -1: no limit

  char peek() const { return (limit == 0) ? '\0' : *p; }
  char take() {
    char c = peek();
    if (c != '\0') {
      ++p;
      ++consumed;
      if (limit > 0) --limit;
    }
    return c;
  }
  bool accept(char wanted) {  // case-insensitive for letters
    if (lower(peek()) != wanted) return false;
    take();
    return true;
  }
  bool accept_word(const char* word) {
    for (; *word; ++word) {
      if (!accept(*word)) return false;
    }
    return true;
  }
};

uint32_t pack_float(bool negative, uint32_t magnitude_bits) {
  return (negative ? 0x80000000u : 0u) | magnitude_bits;
}

// The float bits of q * 2^-s with q < 2^24 after rounding by `round_up`.
uint32_t float_bits(uint32_t q, int s, bool round_up) {
  if (round_up && ++q == (1u << 24)) {
    q >>= 1;
    --s;
  }
  if (q == 0) return 0;
  if (q < (1u << 23)) return q;  // subnormal: s is 149 here
  int exponent = 23 - s;
  if (exponent > 127) return 0x7F800000u;
  return (static_cast<uint32_t>(exponent + 127) << 23) | (q - (1u << 23));
}

// Rounds value = digits * 10^exponent (digits holds the kept significant
// digits; `sticky` says a dropped digit was not zero) to a float.
uint32_t decimal_to_float(const char* digits, int count, int exponent, bool sticky) {
  if (count == 0) return 0;
  int magnitude = count + exponent;  // 10^(magnitude-1) <= value < 10^magnitude
  if (magnitude > 40) return 0x7F800000u;
  if (magnitude < -46) return 0;
  BigNum num, den;
  num.set(0);
  for (int i = 0; i < count; ++i) num.multiply_add(10, static_cast<uint32_t>(digits[i] - '0'));
  den.set(1);
  for (int i = 0; i < exponent; ++i) num.multiply_add(10, 0);
  for (int i = 0; i < -exponent; ++i) den.multiply_add(10, 0);

  // q = floor(value * 2^s) with 2^23 <= q < 2^24, or s = 149 for a subnormal.
  int s = 24 - (num.bit_length() - den.bit_length());
  for (;;) {
    if (s > 149) s = 149;
    BigNum n = num, d = den;
    if (s >= 0) n.shift_left(s);
    else d.shift_left(-s);
    uint32_t q = 0;
    for (int bit = 24; bit >= 0; --bit) {
      BigNum part = d;
      part.shift_left(bit);
      if (n.compare(part) >= 0) {
        n.subtract(part);
        q |= 1u << bit;
      }
    }
    if (q >= (1u << 24)) {
      --s;
      continue;
    }
    n.shift_left(1);  // twice the remainder against the divisor: the half
    int against_half = n.compare(d);
    bool up = against_half > 0 || (against_half == 0 && (sticky || (q & 1u)));
    return float_bits(q, s, up);
  }
}

int bit_length(uint64_t m) {
  uint32_t high = static_cast<uint32_t>(m >> 32);
  if (high) return 64 - __builtin_clz(high);
  uint32_t low = static_cast<uint32_t>(m);
  return low ? 32 - __builtin_clz(low) : 0;
}

// Rounds value = m * 2^exponent (`sticky`: bits below m were not zero).
uint32_t binary_to_float(uint64_t m, int exponent, bool sticky) {
  if (m == 0) return 0;
  int top = bit_length(m) - 1 + exponent;  // value's leading bit is 2^top
  if (top > 128) return 0x7F800000u;
  if (top < -151) return 0;
  int s = 23 - top;
  if (s > 149) s = 149;
  int shift = exponent + s;  // q = m * 2^shift
  if (shift >= 0) return float_bits(static_cast<uint32_t>(m << shift), s, false);
  int drop = -shift;
  if (drop > 64) return float_bits(0, s, false);  // below half the smallest step
  uint64_t q = drop == 64 ? 0 : m >> drop;
  uint64_t rest = drop == 64 ? m : m & ((static_cast<uint64_t>(1) << drop) - 1);
  uint64_t half = static_cast<uint64_t>(1) << (drop - 1);
  bool up = rest > half || (rest == half && (sticky || (q & 1u)));
  return float_bits(static_cast<uint32_t>(q), s, up);
}

// An exponent part after `marker` (e or p): an optional sign and decimal
// digits, none of which may follow; 0 without the marker.
int read_exponent(Input& in, char marker) {
  if (!in.accept(marker)) return 0;
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.take() == '-';
  int e = 0;
  while (is_digit(in.peek())) {
    int digit = in.take() - '0';
    if (e < 100000) e = e * 10 + digit;  // far past any float's range already
  }
  return negative ? -e : e;
}

// hex-float := "0x" hexdigits [ "." hexdigits ] [ "p" exponent ], after the "0x"
bool read_hex_float(Input& in, bool negative, uint32_t& bits) {
  uint64_t m = 0;
  int exponent = 0, digits = 0;
  bool sticky = false, point = false;
  for (;;) {
    int v = hex_value(in.peek());
    if (v >= 0) {
      in.take();
      ++digits;
      if (m >> 56) {  // keep 60 bits or so; the rest is only "not zero"
        sticky |= v != 0;
        if (!point) exponent += 4;
      } else {
        m = (m << 4) | static_cast<unsigned>(v);
        if (point) exponent -= 4;
      }
    } else if (in.peek() == '.' && !point) {
      in.take();
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  exponent += read_exponent(in, 'p');
  bits = pack_float(negative, binary_to_float(m, exponent, sticky));
  return true;
}

// decimal := digits [ "." digits ] [ "e" exponent ], at least one digit
bool read_decimal_float(Input& in, bool negative, uint32_t& bits) {
  char digits[kMaxDigits];
  int count = 0, seen = 0, exponent = 0;
  bool sticky = false, point = false;
  for (;;) {
    char d = in.peek();
    if (is_digit(d)) {
      in.take();
      ++seen;
      if (count == 0 && d == '0') {
        if (point) --exponent;
      } else if (count < kMaxDigits) {
        digits[count++] = d;
        if (point) --exponent;
      } else {
        sticky |= d != '0';
        if (!point) ++exponent;
      }
    } else if (d == '.' && !point) {
      in.take();
      point = true;
    } else {
      break;
    }
  }
  if (seen == 0) return false;
  exponent += read_exponent(in, 'e');
  bits = pack_float(negative, decimal_to_float(digits, count, exponent, sticky));
  return true;
}

// number := [ sign ] ( "inf" [ "inity" ] | "nan" | hex-float | decimal ), as
// the host's scanf reads it: false when the text matches none.
bool read_float(Input& in, uint32_t& bits) {
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.take() == '-';
  char c = lower(in.peek());
  if (c == 'i') {
    if (!in.accept_word("inf")) return false;
    if (lower(in.peek()) == 'i' && !in.accept_word("inity")) return false;
    bits = pack_float(negative, 0x7F800000u);
    return true;
  }
  if (c == 'n') {
    if (!in.accept_word("nan")) return false;
    bits = pack_float(negative, 0x7FC00000u);
    return true;
  }
  if (in.peek() == '0' && lower(in.p[1]) == 'x' && in.limit != 1) {
    in.take();
    in.take();
    return read_hex_float(in, negative, bits);
  }
  return read_decimal_float(in, negative, bits);
}

// Reads an integer as the host's strtol (is_signed) or strtoul would, base 0
// by its prefix, saturated at the limits of the host's 64-bit long.
bool read_integer(Input& in, int base, bool is_signed, uint64_t& value) {
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.take() == '-';
  if ((base == 16 || base == 0) && in.peek() == '0' && lower(in.p[1]) == 'x' && hex_value(in.p[2]) >= 0 &&
      in.limit != 1 && in.limit != 2) {
    in.take();
    in.take();
    base = 16;
  } else if (base == 0) {
    base = in.peek() == '0' ? 8 : 10;
  }
  int digits = 0;
  bool overflow = false;
  uint64_t v = 0;
  for (;;) {
    int d = hex_value(in.peek());
    if (d < 0 || d >= base) break;
    in.take();
    ++digits;
    if (v > (UINT64_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) overflow = true;
    else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (digits == 0) return false;
  constexpr uint64_t kLongMax = UINT64_MAX >> 1;
  if (is_signed && negative) value = (overflow || v > kLongMax + 1) ? kLongMax + 1 : 0 - v;
  else if (is_signed) value = (overflow || v > kLongMax) ? kLongMax : v;
  else value = overflow ? UINT64_MAX : (negative ? 0 - v : v);
  return true;
}

void store_integer(void* target, char length, uint64_t value) {
  switch (length) {
    case 'H': *static_cast<signed char*>(target) = static_cast<signed char>(value); break;
    case 'h': *static_cast<short*>(target) = static_cast<short>(value); break;
    case 'l': *static_cast<long*>(target) = static_cast<long>(value); break;
    case 'L': *static_cast<long long*>(target) = static_cast<long long>(value); break;
    case 'z': *static_cast<size_t*>(target) = static_cast<size_t>(value); break;
    default: *static_cast<int*>(target) = static_cast<int>(value); break;
  }
}

int scan(const char* text, const char* f, va_list args) {
  va_list ap;
  va_copy(ap, args);
  Input in{text};
  int assigned = 0;
  bool converted_any = false;
  int result = 0;
  for (; *f != '\0'; ++f) {
    if (is_space(*f)) {
      while (is_space(in.peek())) in.take();
      continue;
    }
    if (*f != '%' || f[1] == '%') {  // an ordinary character, or %% after white space
      if (*f == '%') {
        ++f;
        while (is_space(in.peek())) in.take();
      }
      if (in.peek() == '\0') {
        result = converted_any ? assigned : kEof;
        goto done;
      }
      if (in.peek() != *f) goto matching_failure;
      in.take();
      continue;
    }
    {
      ++f;
      bool suppress = false;
      if (*f == '*') {
        suppress = true;
        ++f;
      }
      int width = -1;
      if (is_digit(*f)) {
        width = 0;
        while (is_digit(*f)) width = width * 10 + (*f++ - '0');
      }
      char length;
      f = read_length_modifier(f, &length);
      char conversion = *f;
      if (conversion == '\0') goto matching_failure;

      if (conversion == 'n') {
        if (!suppress) store_integer(va_arg(ap, void*), length, static_cast<uint64_t>(in.consumed));
        continue;
      }
      if (conversion != 'c') {
        while (is_space(in.peek())) in.take();
      }
      if (in.peek() == '\0') {
        result = converted_any ? assigned : kEof;
        goto done;
      }
      in.limit = width > 0 ? width : -1;
      switch (conversion) {
        case 's': {
          char* out = suppress ? nullptr : va_arg(ap, char*);
          while (in.peek() != '\0' && !is_space(in.peek())) {
            char c = in.take();
            if (out) *out++ = c;
          }
          if (out) *out = '\0';
          break;
        }
        case 'c': {
          char* out = suppress ? nullptr : va_arg(ap, char*);
          int n = width > 0 ? width : 1;
          in.limit = n;
          for (int i = 0; i < n; ++i) {
            if (in.peek() == '\0') {
              if (i == 0) goto matching_failure;
              break;
            }
            char c = in.take();
            if (out) *out++ = c;
          }
          break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
          int base = conversion == 'i' ? 0 : conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
          uint64_t value;
          if (!read_integer(in, base, conversion == 'd' || conversion == 'i', value)) goto matching_failure;
          if (!suppress) store_integer(va_arg(ap, void*), length, value);
          break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
          if (length != 0) goto matching_failure;
          uint32_t bits;
          if (!read_float(in, bits)) goto matching_failure;
          if (!suppress) __builtin_memcpy(va_arg(ap, float*), &bits, sizeof bits);
          break;
        }
        default:
          goto matching_failure;
      }
      in.limit = -1;
      converted_any = true;
      if (!suppress) ++assigned;
    }
  }
matching_failure:
  result = assigned;
done:
  va_end(ap);
  return result;
}

}  // namespace
}  // namespace chip_libc

extern "C" int CHIP_LIBC(vsscanf)(const char* in, const char* format, va_list args) {
  return chip_libc::scan(in, format, args);
}

extern "C" int CHIP_LIBC(sscanf)(const char* in, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CHIP_LIBC(vsscanf)(in, format, args);
  va_end(args);
  return n;
}
