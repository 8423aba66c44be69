// DMA channel 1: console strings sent one byte per UART2 transmit request up to
// their NUL, block ends by pattern and by size, forced cells between memories.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "tests/console_uart.h"

namespace {

constexpr int kBufferSize = 1000;  // the largest console buffer
using console_uart::kFrame8N1;
using console_uart::open_console;
char g_send[kBufferSize];

// Channel 1 as the console start-up prepares it: from the second byte of the
// buffer to U2TXREG, one byte per U2TX request, ending at a NUL.
void open_console_dma(int source_size) {
  DmaChnOpen(DMA_CHANNEL1, DMA_CHN_PRI2, DMA_OPEN_MATCH);
  DmaChnWriteEventControlFlags(DMA_CHANNEL1, DMA_EV_START_IRQ(INT_U2TX) | DMA_EV_START_IRQ_EN | DMA_EV_MATCH_EN);
  DmaChnSetTxfer(DMA_CHANNEL1, g_send + 1, U2TXREG, source_size, 1, 1);
  DmaChnSetEvEnableFlags(DMA_CHANNEL1, DMA_EV_BLOCK_DONE);
  DmaChnSetMatchPattern(DMA_CHANNEL1, 0);
}

// Polls a condition through the registers as the firmware would; false if it
// has not come true within a simulated second.
template <typename Condition>
bool wait_for(Condition done) {
  sim::Board& b = sim::Board::current();
  sim::Cycles limit = b.clock.now() + sim::seconds_to_cycles(1.0);
  while (!done())
    if (b.clock.now() > limit) return false;
  return true;
}

// The console's DMA send: first byte by the CPU, the rest by the channel, then
// block done and an idle transmitter.
bool dma_send(const std::string& text) {
  std::strncpy(g_send, text.c_str(), kBufferSize);
  if (!wait_for([] { return !(U2STA & UxSTA_UTXBF); })) return false;
  U2TXREG = static_cast<std::uint8_t>(g_send[0]);
  DmaChnEnable(DMA_CHANNEL1);
  return wait_for([] { return (DmaChnGetEvFlags(DMA_CHANNEL1) & DMA_EV_BLOCK_DONE) != 0; }) &&
         wait_for([] { return (U2STA & UxSTA_TRMT) != 0; });
}

struct ConsoleDma : ::testing::Test {
  sim::Board board;
  std::vector<sim::Cycles> times;
  void SetUp() override {
    board.terminal.set_output_sink([this](std::uint8_t, sim::Cycles at) { times.push_back(at); });
    open_console();
    open_console_dma(kBufferSize);
  }
};

TEST_F(ConsoleDma, EachSendStartsFromTheSourceStartAndStopsBeforeTheNul) {
  const std::string sends[] = {"x", "Hello", "second string"};
  std::string expected;
  for (const std::string& s : sends) {
    SCOPED_TRACE(s);
    DCH1INTCLR = DCHxINT_FLAGS_MASK;
    IFS1CLR = 1u << (board::irq::kDma1 - 32);
    ASSERT_TRUE(dma_send(s));
    expected += s;
    EXPECT_EQ(board.terminal.transcript(), expected);
    EXPECT_TRUE(DCH1INT & DCHxINT_CHBCIF);
    EXPECT_FALSE(DCH1CON & DCHxCON_CHEN);
    EXPECT_TRUE(board.intc.flagged(board::irq::kDma1));  // CHBCIE is enabled
  }
  EXPECT_EQ(board.diag.total(), 0);
}

TEST_F(ConsoleDma, LongestStringGoesOutCompleteInOrderWithoutGaps) {
  std::string text;
  for (int i = 0; i < kBufferSize - 1; ++i) text.push_back(static_cast<char>('A' + i % 26));
  ASSERT_TRUE(dma_send(text));
  EXPECT_EQ(board.terminal.transcript(), text);
  ASSERT_EQ(times.size(), text.size());
  for (std::size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i] - times[i - 1], kFrame8N1) << "byte " << i;
  EXPECT_EQ(board.diag.count("uart2.tx_overflow"), 0);
}

TEST_F(ConsoleDma, TransferEndsWhenTheSourceIsExhausted) {
  open_console_dma(4);
  ASSERT_TRUE(dma_send("abcdefgh"));  // no NUL within the four source bytes
  EXPECT_EQ(board.terminal.transcript(), "abcde");
  EXPECT_TRUE(DCH1INT & DCHxINT_CHSDIF);
}

TEST(Dma, ForcedCellsMoveCellSizeBytesBetweenMemories) {
  sim::Board b;
  static std::uint8_t from[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static std::uint8_t to[8] = {};
  DmaChnOpen(DMA_CHANNEL1, DMA_CHN_PRI0, DMA_OPEN_DEFAULT);
  DmaChnSetTxfer(DMA_CHANNEL1, from, to, 8, 8, 4);
  DmaChnEnable(DMA_CHANNEL1);
  DCH1ECONSET = DCHxECON_CFORCE;
  b.clock.advance(sim::cost::kDmaCell);
  EXPECT_EQ(std::vector<int>(to, to + 8), (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(DCH1SPTR.read(), 4u);
  EXPECT_EQ(DCH1INT & (DCHxINT_CHCCIF | DCHxINT_CHBCIF), DCHxINT_CHCCIF);
  DCH1ECONSET = DCHxECON_CFORCE;
  b.clock.advance(sim::cost::kDmaCell);
  EXPECT_EQ(std::vector<int>(to, to + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(DCH1INT & DCHxINT_CHBCIF);
  EXPECT_FALSE(DCH1CON & DCHxCON_CHEN);
  EXPECT_EQ(DCH1SPTR.read(), 0u);
  EXPECT_FALSE(b.intc.flagged(board::irq::kDma1));  // no event enabled
}

TEST(Dma, UnmodelledChannelsAndFeaturesAreReported) {
  sim::Board b;
  board::Sfr dch0con{0xBF883060};
  dch0con = DCHxCON_CHEN;
  DCH1ECONSET = DCHxECON_AIRQEN;
  DCH1SPTR = 5;
  EXPECT_EQ(b.diag.count("dma.unmodelled"), 2);
  EXPECT_EQ(b.diag.count("dma.readonly"), 1);
  EXPECT_EQ(DCH1SPTR.read(), 0u);
}

}  // namespace
