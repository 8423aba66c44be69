// The panel driver's frame streams on SPI1, chip-select period by period, as
// the controller sees them, and what the panel model makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "board/sfr.h"
#include "display/tft_master.h"
#include "sim/board.h"
#include "sim/probes/spi_recorder.h"
#include "tests/panel_region.h"

namespace {

using sim::wiring::kTftCs;
using sim::wiring::kTftDc;

// One chip-select period: its D/C level, frame width and frame values.
struct Period {
  // True when D/C was high during the frames, which marks data, and false when it was low, which
  // marks a command.
  bool data;
  int bits;
  std::vector<std::uint32_t> values;
  friend bool operator==(const Period& a, const Period& b) {
    return a.data == b.data && a.bits == b.bits && a.values == b.values;
  }
  friend std::ostream& operator<<(std::ostream& os, const Period& p) {
    os << (p.data ? "data" : "cmd") << p.bits << "[";
    // At most eight values are printed, in hex, so a failed comparison of a 76800-pixel stream
    // stays readable. Switching back to decimal after each value keeps the frame count below in
    // base ten.
    for (size_t i = 0; i < p.values.size() && i < 8; ++i) os << (i ? " " : "") << std::hex << p.values[i] << std::dec;
    if (p.values.size() > 8) os << " ... " << p.values.size() << " frames";
    return os << "]";
  }
};
using Stream = std::vector<Period>;

Period command(std::uint32_t c) { return {false, 8, {c}}; }
Period word(std::uint32_t w) { return {true, 16, {w}}; }
// The count must not be negative, because the cast to size_t would turn -1 into an enormous vector
// length.
Period pixels(int n, std::uint16_t color) { return {true, 16, std::vector<std::uint32_t>(static_cast<size_t>(n), color)}; }
// Equals the placeholder that periods() leaves for a period in which no frame was sent. Its level
// and width are that placeholder's defaults, not something measured on the bus.
Period empty_data() { return {true, 16, {}}; }

// The seven periods that open a drawing window: column range, row range, then the memory-write
// command. Each command and each coordinate has a period of its own, and the end coordinates are
// inclusive, so columns 200 to 239 hold 40 pixels. Note that the arguments come as corner pairs
// while the stream sends both x values before both y values.
Stream window(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
  return {command(0x2A), word(x0), word(x1), command(0x2B), word(y0), word(y1), command(0x2C)};
}
Stream operator+(Stream a, const Period& b) {
  a.push_back(b);
  return a;
}

class Driver : public ::testing::Test {
 protected:
  // Start-up produces its own stream of command and parameter bytes, so the recorder is cleared
  // last and each test sees just the traffic of its own calls.
  void SetUp() override {
    tft_init_hw();
    tft_begin();
    recorder.clear();
  }

  // The recorded periods; a period's D/C level and width are those of its
  // frames, which must agree.
  Stream periods() const {
    Stream out;
    // One entry per recorded period, even those without frames, so that a select pulse with
    // nothing in it shows up in the comparison and matches empty_data().
    for (size_t i = 0; i < recorder.periods().size(); ++i) out.push_back(Period{true, 16, {}});
    // Tells a period whose level and width come from a real frame from one still holding the
    // defaults, which must not be compared against.
    std::vector<bool> seen(out.size(), false);
    for (const auto& f : recorder.frames()) {
      EXPECT_GE(f.period, 0) << "frame 0x" << std::hex << f.value << " outside a chip-select period";
      // EXPECT_GE lets the test go on after a failure, so this keeps a negative period number from
      // being used as an index.
      if (f.period < 0) continue;
      Period& p = out[static_cast<size_t>(f.period)];
      const bool dc = recorder.level(f, kTftDc);
      if (seen[static_cast<size_t>(f.period)]) {
        EXPECT_EQ(p.data, dc) << "D/C changed within a period";
        EXPECT_EQ(p.bits, f.bits) << "frame width changed within a period";
      }
      seen[static_cast<size_t>(f.period)] = true;
      p.data = dc;
      p.bits = f.bits;
      p.values.push_back(f.value);
    }
    return out;
  }
  // Adds up the protocol complaints the panel model has filed under these six kinds since the
  // board was built. The recorder's clear() does not reset them, so start-up is covered as well.
  int panel_faults() const {
    int n = 0;
    for (const char* kind : {"panel.data_without_command", "panel.pixel_frame_8bit", "panel.cs_mid_frame",
                             "panel.frame_in_reset", "panel.unknown_command", "panel.frame_32bit"})
      n += board.diag.count(kind);
    return n;
  }

  // The board must be declared before the recorder, which is constructed on its SPI1 and is
  // destroyed before it.
  sim::Board board;
  sim::SpiRecorder recorder{board.spi1, kTftCs, {kTftDc}};
};

TEST(DriverStartUp, SendsTheTableAsEightBitFramesAndLeavesSixteenBitMode) {
  // A board of its own instead of the fixture, because the recorder and the reset listener have to
  // be attached before start-up runs.
  sim::Board fresh;
  sim::SpiRecorder rec(fresh.spi1, kTftCs, {kTftDc});
  struct ResetEdges : sim::PinListener {
    std::vector<std::pair<bool, sim::Cycles>> edges;
    void pin_changed(sim::Pin pin, bool level, sim::Cycles at) override {
      if (pin == sim::wiring::kTftReset) edges.emplace_back(level, at);
    }
  } reset;
  fresh.pins.add_listener(&reset);
  tft_init_hw();
  tft_begin();

  int commands = 0, parameters = 0;
  for (const auto& f : rec.frames()) {
    EXPECT_EQ(f.bits, 8);
    (rec.level(f, kTftDc) ? parameters : commands)++;
  }
  // 21 command bytes and 65 parameter bytes make the 86 frames that the period count below must
  // also reach.
  EXPECT_EQ(commands, 21);
  EXPECT_EQ(parameters, 65);
  int single = 0;  // the select floats low before the driver takes the pin: an empty period
  for (const auto& p : rec.periods()) {
    // With no period holding more than one frame, a sum of 86 proves that every start-up byte got
    // its own chip-select pulse.
    EXPECT_LE(p.frames, 1);
    single += p.frames;
  }
  EXPECT_EQ(single, 86);

  const sim::Cycles ms = sim::kSysclkHz / 1000;
  // Fatal on a mismatch, since the timing checks below index all three edges.
  ASSERT_EQ(reset.edges.size(), 3u);  // high, low, high (it was low as an undriven input)
  EXPECT_TRUE(reset.edges[0].first);
  // The minimum waits around reset: 5 ms high, 20 ms low, then 150 ms after release before the
  // first byte.
  EXPECT_GE(reset.edges[1].second - reset.edges[0].second, 5 * ms);
  EXPECT_GE(reset.edges[2].second - reset.edges[1].second, 20 * ms);
  EXPECT_GE(rec.frames().front().start - reset.edges[2].second, 150 * ms);
  const auto& display_on = rec.frames().back();
  // The last two frames are sleep-out and display-on. The 120 ms pause is measured from the end of
  // one to the start of the other, so the transfer time itself does not count towards it.
  const auto& sleep_out = rec.frames()[rec.frames().size() - 2];
  EXPECT_EQ(sleep_out.value, 0x11u);
  EXPECT_EQ(display_on.value, 0x29u);
  EXPECT_GE(display_on.start - sleep_out.end, 120 * ms);

  // All start-up bytes were 8 bits wide, yet the channel must end in 16-bit mode, because
  // coordinates and pixels go out as single 16-bit frames.
  EXPECT_EQ(SPI1CON & 0xFFFFu, 0x8130u | SPIxCON_MODE16);
  EXPECT_EQ(SPI1BRG & SPIxBRG_MASK, 0u);
  EXPECT_EQ(RPB11R & PPS_SELECT_MASK, PPS_OUT_SDO1);
  EXPECT_EQ(_width, 240);
  EXPECT_EQ(_height, 320);

  const sim::Panel& panel = fresh.panel;
  EXPECT_TRUE(panel.showing());
  EXPECT_EQ(panel.madctl(), 0x48);
  EXPECT_EQ(panel.pixel_format(), 0x55);
  ASSERT_EQ(panel.history().size(), 21u);
  EXPECT_EQ(panel.history()[17].command, 0xE0);
  EXPECT_EQ(panel.history()[17].params.size(), 15u);
  EXPECT_EQ(panel.history()[18].params.back(), 0x0F);
}

TEST_F(Driver, PixelOpensATwoByTwoWindowAndWritesOnePixel) {
  // The last pixel of the screen: the window's end is x + 1 and y + 1 without clipping, so it
  // reaches 240 and 320, just outside, while a single pixel is written.
  tft_drawPixel(239, 319, 0xF800);
  EXPECT_EQ(periods(), window(239, 319, 240, 320) + word(0xF800));
  EXPECT_EQ(board.panel.pixel(239, 319), 0xF800);
  EXPECT_EQ(board.panel.pixels_written(), 1u);
  EXPECT_EQ(panel_faults(), 0);
}

TEST_F(Driver, OffScreenPixelsMakeNoActivityAtAll) {
  // An unchanged clock is the strictest check here: the rejected calls cost no simulated time, not
  // even for touching a pin.
  const sim::Cycles before = board.clock.now();
  tft_drawPixel(240, 0, 0xFFFF);
  tft_drawPixel(-1, 0, 0xFFFF);
  tft_drawPixel(0, 320, 0xFFFF);
  tft_drawPixel(0, -1, 0xFFFF);
  EXPECT_TRUE(recorder.frames().empty());
  EXPECT_TRUE(recorder.periods().empty());
  EXPECT_EQ(board.clock.now(), before);
}

TEST_F(Driver, RunsAndRectanglesAtTheRightAndBottomEdges) {
  struct Case {
    const char* what;
    void (*draw)();
    Stream expected;
  };
  // Ends are start + length - 1, cut to the screen: 200 + 100 - 1 = 299 becomes 239, leaving 40
  // pixels. A length of zero puts the end before the start, 3 + 0 - 1 = 2, and from column 0 it
  // wraps to 0xFFFF; the window is still sent, followed by a period without frames.
  const Case cases[] = {
      {"hline shortened at the right edge", [] { tft_drawFastHLine(200, 10, 100, 0x07E0); },
       window(200, 10, 239, 10) + pixels(40, 0x07E0)},
      {"vline shortened at the bottom edge", [] { tft_drawFastVLine(5, 300, 50, 0x07E0); },
       window(5, 300, 5, 319) + pixels(20, 0x07E0)},
      {"zero-length line still opens its window", [] { tft_drawFastHLine(3, 4, 0, 1); },
       window(3, 4, 2, 4) + empty_data()},
      {"zero-width rectangle sends the window and an empty period", [] { tft_fillRect(0, 0, 0, 5, 1); },
       window(0, 0, 0xFFFF, 4) + empty_data()},
      {"rectangle crossing both edges", [] { tft_fillRect(238, 318, 5, 5, 2); },
       window(238, 318, 239, 319) + pixels(4, 2)},
      {"rectangle starting past the right edge", [] { tft_fillRect(240, 0, 5, 5, 1); }, {}},
      {"line starting below the bottom edge", [] { tft_drawFastVLine(0, 320, 5, 1); }, {}},
  };
  for (const Case& c : cases) {
    recorder.clear();
    c.draw();
    EXPECT_EQ(periods(), c.expected) << c.what;
  }
  EXPECT_EQ(panel_faults(), 0);
}

// Mended: a run or rectangle starting left of or above the screen draws its
// visible part, and a wholly invisible one sends nothing; a negative length
// in the fast lines draws nothing.
TEST_F(Driver, LeftAndTopClippingAndNegativeLengths) {
  struct Case {
    const char* what;
    void (*draw)();
    Stream expected;
  };
  // Clipping moves the start to 0 and shortens the length: x = -3 with width 5 covers columns -3
  // to 1, so 2 columns by 2 rows give 4 pixels. A negative rectangle width differs from a negative
  // line length: 5 - 2 - 1 = 2 is sent as the end column with no pixels after it.
  const Case cases[] = {
      {"rectangle across the left edge", [] { tft_fillRect(-3, 10, 5, 2, 7); }, window(0, 10, 1, 11) + pixels(4, 7)},
      {"rectangle across the top edge", [] { tft_fillRect(10, -4, 2, 6, 7); }, window(10, 0, 11, 1) + pixels(4, 7)},
      {"rectangle wholly left of the screen", [] { tft_fillRect(-10, 10, 10, 5, 7); }, {}},
      {"rectangle wholly above the screen", [] { tft_fillRect(10, -5, 5, 5, 7); }, {}},
      {"vline across the top edge", [] { tft_drawFastVLine(50, -2, 5, 7); }, window(50, 0, 50, 2) + pixels(3, 7)},
      {"vline left of the screen", [] { tft_drawFastVLine(-1, 10, 5, 7); }, {}},
      {"hline across the left edge", [] { tft_drawFastHLine(-2, 7, 4, 7); }, window(0, 7, 1, 7) + pixels(2, 7)},
      {"hline above the screen", [] { tft_drawFastHLine(5, -1, 4, 7); }, {}},
      {"negative vline length", [] { tft_drawFastVLine(5, 5, -3, 7); }, {}},
      {"negative hline length", [] { tft_drawFastHLine(5, 5, -1, 7); }, {}},
      {"negative rectangle size, inside the screen", [] { tft_fillRect(5, 5, -2, 3, 7); },
       window(5, 5, 2, 7) + empty_data()},
  };
  for (const Case& c : cases) {
    recorder.clear();
    c.draw();
    EXPECT_EQ(periods(), c.expected) << c.what;
  }
  EXPECT_EQ(panel_faults(), 0);
}

TEST_F(Driver, FillScreenStreamsEveryPixelInOnePeriod) {
  tft_fillScreen(0x001F);
  const Stream got = periods();
  // Seven window periods and one for the pixels; fatal because the next line indexes the eighth.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[7].values.size(), 76800u);
  EXPECT_TRUE(panel_test::RegionIs(board.panel, 0, 0, 240, 320, 0x001F));
}

TEST_F(Driver, RotationSetsTheControllerAndTheLogicalSize) {
  tft_setRotation(1);
  // The parameter is an 8-bit data frame, so it is spelled out here; word() would expect 16 bits.
  EXPECT_EQ(periods(), (Stream{command(0x36), {true, 8, {0x28}}}));
  EXPECT_EQ(_width, 320);
  EXPECT_EQ(_height, 240);
  recorder.clear();
  // With the size now 320 by 240, the first point is on the screen and the second, at y = 300, is
  // dropped.
  tft_drawPixel(300, 10, 0xFFFF);
  tft_drawPixel(10, 300, 0xFFFF);
  EXPECT_EQ(periods(), window(300, 10, 301, 11) + word(0xFFFF));

  // The four settings repeat from rotation 4 on, so the argument counts modulo 4.
  const unsigned char expected[] = {0x48, 0x28, 0x88, 0xE8, 0x48, 0x28, 0x88, 0xE8};
  for (unsigned char m = 0; m < 8; ++m) {
    tft_setRotation(m);
    EXPECT_EQ(board.panel.madctl(), expected[m]) << "rotation " << int(m);
    EXPECT_EQ(_width, m % 2 ? 320 : 240);
  }
}

// Each rotation puts logical (0, 0) and the end of the first logical row at
// the corners a turned screen would have them.
TEST_F(Driver, RotationsTurnThePicture) {
  struct Case {
    unsigned char m;
    int origin_x, origin_y;  // where logical (0, 0) shows
    int along_x, along_y;    // where logical (10, 0) shows
  };
  const Case cases[] = {{0, 0, 0, 10, 0}, {1, 239, 0, 239, 10}, {2, 239, 319, 229, 319}, {3, 0, 319, 0, 309}};
  for (const Case& c : cases) {
    // Back to a known rotation and a black screen, so that pixels of the previous case cannot
    // satisfy this one.
    tft_setRotation(0);
    tft_fillScreen(0);
    tft_setRotation(c.m);
    tft_drawPixel(0, 0, 0xF800);
    tft_drawPixel(10, 0, 0x07E0);
    EXPECT_EQ(board.panel.pixel(c.origin_x, c.origin_y), 0xF800) << "rotation " << int(c.m);
    EXPECT_EQ(board.panel.pixel(c.along_x, c.along_y), 0x07E0) << "rotation " << int(c.m);
  }
}

TEST_F(Driver, EightBitWriteAlwaysLeavesSixteenBitMode) {
  // Forces the first write to start from 8-bit mode; the second then starts from the 16-bit mode
  // that the first one left.
  SPI1CONCLR = SPIxCON_MODE16;
  tft_spiwrite8(0x00);
  EXPECT_TRUE(SPI1CON & SPIxCON_MODE16);
  tft_spiwrite8(0x00);
  EXPECT_TRUE(SPI1CON & SPIxCON_MODE16);
  ASSERT_EQ(recorder.frames().size(), 2u);
  EXPECT_EQ(recorder.frames()[0].bits, 8);
  EXPECT_EQ(recorder.frames()[1].bits, 8);
}

TEST_F(Driver, PlainWriteKeepsTheCurrentWidth) {
  // Start-up left 16-bit mode on, so the byte goes out zero-extended in one 16-bit frame.
  tft_spiwrite(0x5A);
  ASSERT_EQ(recorder.frames().size(), 1u);
  EXPECT_EQ(recorder.frames()[0].bits, 16);
  EXPECT_EQ(recorder.frames()[0].value, 0x005Au);
}

TEST(Color565, KeepsTheTopBitsOfEachComponent) {
  struct Case {
    unsigned char r, g, b;
    unsigned short expected;
  };
  // Red and blue keep 5 bits and green 6. The lowest steps that survive are 8, 4 and 8, giving
  // 0x0800 + 0x0020 + 0x0001 = 0x0821, while 7, 3 and 7 vanish.
  const Case cases[] = {{255, 255, 255, 0xFFFF}, {0, 255, 0, 0x07E0}, {255, 0, 0, 0xF800},
                        {0, 0, 255, 0x001F}, {0x07, 0x03, 0x07, 0x0000}, {0x08, 0x04, 0x08, 0x0821}};
  for (const Case& c : cases) EXPECT_EQ(tft_Color565(c.r, c.g, c.b), c.expected) << int(c.r) << "," << int(c.g);
}

TEST(Delay, SpinsOnTheCoreTimer) {
  sim::Board board;
  const sim::Cycles start = board.clock.now();
  delay_us(50);
  const sim::Cycles spent = board.clock.now() - start;
  // 40 cycles make a microsecond, so the delay may not be short of 2000 cycles and must overshoot
  // by less than one microsecond.
  EXPECT_GE(spent, 50u * 40);
  EXPECT_LT(spent, 50u * 40 + 40);
  delay_ms(2);
  // The core timer advances every second cycle, which makes 20000 counts per millisecond.
  EXPECT_GE(board.core_timer.count(), 2u * 20000);
}

}  // namespace
