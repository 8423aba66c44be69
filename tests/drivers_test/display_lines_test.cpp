// Text lines drawn by the firmware through SPI1 into the panel model, checked
// on its picture, and the picture as a PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/common/tft_lines.h"
#include "display/glcdfont.h"
#include "display/tft_gfx.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"
#include "tests/panel_region.h"

namespace {

constexpr std::uint16_t kMarker = 0x001F;  // what was on the screen before: blue
constexpr std::uint16_t kBlack = 0x0000, kYellow = 0xFFE0, kGreen = 0x07E0;

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    tft_init_hw();
    tft_begin();
    tft_fillScreen(kMarker);
    tft_setRotation(0);
  }

  // The band of a printLine2 slot at `top` with `text`: glyph pixels in
  // `ink`, the rest `band`; the band leaves its four corners and column 239
  // as they were (a glyph pixel on a corner still shows, as on the board).
  ::testing::AssertionResult IsLine2(int top, const char* text, std::uint16_t ink, std::uint16_t band) const {
    const int height = 16;
    const int len = static_cast<int>(std::strlen(text));
    for (int y = top; y < top + height; ++y) {
      for (int x = 0; x < 240; ++x) {
        const bool corner = (x == 0 || x == 238) && (y == top || y == top + height - 1);
        std::uint16_t want = (corner || x == 239) ? kMarker : band;
        if (x / 12 < len && (x % 12) / 2 < kFontColumns) {
          const unsigned char c = static_cast<unsigned char>(text[x / 12]);
          if ((font[c * kFontColumns + (x % 12) / 2] >> ((y - top) / 2)) & 1) want = ink;
        }
        if (board.panel.pixel(x, y) != want) {
          return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is "
                                               << panel_test::hex(board.panel.pixel(x, y)) << ", not "
                                               << panel_test::hex(want);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  sim::Board board;
};

TEST_F(Lines, TwoLinesOfSizeTwoOnThePanel) {
  printLine2(0, "Time=1", static_cast<short>(kBlack), static_cast<short>(kYellow));
  printLine2(10, "   dd 5", static_cast<short>(kGreen), static_cast<short>(kBlack));

  EXPECT_TRUE(IsLine2(0, "Time=1", kBlack, kYellow));
  EXPECT_TRUE(IsLine2(200, "   dd 5", kGreen, kBlack));
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 0, 16, 240, 184, kMarker));  // between the slots
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 0, 216, 240, 104, kMarker));
  // Row 0 of "T": its bar across columns 0 to 9 is ink, the spacing column is band.
  EXPECT_TRUE(panel_test::RegionMatches(board.panel, 0, 0, {"##########..", "##########.."},
                                        {{'#', kBlack}, {'.', kYellow}}));
  EXPECT_EQ(cursor_x, 7 * 12);
  EXPECT_EQ(textsize, 2);

  const std::string png = (std::filesystem::current_path() / "display_lines_test.png").string();
  std::string error;
  ASSERT_TRUE(sim::write_panel_png(board.panel, png, &error)) << error;
  RecordProperty("screenshot", png);
  std::printf("screenshot: %s\n", png.c_str());
}

TEST_F(Lines, SizeOneSlotsAndRepaintingAShorterText) {
  printLine(10, "a much longer line of text", static_cast<short>(kGreen), static_cast<short>(kBlack));
  printLine(10, "ab", static_cast<short>(kGreen), static_cast<short>(kBlack));
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 12, 100, 226, 8, kBlack));  // nothing left of the long text
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 0, 98, 240, 2, kMarker));
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 0, 108, 240, 2, kMarker));
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 239, 100, 1, 8, kMarker));
  EXPECT_EQ(board.panel.pixel(0, 100), kMarker);
  EXPECT_EQ(board.panel.pixel(238, 107), kMarker);
  EXPECT_EQ(textsize, 1);
}

TEST_F(Lines, PngHoldsTheShownColours) {
  printLine2(0, "", static_cast<short>(kBlack), static_cast<short>(kYellow));
  const std::string path = (std::filesystem::path(::testing::TempDir()) / "display_png_check.png").string();
  std::string error;
  ASSERT_TRUE(sim::write_panel_png(board.panel, path, &error)) << error;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 240u);
  EXPECT_EQ(image.height, 320u);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * 240 + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(5, 5), (std::vector<int>{255, 255, 0}));  // yellow band
  EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 255}));    // untouched corner: the blue fill
  std::filesystem::remove(path);
}

TEST(Screenshot, UnwritablePathIsAnError) {
  sim::Board board;
  std::string error;
  EXPECT_FALSE(sim::write_panel_png(board.panel, "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
}

TEST(Screenshot, DarkPanelShowsWhite) {
  sim::Board board;  // never started: the display is off
  EXPECT_FALSE(board.panel.showing());
  EXPECT_EQ(board.panel.shown(10, 10), 0xFFFF);
}

}  // namespace
