/* The compiler's own limits: there is no other C library below it. */
#ifndef CHIP_LIMITS_H
#define CHIP_LIMITS_H
#define _LIBC_LIMITS_H_ 1
#include_next <limits.h>
#endif
