// SPI1 and SPI2: frame timing from the divisor, buffer and busy flags, delivery
// by chip select, the frame recorder, and the DAC's words and protocol checks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "sim/probes/spi_recorder.h"

namespace {

using sim::Pin;

// Sends frames through a whole board and checks when they end, which flags they leave and which
// device hears them. The Spi1 fixture attaches two fake devices to SPI1; its tests write words
// either at no cost through the bus, for exact times, or through the registers with a busy poll,
// as firmware would. The Dac fixture pulses the chip select on SPI2 and reads back the samples
// that the board's own DAC recorded. Both fixtures set the pins idle before opening their channel.
constexpr Pin kSelectA = sim::RB(3), kSelectB = sim::RB(7);  // pins nothing else on the board uses
constexpr std::uint32_t kBoardSelects = BIT(1) | BIT(4) | BIT(9);  // panel, DAC, expander: kept high

// Logs what the channel delivers and answers every frame with the same 32-bit pattern, so a test
// can see from the received word how many bits the channel kept.
struct FakeDevice : sim::SpiDevice {
  explicit FakeDevice(std::uint32_t reply) : reply(reply) {}
  const char* name() const override { return "fake"; }
  std::uint32_t transfer(std::uint32_t frame, int bits, sim::Cycles at) override {
    frames.push_back({frame, bits});
    times.push_back(at);
    return reply;
  }
  void select_changed(bool selected, sim::Cycles) override { selects.push_back(selected); }
  std::uint32_t reply;
  std::vector<std::pair<std::uint32_t, int>> frames;
  std::vector<sim::Cycles> times;
  std::vector<bool> selects;
};

void pin_low(Pin p) { LATBCLR = BIT(p.bit); }
void pin_high(Pin p) { LATBSET = BIT(p.bit); }
// Reads status without a cost, so that the checks move no clock.
bool stat1(std::uint32_t mask) { return (sim::Board::current().bus.read(SPI1STAT.addr) & mask) != 0; }

// All port B pins digital; every chip select an output driven high.
void idle_pins() {
  ANSELB = 0;
  // The latch goes high before the pins become outputs. In the other order the reset latch of 0
  // would pull every chip select low for a moment.
  LATBSET = kBoardSelects | BIT(kSelectA.bit) | BIT(kSelectB.bit);
  TRISBCLR = kBoardSelects | BIT(kSelectA.bit) | BIT(kSelectB.bit) | BIT(sim::wiring::kTftDc.bit);
}

struct Spi1 : ::testing::Test {
  sim::Board board;
  FakeDevice a{0xA5A5A5A5}, b{0x5A5A5A5A};
  void SetUp() override {
    idle_pins();
    board.spi1.attach(&a, kSelectA);
    board.spi1.attach(&b, kSelectB);
    // Divisor 2 means BRG 0, so an 8-bit frame lasts 16 cycles unless a test changes the rate or
    // width.
    SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8, 2);
  }
  // Both mode bits are cleared first because the SET alias can only add bits; passing 0 therefore
  // leaves 8-bit frames.
  void set_width(std::uint32_t mode_bits) {
    SPI1CONCLR = SPIxCON_MODE16 | SPIxCON_MODE32;
    SPI1CONSET = mode_bits;
  }
  // Writes a word with no cost of its own, so frame times are exact.
  void send(std::uint32_t word) { board.bus.write(SPI1BUF.addr, word); }
};

// The expected time is bits * 2 * (BRG + 1): 16 bits at BRG 1 take 16 * 2 * 2 = 64 cycles. Each
// case looks one cycle before the end, when nothing may have arrived, and again exactly at the
// end.
TEST_F(Spi1, FrameLastsBitsTimesTwiceBrgPlusOne) {
  struct Case {
    const char* name;
    std::uint32_t brg, mode_bits;
    int bits;
    sim::Cycles frame;
  };
  const Case cases[] = {
      {"BRG 0, 8-bit", 0, 0, 8, 16},
      {"BRG 1, 16-bit", 1, SPIxCON_MODE16, 16, 64},
      {"BRG 1, 32-bit", 1, SPIxCON_MODE32, 32, 128},
      {"BRG 1, MODE32 wins over MODE16", 1, SPIxCON_MODE16 | SPIxCON_MODE32, 32, 128},
      {"BRG 3, 8-bit", 3, 0, 8, 64},
  };
  pin_low(kSelectA);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    a.frames.clear(), a.times.clear();
    SPI1BRG = k.brg;
    set_width(k.mode_bits);
    (void)SPI1BUF.read();
    // Taken after the register accesses above, which may move the clock. From here to the end of
    // the frame only cost-free accesses are used, so t0 + frame is exact.
    sim::Cycles t0 = board.clock.now();
    send(0x12345678);
    board.clock.advance(k.frame - 1);
    EXPECT_TRUE(a.frames.empty());
    EXPECT_TRUE(stat1(SPIxSTAT_SPIBUSY));
    board.clock.advance_to(t0 + k.frame);
    ASSERT_EQ(a.frames.size(), 1u);
    // Shifting a 32-bit value by 32 is undefined in C++, so full width has its own branch. For 8
    // bits the mask is 0xFF: the device must see 0x78 and the receive buffer must hold 0xA5.
    std::uint32_t mask = k.bits == 32 ? ~0u : (1u << k.bits) - 1;
    EXPECT_EQ(a.frames[0], std::make_pair(0x12345678u & mask, k.bits));
    EXPECT_EQ(a.times[0], t0 + k.frame);
    EXPECT_FALSE(stat1(SPIxSTAT_SPIBUSY));
    EXPECT_EQ(SPI1BUF.read(), 0xA5A5A5A5u & mask);
  }
}

// Queues two words at t0 without moving the clock. The first ends at t0 + 16; the second then
// enters the shift register as 16 bits and needs 32 cycles more, ending at t0 + 48.
TEST_F(Spi1, BufferFlagsAroundFramesAndWidthTakenAtShiftRegisterEntry) {
  pin_low(kSelectA);
  EXPECT_TRUE(stat1(SPIxSTAT_SPITBE) && stat1(SPIxSTAT_SRMT) && stat1(SPIxSTAT_SPIRBE));
  sim::Cycles t0 = board.clock.now();
  send(0x11);  // straight into the shift register
  EXPECT_TRUE(stat1(SPIxSTAT_SPITBE));
  EXPECT_TRUE(stat1(SPIxSTAT_SPIBUSY));
  EXPECT_FALSE(stat1(SPIxSTAT_SRMT));
  send(0x2222);  // waits in the transmit buffer
  EXPECT_FALSE(stat1(SPIxSTAT_SPITBE));
  EXPECT_TRUE(stat1(SPIxSTAT_SPITBF));
  // The first frame is already shifting and stays 8 bits wide; only the waiting word picks up the
  // new mode.
  board.bus.write(SPI1CONSET.addr, SPIxCON_MODE16);  // before the waiting word is loaded

  board.clock.advance_to(t0 + 16);
  EXPECT_EQ(a.frames, (std::vector<std::pair<std::uint32_t, int>>{{0x11, 8}}));
  EXPECT_TRUE(stat1(SPIxSTAT_SPITBE));
  EXPECT_TRUE(stat1(SPIxSTAT_SPIRBF));
  EXPECT_TRUE(stat1(SPIxSTAT_SPIBUSY));

  board.clock.advance_to(t0 + 16 + 32);  // the second word went out as 16 bits
  EXPECT_EQ(a.frames.back(), std::make_pair(0x2222u, 16));
  EXPECT_TRUE(stat1(SPIxSTAT_SPIROV));  // first answer never read
  EXPECT_EQ(board.diag.count("spi1.overrun"), 1);
  // The second answer would have read 0xA5A5 at 16 bits, so 0xA5 proves that the overrun dropped
  // the newer word.
  EXPECT_EQ(SPI1BUF.read(), 0xA5u);  // the first answer is kept
  EXPECT_TRUE(stat1(SPIxSTAT_SPIRBE));
  SPI1STATCLR = SPIxSTAT_SPIROV;
  EXPECT_FALSE(stat1(SPIxSTAT_SPIROV));
}

// The counts in each step are running totals, so the steps depend on their order. In the third
// both selects are low: both devices get the frame and one double select is reported.
TEST_F(Spi1, FrameGoesOnlyToSelectedDevices) {
  struct Step {
    bool select_a, select_b;
    std::size_t a_frames, b_frames;
    int double_selects;
  };
  const Step steps[] = {
      {true, false, 1, 0, 0},
      {false, true, 1, 1, 0},
      {true, true, 2, 2, 1},
      {false, false, 2, 2, 1},
  };
  for (const Step& s : steps) {
    if (s.select_a) pin_low(kSelectA);
    if (s.select_b) pin_low(kSelectB);
    SPI1BUF = 0x42;
    // Each status read costs simulated time, which is what moves the frame towards its end; a
    // cost-free read here would loop forever.
    while (SPI1STAT & SPIxSTAT_SPIBUSY) {
    }
    (void)SPI1BUF.read();
    pin_high(kSelectA);
    pin_high(kSelectB);
    EXPECT_EQ(a.frames.size(), s.a_frames);
    EXPECT_EQ(b.frames.size(), s.b_frames);
    EXPECT_EQ(board.diag.count("spi1.double_select"), s.double_selects);
  }
  // Device a was selected in the first and third steps only. Raising a select that is already high
  // adds no entry.
  EXPECT_EQ(a.selects, (std::vector<bool>{true, false, true, false}));
  // The channel also counts the last frame, which no device received.
  EXPECT_EQ(board.spi1.frames(), 4u);
}

TEST_F(Spi1, RecorderGroupsFramesByChipSelectPeriodWithDcLevel) {
  const Pin dc = sim::wiring::kTftDc;
  sim::SpiRecorder rec(board.spi1, kSelectA, {dc});
  auto framed = [&](bool data, std::vector<std::uint32_t> words) {
    // The DC level is settled before the select falls, so it holds for the whole period.
    if (data) pin_high(dc); else pin_low(dc);
    pin_low(kSelectA);
    for (std::uint32_t w : words) {
      SPI1BUF = w;
      while (SPI1STAT & SPIxSTAT_SPIBUSY) {
      }
      (void)SPI1BUF.read();
    }
    pin_high(kSelectA);
  };
  framed(false, {0x2A});
  framed(true, {0x00, 0xEF});
  // A select pulse without words still makes a period, with a frame count of 0.
  framed(true, {});
  SPI1BUF = 0x77;  // outside any period
  board.clock.advance(16);

  // One, two and no frames inside the three periods, plus the one sent with the select high, make
  // four.
  ASSERT_EQ(rec.frames().size(), 4u);
  ASSERT_EQ(rec.periods().size(), 3u);
  EXPECT_EQ(rec.values_in(0), (std::vector<std::uint32_t>{0x2A}));
  EXPECT_EQ(rec.values_in(1), (std::vector<std::uint32_t>{0x00, 0xEF}));
  EXPECT_EQ(rec.periods()[2].frames, 0);
  EXPECT_FALSE(rec.level(rec.frames()[0], dc));
  EXPECT_TRUE(rec.level(rec.frames()[1], dc));
  EXPECT_EQ(rec.frames()[3].period, -1);
  for (const auto& f : rec.frames()) EXPECT_EQ(f.end - f.start, 16u);
  for (int i = 0; i < 2; ++i) {
    const auto& p = rec.periods()[static_cast<std::size_t>(i)];
    // The first period holds one frame, so the second period begins at frame index 1.
    const auto& first = rec.frames()[i == 0 ? 0 : 1];
    EXPECT_LT(p.start, first.start);
    EXPECT_LT(p.end, sim::Clock::kNever);
  }
}

// ---- The DAC on SPI2 (chip select RB4) ----

struct Dac : ::testing::Test {
  sim::Board board;
  void SetUp() override {
    idle_pins();
    // Divisor 4 means BRG 1, so a 16-bit frame lasts 64 cycles.
    SpiChnOpen(SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_MODE16 | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN, 4);
  }
  // One low pulse of RB4 with the given frames (width, word), each sent and
  // waited for as the tone routine does.
  void pulse(const std::vector<std::pair<int, std::uint32_t>>& frames) {
    pin_low(sim::wiring::kDacCs);
    for (const auto& [bits, word] : frames) {
      SPI2CONCLR = SPIxCON_MODE16 | SPIxCON_MODE32;
      SPI2CONSET = bits == 16 ? SPIxCON_MODE16 : bits == 32 ? SPIxCON_MODE32 : 0;
      SPI2BUF = word;
      // The select may rise only after the frame has ended, or the word would be cut off from its
      // pulse.
      while (SPI2STAT & SPIxSTAT_SPIBUSY) {
      }
      (void)SPI2BUF.read();
    }
    pin_high(sim::wiring::kDacCs);
  }
};

TEST_F(Dac, RecordsEachWordDecodedWithItsFrameEnd) {
  sim::Cycles t0 = board.clock.now();
  pulse({{16, 0x3832}});
  pulse({{16, 0x8001}});  // channel B, gain x2, shut down
  ASSERT_EQ(board.dac.samples().size(), 2u);
  const sim::DacSample& s = board.dac.samples()[0];
  // In 0x3832 bit 15 is clear for channel A, bits 13 and 12 are set for gain x1 and active, and
  // the low 12 bits give the level 0x832. In 0x8001 only bit 15 and level 1 are set.
  EXPECT_EQ(s.word, 0x3832);
  EXPECT_EQ(s.level, 0x832);
  EXPECT_TRUE(s.gain_x1);
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.channel_b);
  EXPECT_GT(s.at, t0 + 64);  // 16 bits at BRG 1 after the chip select fell
  const sim::DacSample& t = board.dac.samples()[1];
  EXPECT_TRUE(t.channel_b);
  EXPECT_FALSE(t.gain_x1);
  EXPECT_FALSE(t.active);
  EXPECT_EQ(t.level, 1);
  EXPECT_EQ(board.diag.total(), 0);
}

// Each pulse must add exactly one report of its kind. With two words in a pulse, the first is
// still recorded and only the second is refused.
TEST_F(Dac, ProtocolChecksReportAndIgnoreMalformedPulses) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint32_t>> frames;
    const char* kind;
    std::size_t samples;
  };
  const Case cases[] = {
      {"8-bit frame", {{8, 0x38}}, "dac.frame_width", 0},
      {"32-bit frame", {{32, 0x38003800}}, "dac.frame_width", 0},
      {"second word in one pulse", {{16, 0x3800}, {16, 0x3801}}, "dac.pulse", 1},
      {"pulse with no frame", {}, "dac.pulse", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    board.dac.clear_samples();
    // The board lives through all cases and some share a kind, so the count is compared with its
    // value before the pulse.
    int before = board.diag.count(k.kind);
    pulse(k.frames);
    EXPECT_EQ(board.diag.count(k.kind), before + 1);
    EXPECT_EQ(board.dac.samples().size(), k.samples);
  }
}

}  // namespace
