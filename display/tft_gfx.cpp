/*
 * Breaks shapes, bitmaps and text down into the driver's pixels, fast lines and filled rectangles,
 * so clipping stays in the driver. The circle routines share one octant walk and differ in what
 * they draw at each step. Text runs from tft_writeString through tft_write to tft_drawChar, with
 * position, size and colours held in globals that callers share. The screen size must be set
 * before text is written, since tft_drawChar and the wrap test read _width.
 */
#include "display/tft_gfx.h"

#include <cstdint>

#include "board/work.h"
#include "display/glcdfont.h"

unsigned short cursor_x = 0;
unsigned short cursor_y = 0;
// Zero until tft_setTextSize is called; at zero, characters show nothing and the cursor does not
// advance.
unsigned short textsize = 0;
unsigned short textcolor = 0;
unsigned short textbgcolor = 0;
unsigned short wrap = 0;
unsigned short rotation = 0;

namespace {

// Sums are worked out in int, then cut back to the 16 bits the driver takes.
inline short s16(int v) { return static_cast<short>(v); }

inline void swap_short(short& a, short& b) {
  short t = a;
  a = b;
  b = t;
}

// Midpoint circle walk over one octant, additions only: calls step(x, y) for
// each point after the first. A radius of 0 or less makes no step.
template <typename Step>
void walk_circle(short r, Step step) {
  board::work(board::Work::kCircleWalk);
  // f is the midpoint test, and ddF_x and ddF_y are its running increments. With r = 3 it starts
  // at -2 and the steps are (1, 3) and (2, 2).
  short f = s16(1 - r), ddF_x = 1, ddF_y = s16(-2 * r), x = 0, y = r;
  while (x < y) {
    if (f >= 0) {
      y = s16(y - 1);
      ddF_y = s16(ddF_y + 2);
      f = s16(f + ddF_y);
    }
    x = s16(x + 1);
    ddF_x = s16(ddF_x + 2);
    f = s16(f + ddF_x);
    step(x, y);
  }
}

constexpr int kCellColumns = 6, kCellRows = 8;  // 5 glyph columns + spacing; 7 rows + descender
constexpr unsigned char kLineFeed = 0x0A, kCarriageReturn = 0x0D, kTab = 0x09;
constexpr int kTabStep = 4;  // pixels, whatever the size

// Code 255 has no glyph in the table; it shows as code page 437's 0xFF, a
// no-break space, like the blank 0xFE.
unsigned char glyph_column(unsigned char c, int i) {
  // Column 5 is the blank spacing column. The check also keeps the index inside the table, whose
  // last entry is 254 * 5 + 4 = 1274.
  if (i >= kFontColumns || c >= kFontGlyphs) return 0;
  return font[c * kFontColumns + i];
}

}  // namespace

// ---- Circles ----

void tft_drawCircle(short x0, short y0, short r, unsigned short color) {
  // The walk starts past (0, r), so the four points on the axes are drawn here.
  tft_drawPixel(x0, s16(y0 + r), color);
  tft_drawPixel(x0, s16(y0 - r), color);
  tft_drawPixel(s16(x0 + r), y0, color);
  tft_drawPixel(s16(x0 - r), y0, color);
  walk_circle(r, [&](short x, short y) {
    tft_drawPixel(s16(x0 + x), s16(y0 + y), color);
    tft_drawPixel(s16(x0 - x), s16(y0 + y), color);
    tft_drawPixel(s16(x0 + x), s16(y0 - y), color);
    tft_drawPixel(s16(x0 - x), s16(y0 - y), color);
    tft_drawPixel(s16(x0 + y), s16(y0 + x), color);
    tft_drawPixel(s16(x0 - y), s16(y0 + x), color);
    tft_drawPixel(s16(x0 + y), s16(y0 - x), color);
    tft_drawPixel(s16(x0 - y), s16(y0 - x), color);
  });
}

void tft_drawCircleHelper(short x0, short y0, short r, unsigned char cornername, unsigned short color) {
  // Each mask bit selects two mirrored octants, which make a quarter arc. The axis points are left
  // out; in tft_drawRoundRect the straight edges cover them.
  walk_circle(r, [&](short x, short y) {
    if (cornername & 0x4) {
      tft_drawPixel(s16(x0 + x), s16(y0 + y), color);
      tft_drawPixel(s16(x0 + y), s16(y0 + x), color);
    }
    if (cornername & 0x2) {
      tft_drawPixel(s16(x0 + x), s16(y0 - y), color);
      tft_drawPixel(s16(x0 + y), s16(y0 - x), color);
    }
    if (cornername & 0x8) {
      tft_drawPixel(s16(x0 - y), s16(y0 + x), color);
      tft_drawPixel(s16(x0 - x), s16(y0 + y), color);
    }
    if (cornername & 0x1) {
      tft_drawPixel(s16(x0 - y), s16(y0 - x), color);
      tft_drawPixel(s16(x0 - x), s16(y0 - y), color);
    }
  });
}

void tft_fillCircle(short x0, short y0, short r, unsigned short color) {
  board::work(board::Work::kShape);
  // The helper starts one column away from the centre, so the centre column of 2r + 1 pixels is
  // drawn first.
  tft_drawFastVLine(x0, s16(y0 - r), s16(2 * r + 1), color);
  tft_fillCircleHelper(x0, y0, r, 3, 0, color);
}

void tft_fillCircleHelper(short x0, short y0, short r, unsigned char cornername, short delta,
                          unsigned short color) {
  walk_circle(r, [&](short x, short y) {
    // Each step fills two columns, one at offset x and one at offset y. With r = 3 and delta 0,
    // column 1 gets 7 pixels, column 3 gets 3 and column 2 gets 5, the last drawn twice.
    if (cornername & 0x1) {
      tft_drawFastVLine(s16(x0 + x), s16(y0 - y), s16(2 * y + 1 + delta), color);
      tft_drawFastVLine(s16(x0 + y), s16(y0 - x), s16(2 * x + 1 + delta), color);
    }
    if (cornername & 0x2) {
      tft_drawFastVLine(s16(x0 - x), s16(y0 - y), s16(2 * y + 1 + delta), color);
      tft_drawFastVLine(s16(x0 - y), s16(y0 - x), s16(2 * x + 1 + delta), color);
    }
  });
}

// ---- Lines and rectangles ----

// Bresenham, always from the end with the smaller x (smaller y when steep), so
// a line and its reverse give the same pixels in the same order.
void tft_drawLine(short x0, short y0, short x1, short y1, unsigned short color) {
  const bool steep = (y1 > y0 ? y1 - y0 : y0 - y1) > (x1 > x0 ? x1 - x0 : x0 - x1);
  // Swapping the axes makes the loop advance along the longer one, so the line has no gaps; the
  // plot below swaps them back.
  if (steep) {
    swap_short(x0, y0);
    swap_short(x1, y1);
  }
  if (x0 > x1) {
    swap_short(x0, x1);
    swap_short(y0, y1);
  }
  const short dx = s16(x1 - x0);
  const short dy = s16(y1 > y0 ? y1 - y0 : y0 - y1);
  const short ystep = y0 < y1 ? 1 : -1;
  // Starting at half of dx centres the steps. From (0, 0) to (4, 2), err starts at 2 and y rises
  // after x = 1 and x = 3.
  short err = s16(dx / 2);
  for (short x = x0, y = y0; x <= x1; x = s16(x + 1)) {
    if (steep) {
      tft_drawPixel(y, x, color);
    } else {
      tft_drawPixel(x, y, color);
    }
    err = s16(err - dy);
    if (err < 0) {
      y = s16(y + ystep);
      err = s16(err + dx);
    }
    if (x == x1) break;  // x1 may be the largest short
  }
}

void tft_drawRect(short x, short y, short w, short h, unsigned short color) {
  tft_drawFastHLine(x, y, w, color);
  tft_drawFastHLine(x, s16(y + h - 1), w, color);
  tft_drawFastVLine(x, y, h, color);
  tft_drawFastVLine(s16(x + w - 1), y, h, color);
}

void tft_drawRoundRect(short x, short y, short w, short h, short r, unsigned short color) {
  // The straight edges stop r short of each corner: w = 20 and r = 4 leave a run of 12. A negative
  // run draws nothing.
  tft_drawFastHLine(s16(x + r), y, s16(w - 2 * r), color);
  tft_drawFastHLine(s16(x + r), s16(y + h - 1), s16(w - 2 * r), color);
  tft_drawFastVLine(x, s16(y + r), s16(h - 2 * r), color);
  tft_drawFastVLine(s16(x + w - 1), s16(y + r), s16(h - 2 * r), color);
  tft_drawCircleHelper(s16(x + r), s16(y + r), r, 0x1, color);
  tft_drawCircleHelper(s16(x + w - r - 1), s16(y + r), r, 0x2, color);
  tft_drawCircleHelper(s16(x + w - r - 1), s16(y + h - r - 1), r, 0x4, color);
  tft_drawCircleHelper(s16(x + r), s16(y + h - r - 1), r, 0x8, color);
}

void tft_fillRoundRect(short x, short y, short w, short h, short r, unsigned short color) {
  board::work(board::Work::kShape);
  tft_fillRect(s16(x + r), y, s16(w - 2 * r), h, color);
  // The delta stretches each column over the straight part of the side. With h = 20 and r = 4 it
  // is 11, so a column at y offset 4 is 2 * 4 + 1 + 11 = 20 high, the full height.
  tft_fillCircleHelper(s16(x + w - r - 1), s16(y + r), r, 0x1, s16(h - 2 * r - 1), color);
  tft_fillCircleHelper(s16(x + r), s16(y + r), r, 0x2, s16(h - 2 * r - 1), color);
}

// ---- Triangles ----

void tft_drawTriangle(short x0, short y0, short x1, short y1, short x2, short y2, unsigned short color) {
  tft_drawLine(x0, y0, x1, y1, color);
  tft_drawLine(x1, y1, x2, y2, color);
  tft_drawLine(x2, y2, x0, y0, color);
}

namespace {
// Takes the two ends in either order, since the long edge may lie on either side, and includes
// both.
void span(std::int32_t a, std::int32_t b, short y, unsigned short color) {
  if (a > b) {
    std::int32_t t = a;
    a = b;
    b = t;
  }
  tft_drawFastHLine(s16(a), y, s16(b - a + 1), color);
}
}  // namespace

// Scan conversion into one horizontal run a row, top to bottom. The edge
// accumulators are 32-bit: a coordinate difference times a row count.
void tft_fillTriangle(short x0, short y0, short x1, short y1, short x2, short y2, unsigned short color) {
  // Three conditional swaps sort the corners by y; each x must move with its y.
  if (y0 > y1) swap_short(y0, y1), swap_short(x0, x1);
  if (y1 > y2) swap_short(y2, y1), swap_short(x2, x1);
  if (y0 > y1) swap_short(y0, y1), swap_short(x0, x1);

  // All corners share a row, so dy02 would be a zero divisor; one run from the smallest to the
  // largest x is drawn instead.
  if (y0 == y2) {
    short a = x0, b = x0;
    if (x1 < a) a = x1;
    else if (x1 > b) b = x1;
    if (x2 < a) a = x2;
    else if (x2 > b) b = x2;
    tft_drawFastHLine(a, y0, s16(b - a + 1), color);
    return;
  }

  const std::int32_t dx01 = x1 - x0, dy01 = y1 - y0, dx02 = x2 - x0, dy02 = y2 - y0;
  const std::int32_t dx12 = x2 - x1, dy12 = y2 - y1;
  std::int32_t sa = 0, sb = 0;
  // Row y1 goes to the lower loop unless the bottom is flat. With a flat bottom the lower loop
  // never runs, and with a flat top the upper one never does, so neither divides by zero.
  const std::int32_t last = (y1 == y2) ? y1 : y1 - 1;

  std::int32_t y = y0;
  for (; y <= last; ++y) {
    // Dividing the accumulated sum, not a per-row slope, avoids rounding drift. For (0, 0), (6,
    // 2), (0, 4), a is 0, 3, 6, 3, 0 down the rows while b stays 0.
    const std::int32_t a = x0 + sa / dy01, b = x0 + sb / dy02;
    sa += dx01;
    sb += dx02;
    span(a, b, s16(y), color);
  }
  sa = dx12 * (y - y1);
  sb = dx02 * (y - y0);
  for (; y <= y2; ++y) {
    const std::int32_t a = x1 + sa / dy12, b = x0 + sb / dy02;
    sa += dx12;
    sb += dx02;
    span(a, b, s16(y), color);
  }
}

// ---- Bitmaps ----

void tft_drawBitmap(short x, short y, const unsigned char* bitmap, short w, short h, unsigned short color) {
  // Each row starts on a new byte: w = 10 takes 2 bytes, and pixel 9 is mask 0x40 of the second.
  // Clear bits leave the screen untouched.
  const int byte_width = (w + 7) / 8;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (bitmap[j * byte_width + i / 8] & (0x80 >> (i & 7))) tft_drawPixel(s16(x + i), s16(y + j), color);
    }
  }
}

// ---- Text ----

void tft_setCursor(short x, short y) {
  // A negative position is stored modulo 65536; tft_write casts it back to short, so -5 survives
  // as 65531.
  cursor_x = static_cast<unsigned short>(x);
  cursor_y = static_cast<unsigned short>(y);
}

void tft_setTextSize(unsigned char s) { textsize = s > 0 ? s : 1; }

void tft_setTextColor(unsigned short c) { textcolor = textbgcolor = c; }

void tft_setTextColor2(unsigned short c, unsigned short b) {
  textcolor = c;
  textbgcolor = b;
}

// Any non-zero value turns wrapping on; -1 is stored as 65535.
void tft_setTextWrap(signed char w) { wrap = static_cast<unsigned short>(static_cast<short>(w)); }

// One cell, column by column, each column top to bottom; a background pixel
// is drawn only when bg differs from color.
void tft_drawChar(short x, short y, unsigned char c, unsigned short color, unsigned short bg, unsigned char size) {
  // Only cells wholly off the screen are skipped. At size 1, x = -6 is skipped, while x = -5 still
  // shows the last column.
  if (x >= _width || y >= _height || x + kCellColumns * size - 1 < 0 || y + kCellRows * size - 1 < 0) return;
  board::work(board::Work::kGlyph);
  for (int i = 0; i < kCellColumns; ++i) {
    unsigned char column = glyph_column(c, i);
    for (int j = 0; j < kCellRows; ++j, column >>= 1) {
      const bool ink = column & 1;
      if (!ink && bg == color) continue;
      const unsigned short paint = ink ? color : bg;
      if (size == 1) {
        tft_drawPixel(s16(x + i), s16(y + j), paint);
      } else {
        tft_fillRect(s16(x + i * size), s16(y + j * size), size, size, paint);
      }
    }
  }
}

void tft_write(unsigned char c) {
  if (c == kLineFeed) {
    // A line feed also returns to the left edge, which is why a carriage return needs no action.
    cursor_y = static_cast<unsigned short>(cursor_y + kCellRows * textsize);
    cursor_x = 0;
  } else if (c == kCarriageReturn) {
    // ignored
  } else if (c == kTab) {
    // Moves the cursor without painting, and leaves it in place if the step would reach the right
    // edge.
    if (cursor_x + kTabStep < _width) cursor_x = static_cast<unsigned short>(cursor_x + kTabStep);
  } else {
    tft_drawChar(static_cast<short>(cursor_x), static_cast<short>(cursor_y), c, textcolor, textbgcolor,
                 static_cast<unsigned char>(textsize));
    cursor_x = static_cast<unsigned short>(cursor_x + kCellColumns * textsize);
    // Wraps as soon as another cell would not fit. With width 240 and size 2 the limit is 228: a
    // cell may still start at 228, and the advance to 240 wraps.
    if (wrap && cursor_x > _width - kCellColumns * textsize) {
      cursor_y = static_cast<unsigned short>(cursor_y + kCellRows * textsize);
      cursor_x = 0;
    }
  }
}

void tft_writeString(const char* str) {
  while (*str) tft_write(static_cast<unsigned char>(*str++));
}

// ---- Rotation and size ----

unsigned char tft_getRotation() { return static_cast<unsigned char>(rotation); }

void tft_gfx_setRotation(unsigned char x) {
  // Keeps the low two bits, so 5 becomes 1. No command goes to the panel here; tft_setRotation
  // sends that, and needs the same rotation for coordinates to match.
  rotation = x & 3;
  const bool portrait = (rotation % 2) == 0;
  _width = portrait ? kTftPanelWidth : kTftPanelHeight;
  _height = portrait ? kTftPanelHeight : kTftPanelWidth;
}

short tft_width() { return static_cast<short>(_width); }
short tft_height() { return static_cast<short>(_height); }
