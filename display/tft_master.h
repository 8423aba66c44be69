// The TFT panel driver: an ILI934x-class controller on SPI1 (write only), with
// D/C on RB0, chip select on RB1 and reset on RB2. It starts the controller,
// keeps the logical screen size of the current rotation, and draws the
// primitives everything else on the screen is built from.
#pragma once

#include <cstdint>

// The panel in its portrait (rotation 0) orientation.
constexpr unsigned short kTftPanelWidth = 240;
constexpr unsigned short kTftPanelHeight = 320;

// Logical screen size for the current rotation (shared with tft_gfx).
extern unsigned short _width;
extern unsigned short _height;

// Low-level transfers; each returns once its frame has left the shift register.
void tft_spiwrite8(unsigned char c);    // one 8-bit frame, channel back to 16-bit after
void tft_spiwrite16(unsigned short c);  // one frame at the current width
void tft_spiwrite(unsigned char c);     // one frame at the current width

// Framed writes: one chip-select period each.
void tft_writecommand(unsigned char c);
void tft_writecommand16(unsigned short c);
void tft_writedata(unsigned char c);
void tft_writedata16(unsigned short c);
void tft_pushColor(unsigned short color);

void tft_init_hw();
void tft_begin();
void tft_setAddrWindow(unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1);
void tft_drawPixel(short x, short y, unsigned short color);
void tft_drawFastVLine(short x, short y, short h, unsigned short color);
void tft_drawFastHLine(short x, short y, short w, unsigned short color);
void tft_fillRect(short x, short y, short w, short h, unsigned short color);
void tft_fillScreen(unsigned short color);
unsigned short tft_Color565(unsigned char r, unsigned char g, unsigned char b);
void tft_setRotation(unsigned char m);

// Busy-waits on the core timer; both reset its count.
void delay_ms(std::uint32_t i);
void delay_us(std::uint32_t i);
