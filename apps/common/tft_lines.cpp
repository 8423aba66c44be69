#include "apps/common/tft_lines.h"

#include "display/tft_gfx.h"

char buffer[kLineBufferSize];

namespace {

// The band is one text row high and leaves column 239 alone; its corners are
// rounded by one pixel. The text has a transparent background.
constexpr short kBandWidth = 239;
constexpr short kBandRadius = 1;
constexpr int kRowsPerSize = 8;

struct LineStyle {
  int pitch;
  unsigned char text_size;
};
constexpr LineStyle kSmall{10, 1};
constexpr LineStyle kLarge{20, 2};

void print_line(const LineStyle& style, int line_number, const char* text, short text_color, short back_color) {
  const short v_pos = static_cast<short>(line_number * style.pitch);
  tft_fillRoundRect(0, v_pos, kBandWidth, static_cast<short>(kRowsPerSize * style.text_size), kBandRadius,
                    static_cast<unsigned short>(back_color));
  tft_setTextColor(static_cast<unsigned short>(text_color));
  tft_setCursor(0, v_pos);
  tft_setTextSize(style.text_size);
  tft_writeString(text);
}

}  // namespace

void printLine(int line_number, const char* print_buffer, short text_color, short back_color) {
  print_line(kSmall, line_number, print_buffer, text_color, back_color);
}

void printLine2(int line_number, const char* print_buffer, short text_color, short back_color) {
  print_line(kLarge, line_number, print_buffer, text_color, back_color);
}
