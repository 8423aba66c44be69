// printf and snprintf: one formatter over two outputs.
//
// Conversions: d i u o x X c s p % and f F, with the flags - + space # 0,
// a width and a precision (digits or *), and the lengths hh h l ll j z t.
// %f is exact: the decimal digits are those of the binary value, rounded to
// nearest with ties to even, as the host's C library prints them. Precision
// beyond kMaxPrecision digits is cut to it. Other conversions are copied to
// the output as written.
#include <stdint.h>

#include "runtime/libc/api.h"
#include "runtime/libc/bignum.h"
#include "runtime/libc/length_modifier.h"

namespace chip_libc {
namespace {

// Digits after the point that format_fixed can hold. Its fraction buffer has exactly this size, so
// the precision has to be clamped before that buffer is filled.
constexpr int kMaxPrecision = 64;
constexpr int kMaxIntegerDigits = 310;  // the largest double has 309

// Counts every character; stores those that fit in a buffer, or sends them to
// standard output.
struct Output {
  bool console;
  char* buffer;
  size_t capacity;
  size_t count;

  // The last byte of the buffer is kept free for the terminator. The test adds 1 to count rather
  // than subtracting 1 from capacity, which would wrap around for a capacity of 0. count grows
  // even when nothing is stored, and that gives snprintf its untruncated length.
  void put(char c) {
    if (console) {
      console_put(c);
    } else if (count + 1 < capacity) {
      buffer[count] = c;
    }
    ++count;
  }
  void repeat(char c, int n) {
    for (; n > 0; --n) put(c);
  }
  void write(const char* s, int n) {
    for (int i = 0; i < n; ++i) put(s[i]);
  }
};

// One parsed conversion. A precision of -1 means none was given, which differs from 0: the
// integer, string and %f formatters each choose their own default for it.
struct Directive {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  int precision = -1;
  char length = 0;  // 'H' hh, 'h', 'l', 'L' ll (and j), 'z' (and t)
  char conversion = 0;
};

// Quotient and remainder of a 64-bit value by 10 in 32-bit steps.
uint32_t divide_by_10(uint64_t& value) {
  uint32_t high = static_cast<uint32_t>(value >> 32);
  uint32_t low = static_cast<uint32_t>(value);
  uint32_t q_high = high / 10, r = high % 10;
  uint32_t mid = (r << 16) | (low >> 16);
  uint32_t q_mid = mid / 10;
  r = mid % 10;
  uint32_t bottom = (r << 16) | (low & 0xFFFFu);
  uint32_t q_low = bottom / 10;
  r = bottom % 10;
  value = (static_cast<uint64_t>(q_high) << 32) | (q_mid << 16) | q_low;
  return r;
}

// Digits of `value` in reverse order; returns their number.
int reverse_digits(uint64_t value, int base, bool upper, char* out) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  while (value != 0) {
    if (base == 10) {
      out[n++] = symbols[divide_by_10(value)];
    } else if (base == 16) {
      out[n++] = symbols[value & 0xF];
      value >>= 4;
    } else {
      out[n++] = symbols[value & 0x7];
      value >>= 3;
    }
  }
  return n;
}

// The order is blanks, prefix, zeros, body, so a sign or 0x stays in front of the zero fill. The
// caller works out zeros; the 0 flag is not consulted here. prefix may be null when its length is
// 0.
void pad_and_write(Output& out, const Directive& directive, const char* prefix, int prefix_length, int zeros,
                   const char* body, int body_length, bool body_reversed) {
  int total = prefix_length + zeros + body_length;
  int padding = directive.width > total ? directive.width - total : 0;
  if (!directive.left) out.repeat(' ', padding);
  out.write(prefix, prefix_length);
  out.repeat('0', zeros);
  if (body_reversed) {
    for (int i = body_length - 1; i >= 0; --i) out.put(body[i]);
  } else {
    out.write(body, body_length);
  }
  if (directive.left) out.repeat(' ', padding);
}

void format_integer(Output& out, const Directive& directive, uint64_t magnitude, bool negative) {
  char c = directive.conversion;
  int base = (c == 'x' || c == 'X' || c == 'p') ? 16 : (c == 'o' ? 8 : 10);
  // The longest case is a 64-bit value in octal, 22 digits.
  char digits[24];
  int n = reverse_digits(magnitude, base, c == 'X', digits);
  // A default precision of 1 prints zero as "0", while an explicit precision of 0 prints no digits
  // for it.
  int precision = directive.precision < 0 ? 1 : directive.precision;
  int zeros = precision > n ? precision - n : 0;
  // The # flag of octal asks for a leading 0, added only if the precision has not already produced
  // one. This also makes "%#.0o" of zero print "0".
  if (c == 'o' && directive.alternate && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;

  char prefix[2];
  int prefix_length = 0;
  bool is_signed = (c == 'd' || c == 'i');
  if (is_signed && negative) prefix[prefix_length++] = '-';
  else if (is_signed && directive.plus) prefix[prefix_length++] = '+';
  else if (is_signed && directive.space) prefix[prefix_length++] = ' ';
  if (((c == 'x' || c == 'X') && directive.alternate && magnitude != 0) || c == 'p') {
    prefix[0] = '0';
    prefix[1] = (c == 'X') ? 'X' : 'x';
    prefix_length = 2;
  }
  // The 0 flag is ignored with - or an explicit precision. The fill replaces the precision zeros
  // instead of adding to them: "%05d" of -42 has a prefix of 1 and 2 digits, so the fill is 2 and
  // the result "-0042".
  if (directive.zero && !directive.left && directive.precision < 0) {
    int fill = directive.width - prefix_length - n;
    if (fill > zeros) zeros = fill;
  }
  pad_and_write(out, directive, prefix, prefix_length, zeros, digits, n, true);
}

// Adds one unit in the last place of a decimal digit string; true if it
// carried out of the first digit.
bool round_up(char* digits, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Integer digits of m * 2^shift (shift >= 0), most significant first.
int integer_digits(uint64_t m, int shift, char* out) {
  BigNum value;
  value.set(m);
  value.shift_left(shift);
  char reversed[kMaxIntegerDigits + 3];  // whole chunks of four digits
  int n = 0;
  while (!value.is_zero()) {
    // Four digits per pass keep the number of long divisions down, and 10000 stays below the 2^16
    // limit of divide. The top chunk may bring leading zeros, which are stripped afterwards.
    uint32_t chunk = value.divide(10000u);
    for (int i = 0; i < 4; ++i) {
      reversed[n++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  while (n > 1 && reversed[n - 1] == '0') --n;
  if (n == 0) reversed[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

// gcc's vectorizer at -O3 reports a 16-byte store past `fraction` that its
// own loop bounds (i + 16 <= precision <= kMaxPrecision) rule out.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
void format_fixed(Output& out, const Directive& directive, double value) {
  uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  // The sign comes from the bit, not from a comparison, so -0.0 prints with a minus.
  bool negative = (bits >> 63) != 0;
  int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((static_cast<uint64_t>(1) << 52) - 1);
  bool upper = directive.conversion == 'F';

  char prefix[1];
  int prefix_length = 0;
  if (negative) prefix[prefix_length++] = '-';
  else if (directive.plus) prefix[prefix_length++] = '+';
  else if (directive.space) prefix[prefix_length++] = ' ';

  // Infinities and NaNs are padded with blanks even under the 0 flag, and the precision has no
  // effect on them.
  if (exponent_field == 0x7FF) {
    const char* text = mantissa ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    Directive plain = directive;
    plain.zero = false;
    pad_and_write(out, plain, prefix, prefix_length, 0, text, 3, false);
    return;
  }

  // value = m * 2^e exactly.
  uint64_t m = exponent_field ? (mantissa | (static_cast<uint64_t>(1) << 52)) : mantissa;
  // 1075 is the exponent bias 1023 plus the 52 fraction bits that m holds as an integer. For 1.0
  // the field is 1023, so m = 2^52 and e = -52. Subnormals lack the implicit top bit and share the
  // exponent of the smallest normal numbers.
  int e = exponent_field ? exponent_field - 1075 : -1074;
  int precision = directive.precision < 0 ? 6 : directive.precision;
  if (precision > kMaxPrecision) precision = kMaxPrecision;

  char integer_text[1 + kMaxIntegerDigits];
  char* integer = integer_text + 1;  // integer_text[0] takes a carry into a new first digit
  int integer_length;
  char fraction[kMaxPrecision];

  // With no bits below the point the value is an integer, so the fraction is all zeros and no
  // rounding is needed.
  if (e >= 0) {
    integer_length = integer_digits(m, e, integer);
    for (int i = 0; i < precision; ++i) fraction[i] = '0';
  } else {
    int k = -e;  // fraction bits
    // Shifting a 64-bit value by 64 or more is undefined. m is below 2^53, so the whole part is 0
    // there anyway.
    uint64_t whole = k >= 64 ? 0 : (m >> k);
    integer_length = integer_digits(whole, 0, integer);
    BigNum rest;
    rest.set(m);
    // Drops the integer bits, leaving rest / 2^k as the fraction. For k of 64 and up, m is already
    // below 2^k.
    if (k < 64) rest.take_above(k);
    for (int i = 0; i < precision; ++i) {
      // rest stays below 2^k, so after the multiplication by 10 the bits from k upwards are one
      // decimal digit, 0 to 9, and take_above removes it for the next round.
      rest.multiply_add(10, 0);
      fraction[i] = static_cast<char>('0' + rest.take_above(k));
    }
    // Round to nearest, ties to even, on what is left below the last digit.
    int against_half = rest.is_zero() ? -1 : rest.compare_power_of_two(k - 1);
    char last = precision ? fraction[precision - 1] : integer[integer_length - 1];
    // 2.5 with "%.0f" leaves exactly half; the last digit 2 is even, so it prints "2", while 3.5
    // goes up to "4".
    if (against_half > 0 || (against_half == 0 && ((last - '0') & 1))) {
      // The integer part is touched only if the fraction carries out. 9.996 with "%.2f" turns "99"
      // into "00" and "9" into "0", then a new leading 1 gives "10.00".
      bool carry = round_up(fraction, precision) && round_up(integer, integer_length);
      if (carry) {
        --integer;
        integer[0] = '1';
        ++integer_length;
      }
    }
  }

  bool point = precision > 0 || directive.alternate;
  int body_length = integer_length + (point ? 1 : 0) + precision;
  int zeros = 0;
  // "%08.2f" of -1.5 has a body of 4 and a prefix of 1, so 3 zeros give "-0001.50".
  if (directive.zero && !directive.left) {
    int fill = directive.width - prefix_length - body_length;
    if (fill > 0) zeros = fill;
  }
  // Same layout as pad_and_write, repeated here because the body lies in separate integer and
  // fraction buffers.
  int total = prefix_length + zeros + body_length;
  int padding = directive.width > total ? directive.width - total : 0;
  if (!directive.left) out.repeat(' ', padding);
  out.write(prefix, prefix_length);
  out.repeat('0', zeros);
  out.write(integer, integer_length);
  if (point) out.put('.');
  out.write(fraction, precision);
  if (directive.left) out.repeat(' ', padding);
}
#pragma GCC diagnostic pop

void format_string(Output& out, const Directive& directive, const char* s) {
  // A null string prints as "(null)" whole or not at all, never cut short by a small precision.
  if (s == nullptr) s = (directive.precision < 0 || directive.precision >= 6) ? "(null)" : "";
  int n = 0;
  while (s[n] != '\0' && (directive.precision < 0 || n < directive.precision)) ++n;
  Directive plain = directive;
  plain.zero = false;
  pad_and_write(out, plain, nullptr, 0, 0, s, n, false);
}

// Returns a pointer to the conversion character itself, which the loop in format then steps over.
// args is a reference so that values taken for * are consumed for the caller too.
const char* parse_directive(const char* p, Directive& directive, va_list& args) {
  for (;; ++p) {
    if (*p == '-') directive.left = true;
    else if (*p == '+') directive.plus = true;
    else if (*p == ' ') directive.space = true;
    else if (*p == '#') directive.alternate = true;
    else if (*p == '0') directive.zero = true;
    else break;
  }
  if (*p == '*') {
    directive.width = va_arg(args, int);
    // A negative width from * counts as the - flag plus its absolute value.
    if (directive.width < 0) {
      directive.left = true;
      directive.width = -directive.width;
    }
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') directive.width = directive.width * 10 + (*p++ - '0');
  }
  if (*p == '.') {
    ++p;
    directive.precision = 0;
    if (*p == '*') {
      directive.precision = va_arg(args, int);
      // A negative precision from * counts as not given, whereas a lone "." means 0.
      if (directive.precision < 0) directive.precision = -1;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') directive.precision = directive.precision * 10 + (*p++ - '0');
    }
  }
  p = read_length_modifier(p, &directive.length);
  directive.conversion = *p;
  return p;
}

// The type read must match the one passed. Arguments narrower than int arrive promoted, so h and
// hh read an int-sized value and cut it afterwards: "%hhu" of 300 prints 44.
uint64_t unsigned_argument(const Directive& directive, va_list& args) {
  switch (directive.length) {
    case 'L': return va_arg(args, unsigned long long);
    case 'l': return va_arg(args, unsigned long);
    case 'z': return va_arg(args, size_t);
    case 'h': return static_cast<unsigned short>(va_arg(args, unsigned int));
    case 'H': return static_cast<unsigned char>(va_arg(args, unsigned int));
    default: return va_arg(args, unsigned int);
  }
}

int64_t signed_argument(const Directive& directive, va_list& args) {
  switch (directive.length) {
    case 'L': return va_arg(args, long long);
    case 'l': return va_arg(args, long);
    // Going through intptr_t sign-extends where size_t has 32 bits; a direct conversion would turn
    // -1 into 4294967295.
    case 'z': return static_cast<int64_t>(static_cast<intptr_t>(va_arg(args, size_t)));
    case 'h': return static_cast<short>(va_arg(args, int));
    case 'H': return static_cast<signed char>(va_arg(args, int));
    default: return va_arg(args, int);
  }
}

void format(Output& out, const char* p, va_list args) {
  va_list ap;
  // On some ABIs va_list is an array type and the parameter decays to a pointer, which could not
  // bind to the va_list& of the helpers. The local copy has the real type.
  va_copy(ap, args);
  for (; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    const char* start = p;
    Directive directive;
    p = parse_directive(p + 1, directive, ap);
    switch (directive.conversion) {
      case 'd':
      case 'i': {
        int64_t value = signed_argument(directive, ap);
        // Negating in unsigned arithmetic gives the right magnitude, 2^63, even for the smallest
        // value, where negating the signed one would overflow.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        format_integer(out, directive, magnitude, value < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        format_integer(out, directive, unsigned_argument(directive, ap), false);
        break;
      case 'p': {
        uintptr_t address = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
        if (address == 0) {
          Directive text = directive;
          // Clears the precision so that "(nil)" is not truncated.
          text.precision = -1;
          format_string(out, text, "(nil)");
        } else {
          format_integer(out, directive, address, false);
        }
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        Directive plain = directive;
        plain.zero = false;
        // The length is passed as 1, so a NUL character is output like any other.
        pad_and_write(out, plain, nullptr, 0, 0, &c, 1, false);
        break;
      }
      case 's':
        format_string(out, directive, va_arg(ap, const char*));
        break;
      case 'f':
      case 'F':
        format_fixed(out, directive, va_arg(ap, double));
        break;
      case '%':
        out.put('%');
        break;
      default:
        // Steps back off the terminator, so that it is not copied out and the loop's ++p lands on
        // it again and ends.
        if (directive.conversion == '\0') --p;  // a lone % at the end
        out.write(start, static_cast<int>(p - start + 1));
        break;
    }
  }
  va_end(ap);
}

}  // namespace
}  // namespace chip_libc

using chip_libc::Output;

extern "C" int CHIP_LIBC(vsnprintf)(char* out, size_t size, const char* format, va_list args) {
  Output o{false, out, size, 0};
  chip_libc::format(o, format, args);
  // "abcdef" with size 4 stores "abc", puts the terminator at out[3] and returns 6. With size 0
  // nothing is written, so out may then be null.
  if (size > 0) out[o.count < size ? o.count : size - 1] = '\0';
  return static_cast<int>(o.count);
}

extern "C" int CHIP_LIBC(snprintf)(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CHIP_LIBC(vsnprintf)(out, size, format, args);
  va_end(args);
  return n;
}

extern "C" int CHIP_LIBC(vprintf)(const char* format, va_list args) {
  Output o{true, nullptr, 0, 0};
  chip_libc::format(o, format, args);
  // One count per formatted character; a CR that console_put adds is not included.
  return static_cast<int>(o.count);
}

extern "C" int CHIP_LIBC(printf)(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CHIP_LIBC(vprintf)(format, args);
  va_end(args);
  return n;
}
