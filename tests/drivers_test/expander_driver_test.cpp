// The port-expander driver on the simulated board: the bytes each call puts on
// SPI2, the chip-select pulses around them, and what the expander model ends
// up holding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/sfr.h"
#include "port_expander/port_expander.h"
#include "sim/board.h"
#include "sim/probes/spi_recorder.h"

namespace {

using sim::Expander;

// Every SPI2 frame with the byte shifted back during it.
struct AnswerLog : sim::SpiMonitor {
  // Registers itself with the bus on construction and must deregister on destruction, or the bus
  // would keep a pointer to a dead object. The fixture declares its log after the board, so the
  // bus still exists at that point.
  explicit AnswerLog(sim::Spi& spi) : spi_(spi) { spi_.add_monitor(this); }
  ~AnswerLog() override { spi_.remove_monitor(this); }
  void frame_done(const sim::SpiFrame& f) override { frames.push_back(f); }
  sim::Spi& spi_;
  std::vector<sim::SpiFrame> frames;
};

class ExpanderDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The DAC's select, as the tone set-up leaves it before any expander call.
    TRISBCLR = BIT(4);
    // Held high, the select keeps the DAC from taking the expander's bytes, which travel on the
    // same SPI2.
    LATBSET = BIT(4);
    initPE();
    // initPE() itself writes to the expander, so both logs are emptied after it.
    recorder.clear();
    log.frames.clear();
  }

  // The bytes of each chip-select pulse of RB9 since the last clear.
  std::vector<std::vector<std::uint32_t>> transactions() const {
    // A pulse without bytes becomes an empty inner vector, so a stray select pulse makes a
    // comparison fail.
    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < recorder.periods().size(); ++i) out.push_back(recorder.values_in(static_cast<int>(i)));
    return out;
  }
  void expect_all_frames_bytes_inside_pulses() const {
    for (const auto& f : recorder.frames()) {
      EXPECT_EQ(f.bits, 8);
      EXPECT_GE(f.period, 0) << "a byte outside a chip-select pulse";
    }
    // An end of kNever means the select never rose again, which would leave the transaction open.
    for (const auto& p : recorder.periods()) EXPECT_NE(p.end, sim::Clock::kNever) << "RB9 left low";
  }
  void expect_spi2_in_8_bit_mode() const {
    // The channel is in 8-bit mode just when both width bits are clear.
    EXPECT_EQ(SPI2CON & (SPIxCON_MODE16 | SPIxCON_MODE32), 0u);
  }

  sim::Board board;
  // The recorder groups the sent bytes by select pulse, while the log keeps what came back during
  // each frame; the read test needs both views.
  sim::SpiRecorder recorder{board.spi2, sim::wiring::kExpanderCs};
  AnswerLog log{board.spi2};
};

using Bytes = std::vector<std::vector<std::uint32_t>>;

TEST_F(ExpanderDriver, InitSetsUpPinsChannelAndIocon) {
  // A cleared TRIS bit makes RB9 an output, and its latch is high, so the expander is deselected
  // between calls.
  EXPECT_EQ(TRISB & BIT(9), 0u);
  EXPECT_NE(LATB & BIT(9), 0u);
  EXPECT_EQ(RPB5R & PPS_SELECT_MASK, PPS_OUT_SDO2);
  EXPECT_EQ(SDI2R & PPS_SELECT_MASK, PPS_SDI2R_RPA4);
  EXPECT_EQ(SPI2CON & 0xFFFFu, 0x8120u);
  // Looks into the model instead of using readPE(), so a fault in the driver's read path cannot
  // hide a bad write.
  EXPECT_EQ(board.expander.peek(Expander::IOCON), 0x20);
}

TEST_F(ExpanderDriver, WriteIsThreeBytesInOnePulse) {
  ASSERT_NE(LATB & BIT(9), 0u);
  writePE(0x12, 0x0E);
  // The write opcode 0x40, the register address, then the value. The select stays low across all
  // three, as the expander takes them as one transaction.
  EXPECT_EQ(transactions(), (Bytes{{0x40, 0x12, 0x0E}}));
  expect_all_frames_bytes_inside_pulses();
  expect_spi2_in_8_bit_mode();
  // The write went to address 0x12, but the value is checked in the output latch, where the
  // expander keeps what is written to the port.
  EXPECT_EQ(board.expander.peek(Expander::OLATA), 0x0E);
}

TEST_F(ExpanderDriver, ReadSendsTheReceivedByteAsFillerAndReturnsTheRegister) {
  // Gives the register a known value first; both logs are then cleared so that the frame indices
  // below start at the read.
  writePE(0x0C, 0xA7);
  log.frames.clear();
  recorder.clear();
  EXPECT_EQ(readPE(0x0C), 0xA7);
  ASSERT_EQ(transactions().size(), 1u);
  ASSERT_EQ(log.frames.size(), 3u);
  EXPECT_EQ(log.frames[0].value, 0x41u);
  EXPECT_EQ(log.frames[1].value, 0x0Cu);
  // SPI shifts both ways at once, so the third frame exists just to clock the register out. Its
  // outgoing byte is whatever came in during the address frame, and the register's value arrives
  // as its answer.
  EXPECT_EQ(log.frames[2].value, log.frames[1].answer);
  EXPECT_EQ(log.frames[2].answer, 0xA7u);
  expect_all_frames_bytes_inside_pulses();
  expect_spi2_in_8_bit_mode();
}

TEST_F(ExpanderDriver, EachTransactionStartsIn8BitModeWhateverWasSetBefore) {
  // A wider mode is set before the write and again before the read, because a transaction that
  // kept it would send its opcode in a 16- or 32-bit frame.
  SPI_Mode16();
  writePE(0x0D, 0x55);
  SPI_Mode32();
  EXPECT_EQ(readPE(0x0D), 0x55);
  expect_all_frames_bytes_inside_pulses();
  expect_spi2_in_8_bit_mode();
}

struct BitOpCase {
  const char* name;
  void (*op)(std::uint8_t, std::uint8_t);
  std::uint8_t addr, before, mask, after;
};

TEST_F(ExpanderDriver, BitOperationsReadThenWriteBack) {
  // The results follow from before and mask: 0x03 | 0xF0 = 0xF3, 0xFF & ~0x0F = 0xF0, and 0x3C ^
  // 0xFF = 0xC3. Address 0x15 is the highest one these operations accept.
  const BitOpCase cases[] = {
      {"setBits", setBits, 0x0C, 0x03, 0xF0, 0xF3},
      {"clearBits", clearBits, 0x00, 0xFF, 0x0F, 0xF0},
      {"toggleBits", toggleBits, 0x05, 0x3C, 0xFF, 0xC3},
      {"toggleBits zero mask", toggleBits, 0x05, 0x3C, 0x00, 0x3C},  // the write is made all the same
      {"setBits last register", setBits, 0x15, 0x00, 0x81, 0x81},
  };
  for (const BitOpCase& c : cases) {
    writePE(c.addr, c.before);
    recorder.clear();
    c.op(c.addr, c.mask);
    // The read and the write-back are separate pulses, so the operation is not atomic on the bus.
    // The read's third byte is filler, here 0x00.
    EXPECT_EQ(transactions(), (Bytes{{0x41, c.addr, 0x00}, {0x40, c.addr, c.after}})) << c.name;
    EXPECT_EQ(board.expander.peek(c.addr), c.after) << c.name;
    expect_all_frames_bytes_inside_pulses();
  }
}

TEST_F(ExpanderDriver, ReadBitsKeepsBitsInPlace) {
  writePE(0x0C, 0xB6);
  recorder.clear();
  // The result is the register masked but not shifted: 0xB6 & 0x30 stays 0x30 and does not become
  // 3. Bits 6 and 0 are clear in 0xB6, so mask 0x41 gives 0.
  EXPECT_EQ(readBits(0x0C, 0x30), 0x30);
  EXPECT_EQ(readBits(0x0C, 0x41), 0x00);
  EXPECT_EQ(transactions().size(), 2u);
}

TEST_F(ExpanderDriver, AddressesPastTheRegisterFileSendNothing) {
  // 0x16 is the first address refused. readBits() answers 0 for it, which a caller cannot tell
  // from a register whose masked bits are clear.
  setBits(0x16, 0xFF);
  clearBits(0x20, 0xFF);
  toggleBits(0xFF, 0x01);
  EXPECT_EQ(readBits(0x16, 0xFF), 0);
  EXPECT_TRUE(recorder.periods().empty());
  EXPECT_TRUE(recorder.frames().empty());
}

struct WrapperCase {
  const char* name;
  void (*wrapper)(std::uint8_t);
  std::uint8_t reg, before, after;
};

TEST_F(ExpanderDriver, PinWrappersAreOneBitOperationOnTheirRegister) {
  // Each Z register lies one address above its Y partner. The starting value is the opposite of
  // what the wrapper sets in the low four bits, so one that did nothing would fail, and the high
  // four bits must survive.
  const WrapperCase cases[] = {
      {"mPortYSetPinsOut", mPortYSetPinsOut, 0x00, 0xFF, 0xF0},
      {"mPortZSetPinsOut", mPortZSetPinsOut, 0x01, 0xFF, 0xF0},
      {"mPortYSetPinsIn", mPortYSetPinsIn, 0x00, 0x00, 0x0F},
      {"mPortZSetPinsIn", mPortZSetPinsIn, 0x01, 0x00, 0x0F},
      {"mPortYIntEnable", mPortYIntEnable, 0x04, 0x00, 0x0F},
      {"mPortZIntEnable", mPortZIntEnable, 0x05, 0x00, 0x0F},
      {"mPortYIntDisable", mPortYIntDisable, 0x04, 0xFF, 0xF0},
      {"mPortZIntDisable", mPortZIntDisable, 0x05, 0xFF, 0xF0},
      {"mPortYEnablePullUp", mPortYEnablePullUp, 0x0C, 0x00, 0x0F},
      {"mPortZEnablePullUp", mPortZEnablePullUp, 0x0D, 0x00, 0x0F},
      {"mPortYDisablePullUp", mPortYDisablePullUp, 0x0C, 0xFF, 0xF0},
      {"mPortZDisablePullUp", mPortZDisablePullUp, 0x0D, 0xFF, 0xF0},
  };
  for (const WrapperCase& c : cases) {
    writePE(c.reg, c.before);
    recorder.clear();
    c.wrapper(0x0F);
    // Two pulses are one read and one write-back, so a wrapper may not touch a second register.
    EXPECT_EQ(transactions().size(), 2u) << c.name;
    EXPECT_EQ(board.expander.peek(c.reg), c.after) << c.name;
  }
}

TEST_F(ExpanderDriver, BusCheckerSeesNothingWrong) {
  writePE(0x12, 0x0E);
  readPE(0x12);
  setBits(0x0C, 0xF0);
  // Neither count is reset after the set-up, so initPE() is held to the same rules as the calls
  // above.
  EXPECT_EQ(board.spi2_checker.faults(), 0);
  EXPECT_EQ(board.diag.total(), 0);
}

}  // namespace
