// The length modifiers printf and scanf share, each read to one code: 'H' hh,
// 'h' h, 'l' l, 'L' ll (and j, q), 'z' z (and t), 0 none.
#pragma once

namespace chip_libc {

// Reads the modifier at p, if any, into *length; returns what follows it.
// File-local in each user, so that each keeps it in its own body.
static inline const char* read_length_modifier(const char* p, char* length) {
  *length = 0;
  if (p[0] == 'h' && p[1] == 'h') return *length = 'H', p + 2;
  if (p[0] == 'l' && p[1] == 'l') return *length = 'L', p + 2;
  if (*p == 'h' || *p == 'l') return *length = *p, p + 1;
  if (*p == 'j' || *p == 'q') return *length = 'L', p + 1;
  if (*p == 'z' || *p == 't') return *length = 'z', p + 1;
  return p;
}

}  // namespace chip_libc
