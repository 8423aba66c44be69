// putchar and puts over the console byte sink; the LF rule is applied here,
// once for every way text reaches standard output.
#include "runtime/libc/api.h"

void chip_libc::console_put(char c) {
  if (c == '\n') console_write('\r');
  console_write(static_cast<unsigned char>(c));
}

extern "C" int CHIP_LIBC(putchar)(int c) {
  chip_libc::console_put(static_cast<char>(c));
  return static_cast<unsigned char>(c);
}

extern "C" int CHIP_LIBC(puts)(const char* s) {
  while (*s) chip_libc::console_put(*s++);
  chip_libc::console_put('\n');
  return 1;
}
