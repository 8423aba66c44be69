/* Fixed-width integers from the compiler's own freestanding definitions. */
#ifndef CHIP_STDINT_H
#define CHIP_STDINT_H
#include <stdint-gcc.h>
#endif
