/* The chip's standard output: formatted output to UART2 or to a buffer, and
   formatted input from a string. Written for the firmware's own needs; see
   runtime/libc/format.cpp and scan.cpp for the conversions they accept. */
#ifndef CHIP_STDIO_H
#define CHIP_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)

#ifdef __cplusplus
extern "C" {
#endif

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);
int snprintf(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* out, size_t size, const char* format, va_list args);
int sscanf(const char* in, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int vsscanf(const char* in, const char* format, va_list args);
int putchar(int c);
int puts(const char* s);

#ifdef __cplusplus
}
#endif

#endif
