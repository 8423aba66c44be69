// The peripheral library on the registers: the values the system's own calls
// leave in the registers, seen by a recording device mapped over the pages of
// the peripherals concerned, so the test sees exactly the writes plib makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/board.h"

namespace {

// Keeps every write and answers reads with the register's value after plain,
// CLR, SET and INV writes, so read-modify-write sequences work as on the chip.
class Recorder : public sim::Device {
 public:
  struct Write {
    std::uint32_t addr, value;
  };
  Recorder(sim::Board& board, std::uint32_t base, std::uint32_t size) : base_(board::map::physical(base)) {
    board.bus.map(base, size, this);
  }
  const char* name() const override { return "recorder"; }
  std::uint32_t read(std::uint32_t offset) override { return regs_[base_ + (offset & ~0xFu)]; }
  void write(std::uint32_t offset, std::uint32_t value) override {
    std::uint32_t addr = base_ + offset;
    writes.push_back({addr, value});
    std::uint32_t& reg = regs_[addr & ~0xFu];
    reg = sim::apply_alias(reg, offset & 0xF, value, ~0u);
  }
  // The register's value (by its plain address) after the writes so far.
  std::uint32_t value(const board::Sfr& reg) { return regs_[board::map::physical(reg.addr)]; }
  std::vector<Write> writes_to(const board::Sfr& reg) const {
    std::vector<Write> out;
    for (const Write& w : writes) {
      if (w.addr == board::map::physical(reg.addr)) out.push_back(w);
    }
    return out;
  }
  std::vector<Write> writes;

 private:
  std::uint32_t base_;
  std::map<std::uint32_t, std::uint32_t> regs_;
};

TEST(PlibUart, ConsoleRateGivesDivisor64AndActual38461) {
  sim::Board b;
  Recorder uart(b, U2MODE.addr, 0x100);
  EXPECT_EQ(UARTSetDataRate(UART2, 40000000, 38400), 38461u);
  EXPECT_EQ(uart.value(U2BRG), 64u);
  EXPECT_EQ(uart.value(U2MODE) & UxMODE_BRGH, 0u);
}

TEST(PlibUart, ConsoleSetUpLeavesModeAndStatusAsConfigured) {
  sim::Board b;
  Recorder uart(b, U2MODE.addr, 0x100);
  UARTConfigure(UART2, UART_ENABLE_PINS_TX_RX_ONLY);
  UARTSetLineControl(UART2, UART_DATA_SIZE_8_BITS | UART_PARITY_NONE | UART_STOP_BITS_1);
  UARTSetDataRate(UART2, 40000000, 38400);
  UARTEnable(UART2, UART_ENABLE_FLAGS(UART_PERIPHERAL | UART_RX | UART_TX));
  EXPECT_EQ(UART_ENABLE_FLAGS(UART_PERIPHERAL | UART_RX | UART_TX), 0x87u);
  EXPECT_EQ(uart.value(U2MODE), UxMODE_ON);  // 8N1, x16, no handshake pins
  EXPECT_EQ(uart.value(U2STA), UxSTA_URXEN | UxSTA_UTXEN);
}

TEST(PlibDma, ConsoleChannelRegisters) {
  sim::Board b;
  Recorder dma(b, DMACON.addr, 0x400);
  static char buffer[64];
  DmaChnOpen(DMA_CHANNEL1, DMA_CHN_PRI2, DMA_OPEN_MATCH);
  DmaChnWriteEventControlFlags(DMA_CHANNEL1, DMA_EV_START_IRQ(INT_U2TX) | DMA_EV_START_IRQ_EN | DMA_EV_MATCH_EN);
  DmaChnSetTxfer(DMA_CHANNEL1, buffer + 1, U2TXREG, 64, 1, 1);
  DmaChnSetEvEnableFlags(DMA_CHANNEL1, DMA_EV_BLOCK_DONE);
  DmaChnSetMatchPattern(DMA_CHANNEL1, 0);
  EXPECT_EQ(dma.value(DCH1ECON), 0x3730u);
  EXPECT_EQ(dma.value(DCH1CON) & DCHxCON_CHPRI_MASK, 2u);
  EXPECT_EQ(dma.value(DCH1CON) & DCHxCON_CHEN, 0u);
  EXPECT_NE(dma.value(DMACON) & DMACON_ON, 0u);
  EXPECT_EQ(dma.value(DCH1DSA), 0x1F806220u);  // U2TXREG, physical
  EXPECT_EQ(dma.value(DCH1SSIZ), 64u);
  EXPECT_EQ(dma.value(DCH1DSIZ), 1u);
  EXPECT_EQ(dma.value(DCH1CSIZ), 1u);
  EXPECT_EQ(dma.value(DCH1INT), DCHxINT_CHBCIF << DCHxINT_ENABLES_SHIFT);
  EXPECT_EQ(dma.value(DCH1DAT), 0u);
  // The source is the buffer's second byte in the simulated RAM window.
  EXPECT_EQ(dma.value(DCH1SSA), b.memory.bind(buffer + 1, 64));
}

TEST(PlibSpi, ChannelOpenWritesTheSystemsControlWordsAndDividers) {
  struct Case {
    SpiChannel channel;
    std::uint32_t flags;
    unsigned divider;
    std::uint32_t con, brg;
  };
  const Case cases[] = {
      {SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8 | SPI_OPEN_DISSDI | SPI_OPEN_CKE_REV, 2, 0x8130, 0},
      {SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN, 4, 0x8120, 1},
      {SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_MODE16 | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN, 4, 0x8520, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << c.con);
    sim::Board b;
    const bool one = c.channel == SPI_CHANNEL1;
    Recorder spi(b, one ? SPI1CON.addr : SPI2CON.addr, 0x100);
    SpiChnOpen(c.channel, c.flags, c.divider);
    EXPECT_EQ(spi.value(one ? SPI1CON : SPI2CON), c.con);
    EXPECT_EQ(spi.value(one ? SPI1BRG : SPI2BRG), c.brg);
    // The module is off while its clock is set and switched on by the last write.
    auto con_writes = spi.writes_to(one ? SPI1CON : SPI2CON);
    ASSERT_EQ(con_writes.size(), 2u);
    EXPECT_EQ(con_writes.front().value, 0u);
    EXPECT_EQ(spi.writes.back().addr, board::map::physical((one ? SPI1CON : SPI2CON).addr));
  }
}

TEST(PlibInterrupts, Timer2EnableTouchesOnlyItsBit) {
  sim::Board b;
  Recorder intc(b, INTCON.addr, 0x200);
  INTEnable(INT_T2, INT_DISABLED);
  INTEnable(INT_T2, INT_ENABLED);
  ASSERT_EQ(intc.writes.size(), 2u);
  EXPECT_EQ(intc.writes[0].addr, board::map::physical(IEC0CLR.addr));
  EXPECT_EQ(intc.writes[0].value, 1u << 9);
  EXPECT_EQ(intc.writes[1].addr, board::map::physical(IEC0SET.addr));
  EXPECT_EQ(intc.writes[1].value, 1u << 9);
}

}  // namespace
