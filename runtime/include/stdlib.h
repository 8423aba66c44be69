/* The chip's general utilities: the random generator (the same sequence as the
   host's C library), atoi, and exit, which stops the firmware (runtime/stop.h). */
#ifndef CHIP_STDLIB_H
#define CHIP_STDLIB_H

#include <stddef.h>

#define RAND_MAX 2147483647
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

int rand(void);
void srand(unsigned int seed);
int atoi(const char* s);
int abs(int value);
__attribute__((noreturn)) void exit(int status);

#ifdef __cplusplus
}
#endif

#endif
