// Character classes of the "C" locale: only ASCII belongs to any class, and
// EOF or a byte above 127 to none.
#include "runtime/libc/api.h"

namespace {
bool in(int c, int low, int high) { return c >= low && c <= high; }
}  // namespace

extern "C" int CHIP_LIBC(isspace)(int c) { return c == ' ' || in(c, '\t', '\r'); }
extern "C" int CHIP_LIBC(isdigit)(int c) { return in(c, '0', '9'); }
extern "C" int CHIP_LIBC(isupper)(int c) { return in(c, 'A', 'Z'); }
extern "C" int CHIP_LIBC(islower)(int c) { return in(c, 'a', 'z'); }
extern "C" int CHIP_LIBC(isalpha)(int c) { return CHIP_LIBC(isupper)(c) || CHIP_LIBC(islower)(c); }
extern "C" int CHIP_LIBC(isalnum)(int c) { return CHIP_LIBC(isalpha)(c) || CHIP_LIBC(isdigit)(c); }
extern "C" int CHIP_LIBC(isxdigit)(int c) { return CHIP_LIBC(isdigit)(c) || in(c, 'a', 'f') || in(c, 'A', 'F'); }
extern "C" int CHIP_LIBC(isprint)(int c) { return in(c, ' ', '~'); }
extern "C" int CHIP_LIBC(tolower)(int c) { return CHIP_LIBC(isupper)(c) ? c - 'A' + 'a' : c; }
extern "C" int CHIP_LIBC(toupper)(int c) { return CHIP_LIBC(islower)(c) ? c - 'a' + 'A' : c; }
