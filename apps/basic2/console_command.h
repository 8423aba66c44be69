// What the two BASIC consoles do with a command line before they act on it:
// split it into the first word and a number, and turn the number into the
// value of a BASIC variable. Also the download's copy into the program text.
#pragma once

#include <stdio.h>

constexpr int kCommandWordSize = 30;  // the first word: 29 characters and a NUL

namespace console_detail {

// The blanks of the standard formatted input's %s.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace console_detail

// The first blank-delimited word into `cmd` (at most 29 characters; the rest
// of a longer word is passed over), then a number into `value`. A field the
// line does not supply keeps its previous content, so an empty line leaves
// both as the last command had them.
inline void scan_command(const char* line, char (&cmd)[kCommandWordSize], float* value) {
  int used = 0;
  if (sscanf(line, "%29s%n", cmd, &used) < 1) return;
  const char* rest = line + used;
  while (*rest != '\0' && !console_detail::is_blank(*rest)) ++rest;
  sscanf(rest, "%f", value);
}

// Truncates toward zero; beyond the int range (and NaN, as the chip's FPU
// gives it) the result saturates.
inline int float_to_int(float value) {
  if (!(value < 2147483648.0f)) return 2147483647;
  if (value < -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

// A string copy that never runs past `size` bytes of `dst` and always ends it.
inline void copy_text(char* dst, const char* src, int size) {
  int n = 0;
  for (; n < size - 1 && src[n] != '\0'; ++n) dst[n] = src[n];
  dst[n] = '\0';
}

// True when the machine read stopped because the buffer was full rather than
// at its terminator: it stores at most size - 1 characters, and a read that
// ended earlier leaves the byte before the last at 0.
inline bool machine_read_filled(const char* buffer, int size) { return buffer[size - 2] != '\0'; }
