/* The chip's mathematics: sinf, as the tone table needs it. */
#ifndef CHIP_MATH_H
#define CHIP_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

float sinf(float x);

#ifdef __cplusplus
}
#endif

#endif
