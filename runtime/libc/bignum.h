// Unsigned integers of a few hundred bits, for exact conversions between
// binary floating point and decimal text. Fixed capacity, no allocation.
#pragma once

#include <stdint.h>

namespace chip_libc {

class BigNum {
 public:
  // 1216 bits: the integer part of the largest double (2^1024) and the
  // fraction of the smallest (1074 bits) times 10, with room to spare.
  static constexpr int kLimbs = 38;

  void set(uint64_t value) {
    limb_[0] = static_cast<uint32_t>(value);
    limb_[1] = static_cast<uint32_t>(value >> 32);
    used_ = limb_[1] ? 2 : (limb_[0] ? 1 : 0);
  }
  bool is_zero() const { return used_ == 0; }
  int bit_length() const {
    if (used_ == 0) return 0;
    return 32 * (used_ - 1) + (32 - __builtin_clz(limb_[used_ - 1]));
  }
  bool bit(int n) const {
    int i = n / 32;
    return i < used_ && ((limb_[i] >> (n % 32)) & 1u);
  }

  // this = this * factor + addend
  void multiply_add(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < used_; ++i) {
      uint64_t product = static_cast<uint64_t>(limb_[i]) * factor + carry;
      limb_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry && used_ < kLimbs) limb_[used_++] = static_cast<uint32_t>(carry);
  }

  // this = this / divisor (below 2^16); returns the remainder.
  uint32_t divide(uint32_t divisor) {
    uint32_t remainder = 0;
    for (int i = used_ - 1; i >= 0; --i) {
      // (remainder : limb) / divisor in 16-bit halves, so no 64-bit division.
      uint32_t high = (remainder << 16) | (limb_[i] >> 16);
      uint32_t q_high = high / divisor;
      remainder = high % divisor;
      uint32_t low = (remainder << 16) | (limb_[i] & 0xFFFFu);
      uint32_t q_low = low / divisor;
      remainder = low % divisor;
      limb_[i] = (q_high << 16) | q_low;
    }
    trim();
    return remainder;
  }

  void shift_left(int bits) {
    if (used_ == 0 || bits == 0) return;
    int words = bits / 32, rest = bits % 32;
    int top = used_ + words + 1;
    if (top > kLimbs) top = kLimbs;
    for (int i = top - 1; i >= 0; --i) {
      uint32_t value = 0;
      int from = i - words;
      if (from >= 0 && from < used_) value = limb_[from] << rest;
      if (rest && from - 1 >= 0 && from - 1 < used_) value |= limb_[from - 1] >> (32 - rest);
      limb_[i] = value;
    }
    used_ = top;
    trim();
  }

  // Removes and returns the bits from `bits` upwards (at most 32 of them).
  uint32_t take_above(int bits) {
    int i = bits / 32, rest = bits % 32;
    if (i >= used_) return 0;
    uint32_t value = limb_[i] >> rest;
    if (rest && i + 1 < used_) value |= limb_[i + 1] << (32 - rest);
    limb_[i] &= rest ? ((1u << rest) - 1) : 0;
    for (int j = i + 1; j < used_; ++j) limb_[j] = 0;
    used_ = i + 1;
    trim();
    return value;
  }

  // Sign of this - other.
  int compare(const BigNum& other) const {
    if (used_ != other.used_) return used_ < other.used_ ? -1 : 1;
    for (int i = used_ - 1; i >= 0; --i) {
      if (limb_[i] != other.limb_[i]) return limb_[i] < other.limb_[i] ? -1 : 1;
    }
    return 0;
  }
  // Sign of this - 2^n.
  int compare_power_of_two(int n) const {
    int length = bit_length();
    if (length != n + 1) return length < n + 1 ? -1 : 1;
    for (int i = 0; i < n / 32; ++i) {
      if (limb_[i]) return 1;
    }
    return (limb_[n / 32] & ((1u << (n % 32)) - 1)) ? 1 : 0;
  }

  // this = this - other; other must not be larger.
  void subtract(const BigNum& other) {
    uint32_t borrow = 0;
    for (int i = 0; i < used_; ++i) {
      uint32_t b = (i < other.used_ ? other.limb_[i] : 0);
      uint64_t d = static_cast<uint64_t>(limb_[i]) - b - borrow;
      limb_[i] = static_cast<uint32_t>(d);
      borrow = (d >> 63) ? 1 : 0;
    }
    trim();
  }

 private:
  void trim() {
    while (used_ > 0 && limb_[used_ - 1] == 0) --used_;
  }

  uint32_t limb_[kLimbs] = {};
  int used_ = 0;
};

}  // namespace chip_libc
