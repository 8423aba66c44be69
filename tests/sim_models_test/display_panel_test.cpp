// The panel controller model fed frames directly: window and wrap, memory
// access control, pixel formats, reset, and frames out of protocol.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "sim/devices/panel.h"

namespace {

using sim::wiring::kTftDc;
using sim::wiring::kTftReset;

// Frames go straight into the panel model, with no board or SPI channel between them, and each
// test then reads back frame memory, registers and diagnostic counts. The helpers set the
// data/command pin before each group of frames, since the model tells commands from data by that
// pin. The members are public because the protocol cases reach them through a PanelModel reference
// from outside the class.
class PanelModel : public ::testing::Test {
 public:
  void command(std::uint8_t c) {
    panel.pin_changed(kTftDc, false, 0);
    panel.transfer(c, 8, 0);
  }
  void data8(std::initializer_list<std::uint8_t> bytes) {
    panel.pin_changed(kTftDc, true, 0);
    for (std::uint8_t b : bytes) panel.transfer(b, 8, 0);
  }
  void data16(std::initializer_list<std::uint16_t> words) {
    panel.pin_changed(kTftDc, true, 0);
    for (std::uint16_t w : words) panel.transfer(w, 16, 0);
  }
  // Both corners are inclusive, so (10, 20, 11, 21) spans four pixels. The memory write command is
  // left open at the end, which makes the next data frames pixels.
  void window(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
    command(sim::Panel::kColumnAddressSet);
    data16({x0, x1});
    command(sim::Panel::kPageAddressSet);
    data16({y0, y1});
    command(sim::Panel::kMemoryWrite);
  }
  void madctl(std::uint8_t value) {
    command(sim::Panel::kMemoryAccessControl);
    data8({value});
  }
  // Memory access control, then 16 bits a pixel (the reset format is 18).
  void start(std::uint8_t access) {
    madctl(access);
    command(sim::Panel::kPixelFormatSet);
    data8({sim::Panel::kPixelFormat16});
  }

  // Declaration order matters: diag is constructed from clock and panel from diag.
  sim::Clock clock;
  sim::Diagnostics diag{clock};
  sim::Panel panel{diag};
};

TEST_F(PanelModel, MemoryWriteFillsTheWindowAndWrapsToItsStart) {
  start(0x48);
  window(10, 20, 11, 21);
  data16({1, 2, 3, 4, 5});
  EXPECT_EQ(panel.pixel(10, 20), 5);  // the fifth pixel wrapped onto the first
  // The column advances before the row: pixel 2 lands to the right of the first and pixel 3 starts
  // the next row.
  EXPECT_EQ(panel.pixel(11, 20), 2);
  EXPECT_EQ(panel.pixel(10, 21), 3);
  EXPECT_EQ(panel.pixel(11, 21), 4);
  EXPECT_EQ(panel.pixels_written(), 5u);
  EXPECT_EQ(diag.total(), 0);
}

TEST_F(PanelModel, AddressesBeyondFrameMemoryAreDropped) {
  start(0x48);
  window(239, 319, 240, 320);
  // The 8 is aimed at column 240 and the 9 at row 320; neither is stored nor counted in
  // pixels_written().
  data16({7, 8, 9});  // only (239, 319) exists
  EXPECT_EQ(panel.pixel(239, 319), 7);
  EXPECT_EQ(panel.pixels_written(), 1u);
}

TEST_F(PanelModel, BgrBitClearSwapsRedAndBlue) {
  // 0x40 is the usual 0x48 without bit 3. The five red bits of 0xF800 then come back as the five
  // blue bits, 0x001F.
  start(0x40);
  window(0, 0, 0, 0);
  data16({0xF800});
  EXPECT_EQ(panel.pixel(0, 0), 0x001F);
}

TEST_F(PanelModel, EighteenBitPixelsAreThreeBytes) {
  // start() would select 16 bits a pixel, so the registers are set one by one here.
  madctl(0x48);
  command(sim::Panel::kPixelFormatSet);
  data8({0x66});
  window(0, 0, 1, 0);
  // One byte per colour, red first, with the value in the upper bits: red 0xFC keeps its top five
  // bits and gives 0xF800, green 0xFC keeps six and gives 0x07E0.
  data8({0xFC, 0x00, 0x00, 0x00, 0xFC, 0x00});
  EXPECT_EQ(panel.pixel(0, 0), 0xF800);
  EXPECT_EQ(panel.pixel(1, 0), 0x07E0);
}

TEST_F(PanelModel, SixteenBitPixelsAfterTheFormatIsSet) {
  madctl(0x48);
  command(sim::Panel::kPixelFormatSet);
  data8({0x55});
  window(3, 4, 3, 4);
  data16({0x1234});
  EXPECT_EQ(panel.pixel(3, 4), 0x1234);
  EXPECT_EQ(panel.pixel_format(), 0x55);
}

TEST_F(PanelModel, SleepOutAndDisplayOnShowTheMemory) {
  start(0x48);
  window(0, 0, 0, 0);
  data16({0x07E0});
  EXPECT_EQ(panel.shown(0, 0), 0xFFFF);
  command(sim::Panel::kSleepOut);
  // Leaving sleep is not enough; the panel stays white until the display is also on.
  EXPECT_EQ(panel.shown(0, 0), 0xFFFF);
  command(sim::Panel::kDisplayOn);
  EXPECT_EQ(panel.shown(0, 0), 0x07E0);
  command(sim::Panel::kInversionOn);
  // The cast is needed because ~ promotes to int and would give a negative number, never equal to
  // the 16-bit 0xF81F.
  EXPECT_EQ(panel.shown(0, 0), static_cast<std::uint16_t>(~0x07E0));
}

TEST_F(PanelModel, ResetRestoresTheRegistersAndRefusesFramesWhileHeld) {
  // Registers are moved off their reset values first, otherwise the checks after the reset would
  // pass without one.
  madctl(0x48);
  command(sim::Panel::kSleepOut);
  command(sim::Panel::kDisplayOn);
  panel.pin_changed(kTftReset, false, 0);
  // Reset is active low, so this frame arrives while it is held: it is reported and does not turn
  // the display on.
  command(sim::Panel::kDisplayOn);
  EXPECT_EQ(diag.count("panel.frame_in_reset"), 1);
  panel.pin_changed(kTftReset, true, 0);
  EXPECT_EQ(panel.madctl(), 0);
  EXPECT_FALSE(panel.display_on());
  EXPECT_TRUE(panel.sleeping());
  command(sim::Panel::kDisplayOn);
  EXPECT_TRUE(panel.display_on());
}

TEST_F(PanelModel, FramesOutOfProtocolAreCountedByKind) {
  struct Case {
    const char* kind;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*send)(PanelModel&);
  };
  const Case cases[] = {
      {"panel.data_without_command", [](PanelModel& t) { t.data8({0x12}); }},
      {"panel.data_without_command", [](PanelModel& t) {
         // Display on takes no parameters, so even one data byte after it belongs to no command.
         t.command(sim::Panel::kDisplayOn);
         t.data8({0x00});
       }},
      {"panel.data_without_command", [](PanelModel& t) {
         t.madctl(0x48);
         t.data8({0x48});  // one parameter too many
       }},
      {"panel.pixel_frame_8bit", [](PanelModel& t) {
         t.start(0x48);
         t.window(0, 0, 9, 9);
         t.data8({0xF8});
       }},
      {"panel.unknown_command", [](PanelModel& t) { t.command(0x99); }},
      {"panel.frame_32bit", [](PanelModel& t) {
         // The helpers send only 8 or 16 bits, so the 32-bit frame is sent by hand.
         t.panel.pin_changed(kTftDc, false, 0);
         t.panel.transfer(0, 32, 0);
       }},
      {"panel.pixel_format", [](PanelModel& t) {
         t.command(sim::Panel::kPixelFormatSet);
         t.data8({0x53});
       }},
  };
  for (const Case& c : cases) {
    // A new fixture for each case starts the counts at zero. TestBody is pure virtual in the gtest
    // base and must be defined before the struct can be instantiated.
    struct Fresh : PanelModel {
      void TestBody() override {}
    } t;
    t.diag.set_echo_limit(0);
    t.panel.reset();
    t.command(sim::Panel::kNop);  // no open command taking data
    c.send(t);
    EXPECT_EQ(t.diag.count(c.kind), 1) << c.kind;
    // The total shows that the mistake raised no second report of another kind.
    EXPECT_EQ(t.diag.total(), 1) << c.kind;
  }
}

TEST_F(PanelModel, StartUpCommandsAreRecordedWithTheirParameters) {
  command(0xCB);
  data8({0x39, 0x2C, 0x00, 0x34, 0x02});
  command(0xEF);
  data8({0x03, 0x80, 0x02});
  // Parameters join the entry of their command, so two commands make two entries. The assertion
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(panel.history().size(), 2u);
  EXPECT_EQ(panel.history()[0].params, (std::vector<std::uint8_t>{0x39, 0x2C, 0x00, 0x34, 0x02}));
  EXPECT_EQ(panel.history()[1].command, 0xEF);
  EXPECT_EQ(panel.command_count(0xCB), 1u);
  EXPECT_EQ(diag.total(), 0);
}

// Chip select raised while a frame still shifts: the frame is seen on the
// wire by the board's panel, which reports it.
TEST(PanelOnBoard, ChipSelectToggledMidFrameIsReported) {
  sim::Board board;
  board.diag.set_echo_limit(0);
  TRISBCLR = BIT(0) | BIT(1) | BIT(2);
  LATBSET = BIT(1) | BIT(2);
  SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE16, 2);
  // RB1 is the panel's chip select, active low.
  LATBCLR = BIT(1);
  SPI1BUF = 0x1234;
  LATBSET = BIT(1);  // 2 cycles into a 32-cycle frame
  // Wait for the frame to finish, so that the count covers all of it.
  while (SPI1STAT & SPIxSTAT_SPIBUSY) {
  }
  EXPECT_EQ(board.diag.count("panel.cs_mid_frame"), 1);
}

}  // namespace
