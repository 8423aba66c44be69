// UART2 and the terminal on its line: character timing from the divisor and
// format, the transmit FIFO and its flags, and input at line rate with flow
// control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "tests/console_uart.h"

namespace {

using console_uart::kFrame8N1;
using console_uart::open_console;

struct LineByte {
  char byte;
  sim::Cycles at;
};

struct Console {
  sim::Board board;
  std::vector<LineByte> line;
  Console() {
    board.terminal.set_output_sink([this](std::uint8_t b, sim::Cycles at) { line.push_back({char(b), at}); });
    open_console();
  }
  bool sta(std::uint32_t mask) { return (board.uart2.read(U2STA.addr - U2MODE.addr) & mask) != 0; }
  void put(char c) { board.bus.write(U2TXREG.addr, static_cast<std::uint8_t>(c)); }
};

TEST(Uart, ConsoleSetupGivesDivisor64) {
  Console c;
  EXPECT_EQ(U2BRG.read(), 64u);
  EXPECT_EQ(c.board.uart2.frame_cycles(), kFrame8N1);
}

TEST(Uart, CharacterTimeFollowsDivisorSpeedAndFormat) {
  struct Case {
    const char* name;
    std::uint32_t mode_bits, brg;
    sim::Cycles frame;
  };
  const Case cases[] = {
      {"8N1 BRG 64", 0, 64, 10400},
      {"8N1 BRGH BRG 64", UxMODE_BRGH, 64, 2600},
      {"8E1 BRG 64", 1u << 1, 64, 11440},
      {"8N2 BRG 64", UxMODE_STSEL, 64, 11440},
      {"8N1 BRG 0", 0, 0, 160},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Console c;
    U2MODECLR = UxMODE_BRGH | UxMODE_PDSEL_MASK | UxMODE_STSEL;
    U2MODESET = k.mode_bits;
    U2BRG = k.brg;
    sim::Cycles t0 = c.board.clock.now();
    c.put('a');
    c.put('b');
    c.board.clock.advance(3 * k.frame);
    ASSERT_EQ(c.line.size(), 2u);
    EXPECT_EQ(c.line[0].at, t0 + k.frame);
    EXPECT_EQ(c.line[1].at, t0 + 2 * k.frame);  // back to back, no gap
  }
}

TEST(Uart, TransmitFifoHoldsEightBehindTheShiftRegister) {
  Console c;
  EXPECT_TRUE(c.sta(UxSTA_TRMT));
  const std::string text = "123456789";  // one shifting, eight waiting
  for (char ch : text) {
    EXPECT_FALSE(c.sta(UxSTA_UTXBF));
    c.put(ch);
  }
  EXPECT_TRUE(c.sta(UxSTA_UTXBF));
  EXPECT_FALSE(c.sta(UxSTA_TRMT));
  EXPECT_EQ(c.board.uart2.tx_fifo_level(), sim::Uart::kFifoDepth);
  c.put('X');  // no room: dropped and reported
  EXPECT_EQ(c.board.diag.count("uart2.tx_overflow"), 1);

  c.board.clock.advance(kFrame8N1);  // one left the FIFO for the shift register
  EXPECT_FALSE(c.sta(UxSTA_UTXBF));
  c.board.clock.advance(8 * kFrame8N1 - 1);
  EXPECT_FALSE(c.sta(UxSTA_TRMT));  // last stop bit not yet out
  c.board.clock.advance(1);
  EXPECT_TRUE(c.sta(UxSTA_TRMT));
  EXPECT_EQ(c.board.terminal.transcript(), text);
}

TEST(Uart, TransmitRequestWhileFifoHasRoom) {
  Console c;
  c.board.intc.clear(board::irq::kUart2Tx);
  for (int i = 0; i < 8; ++i) c.put('x');  // one shifting, seven waiting
  c.board.intc.clear(board::irq::kUart2Tx);
  c.put('y');  // fills the FIFO: no room, no request
  EXPECT_FALSE(c.board.intc.flagged(board::irq::kUart2Tx));
  c.board.clock.advance(kFrame8N1);  // a byte moves into the shift register
  EXPECT_TRUE(c.board.intc.flagged(board::irq::kUart2Tx));
}

TEST(Uart, UnmappedTransmitPinKeepsBytesOffTheLineReportedOnce) {
  Console c;
  RPB10R = 0;
  c.put('a');
  c.put('b');
  c.board.clock.advance(3 * kFrame8N1);
  EXPECT_EQ(c.board.terminal.transcript(), "");
  EXPECT_EQ(c.board.diag.count("uart2.tx_unrouted"), 1);
  EXPECT_TRUE(c.sta(UxSTA_TRMT));  // the transmitter still finishes
}

TEST(Terminal, InputArrivesOneCharacterTimeAfterTyping) {
  Console c;
  sim::Cycles t0 = c.board.clock.now();
  c.board.terminal.queue_input("ab");
  c.board.clock.advance_to(t0 + kFrame8N1 - 1);
  EXPECT_FALSE(c.sta(UxSTA_URXDA));
  EXPECT_FALSE(c.sta(UxSTA_RIDLE));  // a start bit is on the line
  c.board.clock.advance(1);
  EXPECT_TRUE(c.sta(UxSTA_URXDA));
  c.board.clock.advance(kFrame8N1);
  EXPECT_EQ(c.board.uart2.rx_fifo_level(), 2);
  EXPECT_TRUE(c.sta(UxSTA_RIDLE));
  EXPECT_EQ(U2RXREG.read(), std::uint32_t{'a'});
  EXPECT_EQ(U2RXREG.read(), std::uint32_t{'b'});
  EXPECT_FALSE(c.sta(UxSTA_URXDA));
}

// The receiver switched off during a character: the byte is held back, not
// lost, and comes whole, one character time after the receiver is on again.
TEST(Terminal, AReceiverSwitchedOffMidCharacterHoldsTheByteBack) {
  Console c;
  c.board.terminal.queue_input("a");
  c.board.clock.advance(kFrame8N1 / 2);
  U2STACLR = UxSTA_URXEN;
  c.board.clock.advance(kFrame8N1);
  EXPECT_EQ(c.board.uart2.rx_fifo_level(), 0);
  EXPECT_EQ(c.board.terminal.input_waiting(), 1u);
  EXPECT_TRUE(c.sta(UxSTA_RIDLE));
  sim::Cycles on = c.board.clock.now();  // the write's own cycles come after it
  U2STASET = UxSTA_URXEN;
  c.board.clock.advance_to(on + kFrame8N1 - 1);
  EXPECT_EQ(c.board.uart2.rx_fifo_level(), 0);
  EXPECT_FALSE(c.sta(UxSTA_RIDLE));
  c.board.clock.advance(1);
  ASSERT_EQ(c.board.uart2.rx_fifo_level(), 1);
  EXPECT_EQ(U2RXREG.read(), std::uint32_t{'a'});
}

TEST(Terminal, SlowReaderLosesNothingFlowControlHoldsTheRest) {
  Console c;
  const std::string text = "twenty bytes of text";
  ASSERT_EQ(text.size(), 20u);
  c.board.terminal.queue_input(text);
  std::string got;
  while (got.size() < text.size()) {
    c.board.clock.advance(sim::seconds_to_cycles(0.005));  // a reader that looks every 5 ms
    if (U2STA & UxSTA_URXDA) got.push_back(static_cast<char>(U2RXREG.read()));
    ASSERT_LT(c.board.clock.now(), sim::seconds_to_cycles(1.0));
  }
  EXPECT_EQ(got, text);
  EXPECT_FALSE(c.sta(UxSTA_OERR));
  EXPECT_EQ(c.board.diag.count("uart2.overrun"), 0);
}

// A stream comes ahead of queued text and is pulled only when the line needs
// its next byte: never while the receiver is off, one chunk at a time.
TEST(Terminal, AStreamIsPulledAsTheLineNeedsItAheadOfQueuedText) {
  sim::Board b;
  std::vector<std::string> chunks = {"ab", "c", ""};
  std::size_t pulls = 0;
  b.terminal.set_input_stream([&] { return chunks[pulls++]; });
  b.terminal.queue_input("X");
  b.clock.advance(sim::seconds_to_cycles(0.005));
  EXPECT_EQ(pulls, 0u);
  open_console();
  std::string got;
  while (got.size() < 4 && b.clock.now() < sim::seconds_to_cycles(1.0)) {
    b.clock.advance(kFrame8N1);
    if (U2STA & UxSTA_URXDA) got.push_back(static_cast<char>(U2RXREG.read()));
    EXPECT_LE(b.terminal.input_waiting(), 3u);
  }
  EXPECT_EQ(got, "abcX");
  EXPECT_EQ(pulls, 3u);
}

TEST(Terminal, InputWaitsForTheReceiverAndForItsTime) {
  sim::Board b;
  b.terminal.queue_input("x");  // before the UART is on
  sim::Cycles later = sim::seconds_to_cycles(0.01);
  b.terminal.queue_input_at(later, "y");  // behind "x", not before its time
  b.clock.advance(sim::seconds_to_cycles(0.005));
  EXPECT_EQ(b.terminal.input_waiting(), 2u);
  open_console();
  sim::Cycles on = b.clock.now();
  b.clock.advance(kFrame8N1);
  EXPECT_EQ(b.uart2.rx_fifo_level(), 1);
  b.clock.advance_to(later + kFrame8N1 - 1);
  EXPECT_EQ(b.uart2.rx_fifo_level(), 1);
  b.clock.advance(1);
  EXPECT_EQ(b.uart2.rx_fifo_level(), 2);
  EXPECT_EQ(U2RXREG.read(), std::uint32_t{'x'});
  EXPECT_EQ(U2RXREG.read(), std::uint32_t{'y'});
  EXPECT_LT(on, later);
}

}  // namespace
