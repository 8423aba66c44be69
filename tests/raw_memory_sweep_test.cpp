// peek and poke of every RAM byte and every register-window half-word, by a
// BASIC program on the console's interpreter after the console's start-up
// (which binds the send buffer for DMA). Run under the sanitizers (the
// host-asan build), it shows that raw memory never reaches host memory
// outside the objects it binds.
#include <gtest/gtest.h>

#include <string>

#include "basic/builds.h"
#include "kernel/pt_kernel.h"
#include "sim/board.h"
#include "sim/native/stdout_uart.h"
#include "tools/basic_run/basic_host.h"

namespace {

constexpr int kVarE = 4, kVarK = 10;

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

// The whole SFR window 0xBF800000 + 1 MB; the models take what they are given
// and report what a chip would refuse.
TEST_F(RawMemorySweep, EveryRegisterWindowHalfWord) {
  run("s = 49024 * 65536 ;"
      "for k = 0 to 524287 { poke (s + k * 2), k ; peek (s + k * 2), v ; peek (s + k * 2 + 1), v ; } ;");
  EXPECT_EQ(k(), 524288);
}

}  // namespace
