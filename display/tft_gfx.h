// Shapes and text on the TFT, built only from the driver's pixel, fast lines
// and filled rectangle (display/tft_master.h), which do all the clipping.
// Coordinates, lengths and radii are signed 16-bit; colours RGB 5-6-5.
#pragma once

#include "display/tft_master.h"

// ---- Text state (shared by every caller; set it before writing) ----
extern unsigned short cursor_x;
extern unsigned short cursor_y;
extern unsigned short textsize;
extern unsigned short textcolor;
extern unsigned short textbgcolor;
extern unsigned short wrap;
extern unsigned short rotation;

// ---- Shapes ----
// Arc masks: 0x1 upper left, 0x2 upper right, 0x4 lower right, 0x8 lower left.
void tft_drawCircle(short x0, short y0, short r, unsigned short color);
void tft_drawCircleHelper(short x0, short y0, short r, unsigned char cornername, unsigned short color);
void tft_fillCircle(short x0, short y0, short r, unsigned short color);
// Halves: 0x1 right, 0x2 left; each run stretched down by `delta`.
void tft_fillCircleHelper(short x0, short y0, short r, unsigned char cornername, short delta,
                          unsigned short color);
void tft_drawLine(short x0, short y0, short x1, short y1, unsigned short color);
void tft_drawRect(short x, short y, short w, short h, unsigned short color);
void tft_drawRoundRect(short x, short y, short w, short h, short r, unsigned short color);
void tft_fillRoundRect(short x, short y, short w, short h, short r, unsigned short color);
void tft_drawTriangle(short x0, short y0, short x1, short y1, short x2, short y2, unsigned short color);
void tft_fillTriangle(short x0, short y0, short x1, short y1, short x2, short y2, unsigned short color);
// One bit a pixel, rows of (w + 7) / 8 bytes, most significant bit leftmost.
void tft_drawBitmap(short x, short y, const unsigned char* bitmap, short w, short h, unsigned short color);

// ---- Text ----
void tft_setCursor(short x, short y);
void tft_setTextSize(unsigned char s);
void tft_setTextColor(unsigned short c);                    // transparent background
void tft_setTextColor2(unsigned short c, unsigned short b);  // opaque unless b == c
void tft_setTextWrap(signed char w);
void tft_write(unsigned char c);
void tft_writeString(const char* str);
void tft_drawChar(short x, short y, unsigned char c, unsigned short color, unsigned short bg, unsigned char size);

// ---- Rotation and size ----
unsigned char tft_getRotation();
void tft_gfx_setRotation(unsigned char x);  // the graphics layer's number and size only
short tft_width();
short tft_height();
