// The SPI2 bus checker: the DAC and the expander share the channel, so both
// selects low at once, or a frame of the wrong width under a select, is a fault.
#include <gtest/gtest.h>

#include <string>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"

namespace {

constexpr std::uint32_t kDac = BIT(4), kExpander = BIT(9);

class BusChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    SpiChnOpen(SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_MSTEN, 4);
    LATBSET = kDac | kExpander;
    TRISBCLR = kDac | kExpander;
  }
  void send(std::uint32_t word, std::uint32_t width_bits) {
    SPI2CONCLR = SPIxCON_MODE16 | SPIxCON_MODE32;
    SPI2CONSET = width_bits;
    SPI2BUF = word;
    while (SPI2STAT & SPIxSTAT_SPIBUSY) {
    }
    (void)SPI2BUF.read();
  }
  int reports(const char* kind) const { return board.diag.count(kind); }

  sim::Board board;
  const sim::Spi2Checker& checker = board.spi2_checker;
};

TEST_F(BusChecker, BothSelectsLowIsOneCollisionPerOverlapWithItsTime) {
  board.clock.advance(sim::seconds_to_cycles(0.25));
  LATBCLR = kDac;
  LATBCLR = kExpander;
  LATBINV = kDac;  // still overlapping? no: the DAC goes high, then low again
  LATBINV = kDac;
  EXPECT_EQ(checker.collisions(), 2);
  LATBSET = kDac | kExpander;
  LATBCLR = kExpander;
  EXPECT_EQ(checker.collisions(), 2);
  ASSERT_EQ(reports("spi2.collision"), 2);
  EXPECT_NE(board.diag.messages().front().find("[0.25"), std::string::npos) << board.diag.messages().front();
}

TEST_F(BusChecker, FramesOfTheRightWidthPass) {
  LATBCLR = kDac;
  send(0x3832, SPIxCON_MODE16);
  LATBSET = kDac;
  LATBCLR = kExpander;
  send(0x40, 0);
  send(0x12, 0);
  LATBSET = kExpander;
  EXPECT_EQ(checker.faults(), 0);
}

TEST_F(BusChecker, WrongWidthsUnderEachSelectAreReported) {
  LATBCLR = kDac;
  send(0x38, 0);               // a DAC word must be 16 bits
  send(0x38323832, SPIxCON_MODE32);
  LATBSET = kDac;
  LATBCLR = kExpander;
  send(0x4012, SPIxCON_MODE16);  // an expander byte must be 8
  LATBSET = kExpander;
  send(0x1234, SPIxCON_MODE16);  // nobody selected: not the checker's business
  EXPECT_EQ(reports("spi2.dac_frame"), 2);
  EXPECT_EQ(reports("spi2.expander_frame"), 1);
  EXPECT_EQ(checker.bad_frames(), 3);
}

TEST(BusCheckerFloat, AnUndrivenSelectIsNoSelection) {
  sim::Board board;  // RB4 is still an input: it floats and reads 0
  SpiChnOpen(SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_MSTEN, 4);
  LATBCLR = kExpander;
  TRISBCLR = kExpander;
  SPI2BUF = 0x40;
  while (SPI2STAT & SPIxSTAT_SPIBUSY) {
  }
  EXPECT_EQ(board.spi2_checker.faults(), 0);
}

}  // namespace
