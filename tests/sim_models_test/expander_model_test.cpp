// The MCP23S17 model fed with frames directly, as SPI2 would deliver them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "sim/engine/clock.h"
#include "sim/engine/diagnostics.h"
#include "sim/devices/expander.h"

namespace {

using sim::Expander;

class ExpanderModel : public ::testing::Test {
 protected:
  // One chip-select pulse around the bytes; returns what SO carried.
  std::vector<std::uint8_t> transaction(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> answer;
    chip.select_changed(true, clock.now());
    for (std::uint8_t b : bytes) answer.push_back(static_cast<std::uint8_t>(chip.transfer(b, 8, clock.now())));
    chip.select_changed(false, clock.now());
    return answer;
  }

  sim::Clock clock;
  sim::Diagnostics diag{clock};
  Expander chip{diag};
};

TEST_F(ExpanderModel, PowersUpWithAllPinsInputsAndNothingElseSet) {
  EXPECT_EQ(chip.peek(Expander::IODIRA), 0xFF);
  EXPECT_EQ(chip.peek(Expander::IODIRB), 0xFF);
  for (std::uint8_t reg : {Expander::GPINTENA, Expander::IOCON, Expander::GPPUA, Expander::OLATA}) {
    EXPECT_EQ(chip.peek(reg), 0) << int(reg);
  }
}

TEST_F(ExpanderModel, WriteThenReadOneRegister) {
  EXPECT_EQ(transaction({0x40, 0x0C, 0xF0}), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(chip.peek(Expander::GPPUA), 0xF0);
  // The value comes out during the third byte, whatever the master sends then.
  EXPECT_EQ(transaction({0x41, 0x0C, 0x5A}), (std::vector<std::uint8_t>{0, 0, 0xF0}));
  EXPECT_EQ(chip.peek(Expander::GPPUA), 0xF0);  // a read never writes
  EXPECT_EQ(chip.transactions(), 2u);
}

TEST_F(ExpanderModel, PointerAdvancesAndWrapsUnlessSeqopIsSet) {
  transaction({0x40, 0x00, 0x11, 0x22});  // SEQOP = 0 at power-up: IODIRA, then IODIRB
  EXPECT_EQ(chip.peek(Expander::IODIRA), 0x11);
  EXPECT_EQ(chip.peek(Expander::IODIRB), 0x22);
  EXPECT_EQ(transaction({0x41, 0x15, 0, 0}), (std::vector<std::uint8_t>{0, 0, 0x00, 0x11}));  // wraps to 0x00

  transaction({0x40, 0x0A, 0x20});  // SEQOP = 1: every byte goes to the named register
  transaction({0x40, 0x14, 0x01, 0x02});
  EXPECT_EQ(chip.peek(Expander::OLATA), 0x02);
  EXPECT_EQ(chip.peek(Expander::OLATB), 0x00);
  EXPECT_EQ(transaction({0x41, 0x00, 0, 0}), (std::vector<std::uint8_t>{0, 0, 0x11, 0x11}));
}

TEST_F(ExpanderModel, GpioWritesTheLatchAndReadsThePins) {
  transaction({0x40, 0x0A, 0x20});
  transaction({0x40, 0x00, 0xF0});  // Y0..Y3 outputs
  transaction({0x40, 0x12, 0x05});
  EXPECT_EQ(chip.peek(Expander::OLATA), 0x05);
  EXPECT_EQ(chip.peek(Expander::GPIOA), 0xF5);  // inputs read high with nothing wired
  transaction({0x40, 0x02, 0x30});              // IPOL inverts inputs Y4, Y5
  EXPECT_EQ(chip.peek(Expander::GPIOA), 0xC5);
  transaction({0x40, 0x02, 0x01});              // ... but not an output
  EXPECT_EQ(chip.peek(Expander::GPIOA), 0xF5);
}

TEST_F(ExpanderModel, IoconAnswersAtBothAddresses) {
  transaction({0x40, 0x0B, 0x21});  // bit 0 is unimplemented
  EXPECT_EQ(chip.peek(Expander::IOCON), 0x20);
  EXPECT_EQ(transaction({0x41, 0x0A, 0})[2], 0x20);
}

TEST_F(ExpanderModel, ReadOnlyRegistersIgnoreWrites) {
  transaction({0x40, 0x0A, 0x20});
  transaction({0x40, 0x0E, 0xFF});  // INTFA
  transaction({0x40, 0x10, 0xFF});  // INTCAPA
  EXPECT_EQ(chip.peek(Expander::INTFA), 0);
  EXPECT_EQ(chip.peek(Expander::INTCAPA), 0);
}

TEST_F(ExpanderModel, WiderFramesAreSeveralBytesMostSignificantFirst) {
  chip.select_changed(true, 0);
  chip.transfer(0x4000, 16, 0);  // opcode, register 0x00
  chip.transfer(0x12, 8, 0);     // IODIRA = 0x12; the pointer moves on
  EXPECT_EQ(chip.transfer(0x34560000, 32, 0), 0u);  // IODIRB, IPOLA, IPOLB, GPINTENA
  chip.select_changed(false, 0);
  EXPECT_EQ(chip.peek(Expander::IODIRA), 0x12);
  EXPECT_EQ(chip.peek(Expander::IODIRB), 0x34);
  EXPECT_EQ(chip.peek(Expander::IPOLA), 0x56);
}

TEST_F(ExpanderModel, MistakesAreReportedAndTheTransactionIgnored) {
  EXPECT_EQ(transaction({0x42, 0x0C, 0xFF}), (std::vector<std::uint8_t>{0, 0, 0}));  // another address
  EXPECT_EQ(chip.peek(Expander::GPPUA), 0);
  EXPECT_EQ(diag.count("expander.opcode"), 1);

  transaction({0x40, 0x0A, 0x20});
  EXPECT_EQ(transaction({0x41, 0x16, 0})[2], 0);
  EXPECT_EQ(diag.count("expander.address"), 1);

  transaction({0x40, 0x0A, 0xA0});  // BANK = 1: reported, layout kept
  EXPECT_EQ(diag.count("expander.bank1"), 1);
  transaction({0x40, 0x0C, 0x0F});
  EXPECT_EQ(chip.peek(Expander::GPPUA), 0x0F);
}

TEST_F(ExpanderModel, ANewSelectStartsAFreshTransaction) {
  chip.select_changed(true, 0);
  chip.transfer(0x40, 8, 0);  // cut short after the opcode
  chip.select_changed(false, 0);
  transaction({0x40, 0x0C, 0x33});
  EXPECT_EQ(chip.peek(Expander::GPPUA), 0x33);
}

}  // namespace
