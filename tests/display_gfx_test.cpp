// Shapes and text reduced to the driver's primitives. The primitives are test
// doubles here that record each call, so the tests read as the calls the
// shape and text layers make.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "display/glcdfont.h"
#include "display/tft_gfx.h"

// ---- Recording primitives (stand-ins for tft_master) ----

struct Call {
  char kind;  // 'P' pixel, 'V' vertical run, 'H' horizontal run, 'R' rectangle
  short x, y, w, h;
  unsigned short color;
  friend bool operator==(const Call& a, const Call& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.color == b.color;
  }
  // The colour is compared but not printed, so two calls that look alike in a failure differ in
  // colour.
  friend std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.kind << "(" << c.x << "," << c.y << "," << c.w << "," << c.h << ")";
  }
};
// The doubles append here in the order of the calls. A test that draws several times clears the
// list in between, or the earlier calls would be compared too.
std::vector<Call> g_calls;

// The screen size is defined here along with the doubles. Rotation swaps the two values, so
// SetUp() restores them.
unsigned short _width = 240;
unsigned short _height = 320;
// The doubles do not clip: a call beyond the screen is recorded like any other, which lets the
// tests see what the layers above leave to the driver.
void tft_drawPixel(short x, short y, unsigned short color) { g_calls.push_back({'P', x, y, 1, 1, color}); }
void tft_drawFastVLine(short x, short y, short h, unsigned short color) { g_calls.push_back({'V', x, y, 1, h, color}); }
void tft_drawFastHLine(short x, short y, short w, unsigned short color) { g_calls.push_back({'H', x, y, w, 1, color}); }
void tft_fillRect(short x, short y, short w, short h, unsigned short color) {
  g_calls.push_back({'R', x, y, w, h, color});
}

namespace {

constexpr unsigned short c = 0x1234;
// P, V and H build the expected calls, all in the one colour c, so that a list reads like the
// drawing.
Call P(short x, short y) { return {'P', x, y, 1, 1, c}; }
Call V(short x, short y, short h) { return {'V', x, y, 1, h, c}; }
Call H(short x, short y, short w) { return {'H', x, y, w, 1, c}; }
using Calls = std::vector<Call>;

class Gfx : public ::testing::Test {
 protected:
  // Cursor, size, colour and wrap are global and outlast a test, as the call list does; without
  // this reset a result would depend on which test ran before.
  void SetUp() override {
    g_calls.clear();
    _width = 240;
    _height = 320;
    tft_setTextWrap(0);
    tft_setTextSize(1);
    tft_setTextColor(0xFFFF);
    tft_setCursor(0, 0);
  }
};

TEST_F(Gfx, CircleOfRadiusThreeInOrder) {
  // The four extreme points come first, then eight mirrored points for each step. The first step
  // is at offsets 1 and 3. The second has both offsets at 2, so its mirror images coincide and
  // each diagonal point is drawn twice: 4 + 8 + 8 = 20 calls.
  tft_drawCircle(10, 10, 3, c);
  EXPECT_EQ(g_calls, (Calls{P(10, 13), P(10, 7), P(13, 10), P(7, 10), P(11, 13), P(9, 13), P(11, 7), P(9, 7),
                            P(13, 11), P(7, 11), P(13, 9), P(7, 9), P(12, 12), P(8, 12), P(12, 8), P(8, 8),
                            P(12, 12), P(8, 12), P(12, 8), P(8, 8)}));
}

TEST_F(Gfx, DegenerateCircles) {
  tft_drawCircle(5, 5, 0, c);
  EXPECT_EQ(g_calls, (Calls{P(5, 5), P(5, 5), P(5, 5), P(5, 5)}));
  g_calls.clear();
  // A negative radius takes no steps and leaves only the extreme points, with their sides
  // exchanged: 5 + -2 = 3 comes before 5 - -2 = 7.
  tft_drawCircle(5, 5, -2, c);
  EXPECT_EQ(g_calls, (Calls{P(5, 3), P(5, 7), P(3, 5), P(7, 5)}));
  g_calls.clear();
  tft_fillCircle(50, 50, 0, c);
  EXPECT_EQ(g_calls, (Calls{V(50, 50, 1)}));
  g_calls.clear();
  // The one step ends at offsets 1 and 0. Offset 0 puts a run from each half back on the centre
  // column, so that column is drawn three times.
  tft_fillCircle(50, 50, 1, c);
  EXPECT_EQ(g_calls, (Calls{V(50, 49, 3), V(51, 50, 1), V(50, 49, 3), V(49, 50, 1), V(50, 49, 3)}));
}

TEST_F(Gfx, LinesStepLikeBresenhamFromTheSmallerEnd) {
  struct Case {
    short x0, y0, x1, y1;
    Calls expected;
  };
  // For 0,0 to 5,2 the error starts at 5 / 2 = 2 and loses 2 a pixel. After x = 1 it is -2, so y
  // goes up and 5 is added, giving 3; after x = 3 it is -1 and y goes up again. The second case
  // has its ends swapped and must give the same pixels in the same order. A steep line does the
  // same with x and y exchanged.
  const Case cases[] = {
      {0, 0, 5, 2, {P(0, 0), P(1, 0), P(2, 1), P(3, 1), P(4, 2), P(5, 2)}},
      {5, 2, 0, 0, {P(0, 0), P(1, 0), P(2, 1), P(3, 1), P(4, 2), P(5, 2)}},
      {0, 0, 2, 5, {P(0, 0), P(0, 1), P(1, 2), P(1, 3), P(2, 4), P(2, 5)}},
      {0, 0, 4, 1, {P(0, 0), P(1, 0), P(2, 0), P(3, 1), P(4, 1)}},
      {3, 3, 3, 3, {P(3, 3)}},
      {0, 2, 2, 0, {P(0, 2), P(1, 1), P(2, 0)}},  // 45 degrees is not steep
  };
  for (const Case& k : cases) {
    g_calls.clear();
    tft_drawLine(k.x0, k.y0, k.x1, k.y1, c);
    EXPECT_EQ(g_calls, k.expected) << k.x0 << "," << k.y0 << " to " << k.x1 << "," << k.y1;
  }
}

TEST_F(Gfx, FilledTrianglesGiveOneRunARowTopToBottom) {
  struct Case {
    short x0, y0, x1, y1, x2, y2;
    Calls expected;
  };
  // Each edge is worked out from its own start with truncating division. In the first case row 1
  // runs from 10 - 10 / 3 = 7 to 10 + 10 / 5 = 12, which is 6 pixels. Row 3, where the short edges
  // meet, starts the lower part at x = 0 and ends at 10 + 30 / 5 = 16.
  const Case cases[] = {
      {10, 0, 0, 3, 20, 5, {H(10, 0, 1), H(7, 1, 6), H(4, 2, 11), H(0, 3, 17), H(10, 4, 9), H(20, 5, 1)}},
      {7, 4, 2, 4, 9, 4, {H(2, 4, 8)}},  // one row
      {6, 6, 6, 6, 6, 6, {H(6, 6, 1)}},  // one point
  };
  for (const Case& k : cases) {
    g_calls.clear();
    tft_fillTriangle(k.x0, k.y0, k.x1, k.y1, k.x2, k.y2, c);
    EXPECT_EQ(g_calls, k.expected);
  }
  g_calls.clear();
  tft_fillTriangle(0, 0, 10, 0, 5, 10, c);  // flat top: the lower part draws row 0
  // Rows 0 to 10 make 11 runs, so no row is drawn by both parts.
  ASSERT_EQ(g_calls.size(), 11u);
  EXPECT_EQ(g_calls.front(), H(0, 0, 11));
  g_calls.clear();
  tft_fillTriangle(5, 0, 0, 10, 10, 10, c);  // flat bottom: the upper part draws row 10
  ASSERT_EQ(g_calls.size(), 11u);
  EXPECT_EQ(g_calls.back(), H(0, 10, 11));
}

TEST_F(Gfx, LargeTriangleStaysOnScreenWithoutAccumulatorOverflow) {
  // The edge from 239,1 to 0,319 needs products up to 239 * 318 = 76002, more than a 16-bit short
  // holds; a wrapped product would throw the run's ends off the screen.
  tft_fillTriangle(0, 0, 239, 1, 0, 319, c);
  ASSERT_EQ(g_calls.size(), 320u);
  for (size_t i = 0; i < g_calls.size(); ++i) {
    const Call& k = g_calls[i];
    // One run a row from the top down makes the call's index its row.
    EXPECT_EQ(k.y, static_cast<short>(i));
    EXPECT_GE(k.x, 0);
    EXPECT_GE(k.w, 1);
    EXPECT_LE(k.x + k.w - 1, 239) << "row " << i;
  }
}

TEST_F(Gfx, BitmapRowsReadMostSignificantBitFirst) {
  const unsigned char bits[] = {0x81, 0xC0, 0x00, 0x40};  // 10 wide: two bytes a row
  tft_drawBitmap(100, 50, bits, 10, 2, c);
  // In the first row 0x81 sets columns 0 and 7 and 0xC0 columns 8 and 9; in the second only 0x40
  // of the last byte is set, column 9. The bits past the width are padding.
  EXPECT_EQ(g_calls, (Calls{P(100, 50), P(107, 50), P(108, 50), P(109, 50), P(109, 51)}));
  g_calls.clear();
  tft_drawBitmap(0, 0, bits, 0, 2, c);
  tft_drawBitmap(0, 0, bits, 10, -1, c);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Gfx, RectanglesAndRoundedRectangles) {
  tft_drawRect(1, 2, 3, 4, c);
  // The far sides lie at 2 + 4 - 1 = 5 and 1 + 3 - 1 = 3. Both pairs of runs are full length, so
  // the corner pixels are drawn twice.
  EXPECT_EQ(g_calls, (Calls{H(1, 2, 3), H(1, 5, 3), V(1, 2, 4), V(3, 2, 4)}));

  g_calls.clear();
  tft_drawRoundRect(10, 20, 30, 20, 4, c);
  // The size is asserted first because the next check takes ten calls from the list: the four
  // sides, shortened by the radius at both ends (30 - 2 * 4 = 22), and the six points of the upper
  // left corner.
  ASSERT_GE(g_calls.size(), 10u);
  EXPECT_EQ(Calls(g_calls.begin(), g_calls.begin() + 10),
            (Calls{H(14, 20, 22), H(14, 39, 22), V(10, 24, 12), V(39, 24, 12), P(10, 23), P(13, 20), P(11, 22),
                   P(12, 21), P(11, 21), P(11, 21)}));

  g_calls.clear();
  // The rectangle covers x = 1 to 237. The outer columns 0 and 238 are 6 high, one pixel short at
  // top and bottom, and the columns next to them are drawn over again at full height.
  tft_fillRoundRect(0, 100, 239, 8, 1, c);
  EXPECT_EQ(g_calls, (Calls{{'R', 1, 100, 237, 8, c}, V(238, 101, 6), V(237, 100, 8), V(0, 101, 6), V(1, 100, 8)}));
}

TEST_F(Gfx, LetterAAtSizeOneAndTwo) {
  tft_write('A');
  ASSERT_EQ(g_calls.size(), 16u);  // the set bits of 7C 12 11 12 7C
  // A font byte is a column with its lowest bit at the top: the first set bit of 7C is bit 2,
  // hence y = 2.
  EXPECT_EQ(g_calls.front(), (Call{'P', 0, 2, 1, 1, 0xFFFF}));
  EXPECT_EQ(cursor_x, 6);
  EXPECT_EQ(cursor_y, 0);

  g_calls.clear();
  tft_setCursor(0, 0);
  // With a background colour the whole cell of 6 by 8 is drawn, 48 calls, column by column; call 5
  // * 8 + 7 is therefore the last one.
  tft_setTextColor2(0xFFFF, 0x0000);
  tft_write('A');
  ASSERT_EQ(g_calls.size(), 48u);
  EXPECT_EQ(g_calls[5 * 8 + 7], (Call{'P', 5, 7, 1, 1, 0x0000}));  // spacing column, descender row
  EXPECT_EQ(g_calls[0], (Call{'P', 0, 0, 1, 1, 0x0000}));

  g_calls.clear();
  tft_setCursor(0, 0);
  tft_setTextColor(0xF800);
  // At size 2 each set bit becomes a 2 by 2 rectangle, so the first one moves to y = 2 * 2 = 4 and
  // the cursor advances by 12.
  tft_setTextSize(2);
  tft_write('A');
  ASSERT_EQ(g_calls.size(), 16u);
  EXPECT_EQ(g_calls.front(), (Call{'R', 0, 4, 2, 2, 0xF800}));
  EXPECT_EQ(cursor_x, 12);
}

TEST_F(Gfx, CursorAtTheRightEdgeWithAndWithoutWrap) {
  struct Case {
    bool wrap;
    short x;
    unsigned short want_x, want_y;
  };
  // The character is drawn and the cursor advanced by 6 before the wrap is decided: it wraps once
  // no further cell fits, that is beyond 240 - 6 = 234. From 228 the cursor stops at exactly 234
  // and stays; from 229 it reaches 235 and goes to the next line.
  const Case cases[] = {{true, 228, 234, 40}, {true, 229, 0, 48}, {true, 234, 0, 48},
                        {false, 234, 240, 40}, {false, 233, 239, 40}};
  for (const Case& k : cases) {
    tft_setTextWrap(k.wrap);
    tft_setCursor(k.x, 40);
    tft_write('x');
    EXPECT_EQ(cursor_x, k.want_x) << "wrap " << k.wrap << " at " << k.x;
    EXPECT_EQ(cursor_y, k.want_y) << "wrap " << k.wrap << " at " << k.x;
  }
  tft_setTextWrap(0);
  tft_setCursor(234, 0);
  tft_write('x');
  g_calls.clear();
  tft_write('x');  // at x = 240: wholly beyond the right edge
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(cursor_x, 246);
}

TEST_F(Gfx, ControlCharacters) {
  // A tab adds 4 at this size, but only if the result is still on the screen: 235 gives 239, while
  // 236 would give 240 and does not move.
  tft_setCursor(235, 9);
  tft_write('\t');
  EXPECT_EQ(cursor_x, 239);
  tft_setCursor(236, 9);
  tft_write('\t');
  EXPECT_EQ(cursor_x, 236);

  tft_setTextSize(2);
  tft_setCursor(30, 9);
  tft_write('\r');
  EXPECT_EQ(cursor_x, 30);
  EXPECT_EQ(cursor_y, 9);
  // A newline goes down by 8 times the text size, 9 + 16 = 25, and back to the left edge; the
  // carriage return before it changed nothing.
  tft_write('\n');
  EXPECT_EQ(cursor_x, 0);
  EXPECT_EQ(cursor_y, 25);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Gfx, TextSizeSettings) {
  tft_setTextSize(0);
  EXPECT_EQ(textsize, 1);
  tft_setTextSize(44);
  EXPECT_EQ(textsize, 44);
}

TEST_F(Gfx, CellsAtTheLeftEdge) {
  tft_setTextColor2(0xFFFF, 0x0000);
  // A cell is dropped only when it is wholly outside. At -5 its last column, the spacing, falls on
  // x = 0, so all 48 calls are made; at -6 nothing is left. At size 2 the cell is 12 wide and the
  // limit moves to -12.
  tft_drawChar(-5, 0, 'A', 0xFFFF, 0x0000, 1);
  EXPECT_EQ(g_calls.size(), 48u);  // drawn; the driver drops the off-screen pixels
  g_calls.clear();
  tft_drawChar(-6, 0, 'A', 0xFFFF, 0x0000, 1);
  tft_drawChar(0, -8, 'A', 0xFFFF, 0x0000, 1);
  tft_drawChar(-12, 0, 'A', 0xFFFF, 0x0000, 2);
  EXPECT_TRUE(g_calls.empty());
  tft_drawChar(-11, 0, 'A', 0xFFFF, 0x0000, 2);
  EXPECT_EQ(g_calls.size(), 48u);
}

// Code 255 has no entry in the table: it draws as a blank cell and never
// reads past the font.
TEST_F(Gfx, CodeTwoFiftyFiveIsBlank) {
  tft_drawChar(0, 0, 255, 0xFFFF, 0x0000, 1);
  ASSERT_EQ(g_calls.size(), 48u);
  for (const Call& k : g_calls) EXPECT_EQ(k.color, 0x0000);
  g_calls.clear();
  // With no background colour a blank glyph makes no calls, yet the cursor still advances.
  tft_write(255);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(cursor_x, 6);
}

TEST_F(Gfx, GraphicsRotationSendsNothing) {
  // The rotation is taken modulo 4, so 5 becomes 1, which is landscape with width and height
  // exchanged.
  tft_gfx_setRotation(5);
  EXPECT_EQ(tft_getRotation(), 1);
  EXPECT_EQ(tft_width(), 320);
  EXPECT_EQ(tft_height(), 240);
  EXPECT_TRUE(g_calls.empty());
  tft_gfx_setRotation(2);
  EXPECT_EQ(tft_width(), 240);
}

TEST(Font, TellingGlyphs) {
  struct Case {
    int code;
    unsigned char bytes[5];
  };
  const Case cases[] = {
      {0x00, {0x00, 0x00, 0x00, 0x00, 0x00}}, {0x01, {0x3E, 0x5B, 0x4F, 0x5B, 0x3E}},
      {0x21, {0x00, 0x00, 0x5F, 0x00, 0x00}}, {0x30, {0x3E, 0x51, 0x49, 0x45, 0x3E}},
      {0x41, {0x7C, 0x12, 0x11, 0x12, 0x7C}}, {0x5F, {0x40, 0x40, 0x40, 0x40, 0x40}},
      {0x67, {0x18, 0xA4, 0xA4, 0x9C, 0x78}}, {0x7F, {0x3C, 0x26, 0x23, 0x26, 0x3C}},
      {0xB0, {0xAA, 0x00, 0x55, 0x00, 0xAA}}, {0xB1, {0xAA, 0x55, 0xAA, 0x55, 0xAA}},
      {0xB2, {0x00, 0x00, 0x00, 0xFF, 0x00}}, {0xDA, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xDB, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0}}, {0xFD, {0x00, 0x3C, 0x3C, 0x3C, 0x3C}},
      {0xFE, {0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& k : cases) {
    // The table holds five column bytes a glyph in code order, so code 0x41 starts at 65 * 5 =
    // 325.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(font[k.code * 5 + i], k.bytes[i]) << "glyph " << k.code << " column " << i;
  }
}

TEST(Font, OnlyNulSpaceAndFeAreBlank) {
  for (int code = 0; code < kFontGlyphs; ++code) {
    int ink = 0;
    // OR-ing the columns leaves 0 only if no bit is set. The comparison works both ways: a glyph
    // that lost its bytes fails, and so does a blank one that gained some.
    for (int i = 0; i < kFontColumns; ++i) ink |= font[code * kFontColumns + i];
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFE;
    EXPECT_EQ(ink == 0, blank) << "glyph 0x" << std::hex << code;
  }
}

}  // namespace
