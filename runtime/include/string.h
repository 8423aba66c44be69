/* The chip's string and memory functions. */
#ifndef CHIP_STRING_H
#define CHIP_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
char* strcpy(char* dst, const char* src);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);

#ifdef __cplusplus
}
/* C++ has the const-correct pair, both bound to the one C function. */
extern "C++" {
char* strchr(char* s, int c) __asm__("strchr");
const char* strchr(const char* s, int c) __asm__("strchr");
}
#else
char* strchr(const char* s, int c);
#endif

#endif
