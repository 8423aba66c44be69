// String and memory functions. The compiler may turn a loop into a call of
// memcpy or memset, so those two are built without that (see CMakeLists.txt).
#include "runtime/libc/api.h"

extern "C" void* CHIP_LIBC(memcpy)(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

extern "C" void* CHIP_LIBC(memmove)(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

extern "C" void* CHIP_LIBC(memset)(void* dst, int c, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(c);
  return dst;
}

extern "C" int CHIP_LIBC(memcmp)(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

extern "C" size_t CHIP_LIBC(strlen)(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

extern "C" char* CHIP_LIBC(strcpy)(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++) != '\0') {
  }
  return dst;
}

// The terminating NUL counts as part of the string: strchr(s, 0) finds it.
extern "C" char* CHIP_LIBC(strchr)(const char* s, int c) {
  char wanted = static_cast<char>(c);
  for (;; ++s) {
    if (*s == wanted) return const_cast<char*>(s);
    if (*s == '\0') return nullptr;
  }
}

// Bytes compare as unsigned char.
extern "C" int CHIP_LIBC(strncmp)(const char* a, const char* b, size_t n) {
  for (; n; --n, ++a, ++b) {
    auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == '\0') return 0;
  }
  return 0;
}

extern "C" int CHIP_LIBC(strcmp)(const char* a, const char* b) {
  return CHIP_LIBC(strncmp)(a, b, static_cast<size_t>(-1));
}
