// The C library subset of the chip image, as its own sources see it. On the
// chip every function has its standard name; the host tests compile the same
// sources with CHIP_LIBC_TEST_PREFIX, which renames each to chiprt_NAME so it
// can be compared with the host's C library in one program.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#if defined(CHIP_LIBC_TEST_PREFIX)
#define CHIP_LIBC(name) chiprt_##name
#else
#define CHIP_LIBC(name) name
#endif

extern "C" {
int CHIP_LIBC(printf)(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CHIP_LIBC(vprintf)(const char* format, va_list args);
int CHIP_LIBC(snprintf)(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int CHIP_LIBC(vsnprintf)(char* out, size_t size, const char* format, va_list args);
int CHIP_LIBC(sscanf)(const char* in, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int CHIP_LIBC(vsscanf)(const char* in, const char* format, va_list args);
int CHIP_LIBC(putchar)(int c);
int CHIP_LIBC(puts)(const char* s);

void* CHIP_LIBC(memcpy)(void* dst, const void* src, size_t n);
void* CHIP_LIBC(memmove)(void* dst, const void* src, size_t n);
void* CHIP_LIBC(memset)(void* dst, int c, size_t n);
int CHIP_LIBC(memcmp)(const void* a, const void* b, size_t n);
size_t CHIP_LIBC(strlen)(const char* s);
char* CHIP_LIBC(strcpy)(char* dst, const char* src);
char* CHIP_LIBC(strchr)(const char* s, int c);
int CHIP_LIBC(strcmp)(const char* a, const char* b);
int CHIP_LIBC(strncmp)(const char* a, const char* b, size_t n);

int CHIP_LIBC(isspace)(int c);
int CHIP_LIBC(isdigit)(int c);
int CHIP_LIBC(isxdigit)(int c);
int CHIP_LIBC(isalpha)(int c);
int CHIP_LIBC(isalnum)(int c);
int CHIP_LIBC(isupper)(int c);
int CHIP_LIBC(islower)(int c);
int CHIP_LIBC(isprint)(int c);
int CHIP_LIBC(tolower)(int c);
int CHIP_LIBC(toupper)(int c);

int CHIP_LIBC(rand)(void);
void CHIP_LIBC(srand)(unsigned int seed);
int CHIP_LIBC(atoi)(const char* s);
int CHIP_LIBC(abs)(int value);

float CHIP_LIBC(sinf)(float x);
}

namespace chip_libc {

// Where standard output goes, one byte at a time: UART2 on the chip
// (console_uart.cpp); the host tests supply their own.
void console_write(unsigned char byte);
// One character of standard output, a CR before every LF (stdout.cpp).
void console_put(char c);

}  // namespace chip_libc
