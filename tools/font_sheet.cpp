// Draws the whole font table at size 2 through the display library onto the
// simulated panel and saves the picture: docs/font.png.
//   font_sheet OUTPUT.png
#include <cstdio>
#include <string>

#include "display/glcdfont.h"
#include "display/tft_gfx.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"

namespace {

constexpr short kLeft = 24, kTop = 12;       // room for the row and column labels
constexpr short kCellWidth = 12, kCellHeight = 17;  // a size-2 cell and a one-row gap
constexpr unsigned short kInk = 0xFFFF, kPaper = 0x0000, kLabel = 0xFFE0, kGrid = 0x2104;

void draw_labels() {
  char text[4];
  tft_setTextSize(1);
  tft_setTextColor(kLabel);
  for (int n = 0; n < 16; ++n) {
    std::snprintf(text, sizeof text, "%X", n);
    tft_setCursor(static_cast<short>(kLeft + n * kCellWidth + 3), 0);
    tft_writeString(text);
    std::snprintf(text, sizeof text, "%X_", n);
    tft_setCursor(4, static_cast<short>(kTop + n * kCellHeight + 4));
    tft_writeString(text);
  }
}

void draw_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const short x = static_cast<short>(kLeft + (code % 16) * kCellWidth);
    const short y = static_cast<short>(kTop + (code / 16) * kCellHeight);
    tft_fillRect(x, y, 10, 16, kGrid);  // the five glyph columns, so blanks show their cell
    tft_drawChar(x, y, static_cast<unsigned char>(code), kInk, kInk, 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_sheet OUTPUT.png\n");
    return 2;
  }
  sim::Board board;
  tft_init_hw();
  tft_begin();
  tft_setRotation(0);
  tft_fillScreen(kPaper);
  draw_labels();
  draw_glyphs();
  std::string error;
  if (!sim::write_panel_png(board.panel, argv[1], &error)) {
    std::fprintf(stderr, "font_sheet: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
