// Ports A and B, pin select, and the pin recorder and VCD writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "board/sfr.h"
#include "sim/board.h"
#include "sim/probes/pin_recorder.h"

namespace {

using sim::PinChange;
using sim::RA;
using sim::RB;

TEST(Port, ResetValuesAndMissingPins) {
  sim::Board b;
  const struct { board::Sfr reg; std::uint32_t value; } cases[] = {
      {ANSELA, 0x0003}, {TRISA, 0x001F}, {ANSELB, 0xE00F}, {TRISB, 0xEFBF},
      {LATA, 0}, {LATB, 0}, {ODCB, 0}, {CNPUA, 0}, {CNPDB, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reg.read(), c.value) << std::hex << c.reg.addr;
  LATB = 0xFFFFFFFF;  // RB6 and RB12 do not exist
  EXPECT_EQ(LATB.read(), 0xEFBFu);
}

TEST(Port, AliasesChangeOnlyTheGivenBitsAndPortWritesTheLatch) {
  sim::Board b;
  LATB = 0x0101;
  LATBSET = 0x0010;
  EXPECT_EQ(LATB.read(), 0x0111u);
  LATBCLR = 0x0100;
  EXPECT_EQ(LATB.read(), 0x0011u);
  LATBINV = 0x0003;
  EXPECT_EQ(LATB.read(), 0x0012u);
  PORTBSET = 0x0200;  // a write to PORT goes to LAT
  EXPECT_EQ(LATB.read(), 0x0212u);
  TRISBCLR = 0x0200;
  ANSELBCLR = 0x0200;
  EXPECT_EQ(PORTB.read() & 0x0200, 0x0200u);
}

TEST(Port, ListenersHearEachChangeOnceWithItsTime) {
  sim::Board b;
  sim::PinRecorder rec({RB(1), RB(4)});
  b.pins.add_listener(&rec);
  TRISB = 0;  // outputs at latch 0: no change
  EXPECT_TRUE(rec.changes().empty());
  sim::Cycles t = b.clock.now();
  LATBINV = 0x0012;  // RB1 and RB4 in one write
  ASSERT_EQ(rec.changes().size(), 2u);
  EXPECT_EQ(rec.changes()[0], (PinChange{RB(1), true, t}));
  EXPECT_EQ(rec.changes()[1], (PinChange{RB(4), true, t}));
  LATBSET = 0x0012;  // already high
  LATBCLR = 0x0001;  // already low
  EXPECT_EQ(rec.changes().size(), 2u);
  LATBCLR = 0x0010;
  EXPECT_EQ(rec.changes_of(RB(4)).size(), 2u);
  EXPECT_FALSE(b.pins.level(RB(4)));
  b.pins.remove_listener(&rec);
}

TEST(Port, InputPinsReadTheOutsideThePullOrZero) {
  sim::Board b;
  ANSELA = 0;
  EXPECT_EQ(PORTA.read() & BIT(3), 0u);  // floating
  b.pins.drive(RA(3), true);             // a device holds the line high
  EXPECT_EQ(PORTA.read() & BIT(3), BIT(3));
  b.pins.release(RA(3));
  CNPUASET = BIT(3);
  EXPECT_EQ(PORTA.read() & BIT(3), BIT(3));
  b.pins.drive(RA(3), false);  // a driver beats the pull-up
  EXPECT_EQ(PORTA.read() & BIT(3), 0u);
  b.pins.release(RA(3));
  ANSELASET = BIT(3);  // analogue-selected: the digital read gives 0
  EXPECT_EQ(PORTA.read() & BIT(3), 0u);
  EXPECT_TRUE(b.pins.level(RA(3)));  // the pin itself is still pulled up
}

TEST(Port, OutputsDriveTheLatchAndOpenDrainLetsGoAtOne) {
  sim::Board b;
  ANSELB = 0;
  TRISBCLR = BIT(7);
  b.pins.drive(RB(7), false);  // an external driver loses against an output
  LATBSET = BIT(7);
  EXPECT_TRUE(b.pins.level(RB(7)));
  ODCBSET = BIT(7);  // open drain at 1: the outside decides
  EXPECT_FALSE(b.pins.level(RB(7)));
  b.pins.release(RB(7));
  CNPUBSET = BIT(7);
  EXPECT_TRUE(b.pins.level(RB(7)));
  LATBCLR = BIT(7);
  EXPECT_FALSE(b.pins.level(RB(7)));
}

TEST(Pps, QueriesForTheUartAndSpiModels) {
  sim::Board b;
  U2RXR = PPS_U2RXR_RPA1;
  SDI2R = PPS_SDI2R_RPA4;
  RPB10R = PPS_OUT_U2TX;
  RPB5R = PPS_OUT_SDO2;
  RPB11R = PPS_OUT_SDO1;
  EXPECT_EQ(b.pps.input_pin(sim::PpsInput::kU2Rx), RA(1));
  EXPECT_EQ(b.pps.input_pin(sim::PpsInput::kSdi2), RA(4));
  EXPECT_EQ(b.pps.output_function(RB(10)), sim::PpsOutput::kU2Tx);
  EXPECT_EQ(b.pps.output_function(RB(5)), sim::PpsOutput::kSdo2);
  EXPECT_EQ(b.pps.output_function(RB(11)), sim::PpsOutput::kSdo1);
  EXPECT_EQ(b.pps.output_function(RB(4)), sim::PpsOutput::kNone);
  U2RXR = 3;  // RPB11
  EXPECT_EQ(b.pps.input_pin(sim::PpsInput::kU2Rx), RB(11));
  SDI2R = 1;  // RPB6: not on this part
  EXPECT_EQ(b.pps.input_pin(sim::PpsInput::kSdi2), std::nullopt);
  RPB5R = 0xFFFFFFF4;  // only the low four bits exist
  EXPECT_EQ(RPB5R.read(), 4u);
}

TEST(Pps, MappedOutputTakesThePinFromTheLatch) {
  sim::Board b;
  ANSELB = 0;
  TRISBCLR = BIT(10);
  sim::PinRecorder rec({RB(10)});
  b.pins.add_listener(&rec);
  RPB10R = PPS_OUT_U2TX;  // the UART line idles high
  EXPECT_TRUE(b.pins.level(RB(10)));
  LATBCLR = BIT(10);
  LATBINV = BIT(10);
  EXPECT_EQ(rec.changes().size(), 1u);
  RPB10R = 0;  // back to a port pin: the latch (1 after the toggle) drives it
  EXPECT_TRUE(b.pins.level(RB(10)));
  b.pins.remove_listener(&rec);
}

TEST(Pps, ReservedCodesAndTheIoLockAreReported) {
  sim::Board b;
  RPB10R = 3;  // group 4 has no code 3
  EXPECT_EQ(b.diag.count("pps.reserved"), 1);
  EXPECT_EQ(b.pps.output_function(RB(10)), sim::PpsOutput::kNone);
  CFGCON = CFGCON.read() | sim::SystemRegs::kIolock;
  RPB10R = PPS_OUT_U2TX;
  EXPECT_EQ(b.diag.count("pps.locked"), 1);
  EXPECT_EQ(RPB10R.read(), 3u);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PinRecorder, VcdHasTheHeaderInitialLevelsAndNanosecondStamps) {
  sim::Board b;
  ANSELB = 0;
  TRISBCLR = BIT(1) | BIT(4);
  LATBSET = BIT(4);
  std::string path = testing::TempDir() + "pins.vcd";
  sim::VcdWriter vcd;
  std::string error;
  ASSERT_TRUE(vcd.open(path, sim::kDefaultTrace, b.pins, b.clock.now(), &error)) << error;
  b.pins.add_listener(&vcd);
  b.clock.advance_to(1000);
  LATBINV = BIT(1) | BIT(4);
  vcd.close(2000);
  b.pins.remove_listener(&vcd);
  std::string text = slurp(path);
  EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
  EXPECT_NE(text.find("$var wire 1 \" RB1_tft_cs $end"), std::string::npos);
  EXPECT_NE(text.find("$dumpvars\n0!\n0\"\n1#\n"), std::string::npos);  // RA0, RB1, RB4
  EXPECT_NE(text.find("#25000\n1\"\n0#\n"), std::string::npos);        // cycle 1000 = 25 us
  EXPECT_NE(text.find("#50000\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST(PinRecorder, UnwritableVcdPathGivesAMessage) {
  sim::Board b;
  sim::VcdWriter vcd;
  std::string error;
  EXPECT_FALSE(vcd.open("/nonexistent-dir/x.vcd", sim::kDefaultTrace, b.pins, 0, &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.vcd"), std::string::npos);
}

}  // namespace
