// peek and poke of every RAM byte and every register-window half-word, by a
// BASIC program on the console's interpreter after the console's start-up
// (which binds the send buffer for DMA). Run under the sanitizers (the
// host-asan build), it shows that raw memory never reaches host memory
// outside the objects it binds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "basic/builds.h"
#include "kernel/pt_kernel.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "sim/native/stdout_uart.h"
#include "tools/basic_run/basic_host.h"

namespace {

constexpr int kVarE = 4, kVarK = 10, kVarV = 21, kVarW = 22;

class RawMemorySweep : public ::testing::Test {
 protected:
  void SetUp() override {
    board.diag.set_echo_limit(0);
    sim::StdoutToUart uart;
    PT_setup();  // binds PT_send_buffer as the console does
    basic_host::start_millisecond_tick();
    for (int v = 0; v < 26; ++v) ubasic_build_current.set_variable(v, 0);
  }
  int run(const std::string& program) {
    sim::StdoutToUart uart;
    EXPECT_TRUE(basic_host::run_program(ubasic_build_current, program.c_str()));
    return ubasic_build_current.get_variable(kVarE);
  }
  int k() const { return ubasic_build_current.get_variable(kVarK); }
  sim::Board board;
};

// KSEG1 RAM from 0xA0000000; every half-word poked with its index, both of its
// bytes peeked back; e counts the bytes that differ.
TEST_F(RawMemorySweep, EveryRamByte) {
  int differing = run(
      "b = 40960 * 65536 ;"
      "for k = 0 to 16383 {"
      "  poke (b + k * 2), k ; peek (b + k * 2), v ; peek (b + k * 2 + 1), w ;"
      "  x = k % 256 ; if x > 127 { x = x - 256 ; } ;"
      "  if v < x { e = e + 1 ; } ; if v > x { e = e + 1 ; } ;"
      "  if w < k / 256 { e = e + 1 ; } ; if w > k / 256 { e = e + 1 ; } ;"
      "} ;");
  EXPECT_EQ(k(), 16384);  // 32768 bytes poked and peeked
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(PT_send_buffer[0], static_cast<char>((0x8000 - 1004) / 2 % 256));  // the buffer is RAM at its place
}

// The whole SFR window 0xBF800000 + 1 MB, half-word k poked with k and both
// of its bytes peeked back; the models take what they are given and report
// what a chip would refuse.
TEST_F(RawMemorySweep, EveryRegisterWindowHalfWord) {
  constexpr std::uint32_t kWindow = 0xBF800000, kWindowSize = 0x100000;
  run("s = 49024 * 65536 ;"
      "for k = 0 to 524287 { poke (s + k * 2), k ; peek (s + k * 2), v ; peek (s + k * 2 + 1), v ; } ;");
  EXPECT_EQ(k(), 524288);

  // Off the models' pages every access is reported: each peek, and a poke as
  // one write at a CLR/SET/INV alias (+4, +8, +C) or as the read and the
  // write of a read-modify-write elsewhere. The pages are the register blocks
  // of the peripherals the board models, as the datasheet's memory map places
  // them (not as the bus maps them: that is what is checked).
  struct Block {
    std::uint32_t base, size;
  };
  constexpr Block kModelled[] = {
      {0xBF800800, 0x100},  // Timer2
      {0xBF800E00, 0x100},  // Timer5
      {0xBF805800, 0x100},  // SPI1
      {0xBF805A00, 0x100},  // SPI2
      {0xBF806200, 0x100},  // UART2
      {0xBF80F000, 0x300},  // oscillator, device configuration .. SYSKEY
      {0xBF80FA00, 0x200},  // peripheral pin select: inputs, then outputs
      {0xBF881000, 0x200},  // interrupt controller
      {0xBF882000, 0x100},  // bus matrix
      {0xBF883000, 0x400},  // DMA controller and channels 0-3
      {0xBF886000, 0x100},  // port A
      {0xBF886100, 0x100},  // port B
  };
  auto modelled = [&](std::uint32_t a) {
    for (const Block& b : kModelled)
      if (a - b.base < b.size) return true;
    return false;
  };
  int unmapped = 0;
  for (std::uint32_t a = kWindow; a < kWindow + kWindowSize; a += 2) {
    if (!modelled(a)) unmapped += 2 + ((a & 0xC) != 0 ? 1 : 2);
  }
  EXPECT_EQ(board.diag.count("bus.unmapped"), unmapped);

  // Every model on the bus saw the sweep, and nothing else reported: no access
  // went astray in the raw-memory path (mem.*) on the way.
  const std::set<std::string> models = {"bmx", "bus", "cpu", "dac", "dma", "intc", "port",
                                        "pps", "spi1", "spi2", "system", "timer", "uart2"};
  std::set<std::string> reported;
  for (const auto& [kind, n] : board.diag.counts()) reported.insert(kind.substr(0, kind.find('.')));
  for (const std::string& source : reported) EXPECT_EQ(models.count(source), 1u) << source;
  for (const char* model : {"bmx", "dma", "intc", "port", "pps", "spi1", "spi2", "system", "timer", "uart2"})
    EXPECT_EQ(reported.count(model), 1u) << model << " reported nothing";

  // A plain register keeps what the last pokes of its word left. With k the
  // index of its first half-word (a multiple of 8): k, then CLR k + 2, SET
  // k + 4, INV k + 6 in the low half; the high half's pokes fall outside
  // these registers' bits. (k & ~(k + 2) | (k + 4)) ^ (k + 6) = 2.
  for (board::Sfr reg : {PR2, PR5, U2BRG, SPI1BRG, SPI2BRG}) {
    SCOPED_TRACE(reg.addr);
    run("s = 49024 * 65536 ; peek (s + " + std::to_string(reg.addr - kWindow) + "), v ; peek (s + " +
        std::to_string(reg.addr - kWindow + 1) + "), w ;");
    EXPECT_EQ(ubasic_build_current.get_variable(kVarV), 2);
    EXPECT_EQ(ubasic_build_current.get_variable(kVarW), 0);
  }
  // Off the pages a peek reads 0.
  run("s = 49024 * 65536 ; peek (s + 1048574), v ; peek (s + 12345), w ;");
  EXPECT_EQ(ubasic_build_current.get_variable(kVarV), 0);
  EXPECT_EQ(ubasic_build_current.get_variable(kVarW), 0);
}

}  // namespace
