// The expected text lines of e2e_screen.h.
#include "tests/e2e_screen.h"

#include <cstdio>

#include "apps/common/tft_lines.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"

namespace e2e {

// Draws a text line with the firmware's display code on a simulated board, and compares its rows
// of pixels with those of a screenshot. The reference goes through a temporary PNG and read_png,
// so both pictures have the same RGB layout. The overload taking a path loads the screenshot and
// passes it to the other, which draws a new reference on each call.
Picture expected_text_line(int line, const char* text, short text_color, short back_color) {
  Picture picture;
  {
    sim::Board board;
    tft_init_hw();
    tft_begin();
    tft_fillScreen(0x0000);
    tft_setRotation(0);
    char line_text[60];
    // Text beyond 59 characters is cut to fit the buffer.
    std::snprintf(line_text, sizeof line_text, "%s", text);
    printLine2(line, line_text, text_color, back_color);
    std::string path = temp_path("expected_line.png");
    if (sim::write_panel_png(board.panel, path, nullptr)) picture = read_png(path);
    std::remove(path.c_str());
  }
  return picture;
}

::testing::AssertionResult shows_text_line(const Picture& shot, int line, const char* text, short text_color,
                                           short back_color) {
  if (shot.rgb.empty()) return ::testing::AssertionFailure() << "no screenshot";
  Picture expected = expected_text_line(line, text, text_color, back_color);
  // Equal sizes make the row offsets below agree; a reference that could not be made has width 0
  // and fails here too.
  if (expected.width != shot.width || expected.height != shot.height)
    return ::testing::AssertionFailure() << "screenshot is " << shot.width << " x " << shot.height;
  int top = line * kTextLinePitch;
  if (shot.rows(top, kTextLineHeight) != expected.rows(top, kTextLineHeight))
    return ::testing::AssertionFailure() << "line " << line << " does not show \"" << text << "\"";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows_text_line(const std::string& png, int line, const char* text, short text_color,
                                           short back_color) {
  Picture shot = read_png(png);
  if (shot.rgb.empty()) return ::testing::AssertionFailure() << "cannot read " << png;
  return shows_text_line(shot, line, text, text_color, back_color);
}

}  // namespace e2e
