/*
 * Turns peripheral-library calls into reads and writes of registers for interrupts, UART2, DMA
 * channel 1, the two SPI modules and the core timer. Settings live in the registers themselves, so
 * call order matters: a later full write replaces what an earlier call left. The UART and DMA
 * functions ignore their module or channel argument; only the SPI one selects between register
 * sets.
 */
#include "board/plib.h"

namespace {

// Folds a request number into its 32-bit word: DMA1's 61 becomes bit 29, to be used with IEC1.
constexpr std::uint32_t irq_bit(int irq) { return 1u << (irq & 31); }

// The UART and SPI modules the firmware names, by channel.
struct UartRegs {
  board::Sfr mode, mode_clr, mode_set, sta, sta_clr, sta_set, brg;
};
constexpr UartRegs kUart2{U2MODE, U2MODECLR, U2MODESET, U2STA, U2STACLR, U2STASET, U2BRG};

struct SpiRegs {
  board::Sfr con, stat_clr, buf, brg;
};
constexpr SpiRegs spi_regs(SpiChannel channel) {
  return channel == SPI_CHANNEL1 ? SpiRegs{SPI1CON, SPI1STATCLR, SPI1BUF, SPI1BRG}
                                 : SpiRegs{SPI2CON, SPI2STATCLR, SPI2BUF, SPI2BRG};
}

// Physical address of a DMA source or destination: a pointer whose value lies
// in the SFR window names a register; anything else is a firmware object.
std::uint32_t dma_address(const volatile void* p, int size) {
  auto value = reinterpret_cast<std::uintptr_t>(p);
  // The DMA controller takes physical addresses, so SPI1BUF at 0xBF805820 becomes 0x1F805820.
  if (value >= 0xBF800000u && value < 0xBF900000u) return board::map::physical(static_cast<std::uint32_t>(value));
  return board::phys_addr(p, static_cast<std::uint32_t>(size));
}

}  // namespace

// ---- Interrupts ----

void INTEnable(INT_SOURCE source, INT_EN_DIS enable) {
  // Writing one bit to a SET or CLR alias leaves the other enables alone, with no
  // read-modify-write for an interrupt to split.
  const board::Sfr& reg = source < 32 ? (enable ? IEC0SET : IEC0CLR) : (enable ? IEC1SET : IEC1CLR);
  reg = irq_bit(source);
}

void INTEnableSystemMultiVectoredInt() {
  INTCONSET = INTCON_MVEC;
  board::cpu_enable_interrupts();
}

unsigned int INTDisableInterrupts() { return board::cpu_disable_interrupts(); }

void INTRestoreInterrupts(unsigned int status) { board::cpu_restore_interrupts(status); }

// ---- UART (UART2 is the only module on the board's pins) ----

void UARTConfigure(UART_MODULE, std::uint32_t configuration) {
  // Clearing the field first lets the set below install any value, while the other mode bits keep
  // theirs.
  kUart2.mode_clr = UxMODE_UEN_MASK;
  kUart2.mode_set = configuration & UxMODE_UEN_MASK;
}

void UARTSetLineControl(UART_MODULE, std::uint32_t mode) {
  kUart2.mode_clr = UxMODE_PDSEL_MASK | UxMODE_STSEL;
  kUart2.mode_set = mode & (UxMODE_PDSEL_MASK | UxMODE_STSEL);
}

// Needs a data_rate from 1 to source_clock / 8, which keeps the divisor at least 1. For 40 MHz and
// 38400: 130, plus 1, halved gives 65, so BRG is 64 and the returned rate is 38461.
std::uint32_t UARTSetDataRate(UART_MODULE, std::uint32_t source_clock, std::uint32_t data_rate) {
  // Standard speed: rate = clock / (16 (BRG + 1)); the divisor is rounded.
  std::uint32_t divisor = (source_clock / 8 / data_rate + 1) / 2;
  kUart2.mode_clr = UxMODE_BRGH;
  kUart2.brg = divisor - 1;
  return source_clock / (16 * divisor);
}

void UARTEnable(UART_MODULE, std::uint32_t enable_mode) {
  std::uint32_t sta_bits = ((enable_mode & UART_RX) ? UxSTA_URXEN : 0) | ((enable_mode & UART_TX) ? UxSTA_UTXEN : 0);
  // Without UART_ENABLE the same flags switch things off, in the reverse order: the module first,
  // then its receiver and transmitter.
  if (enable_mode & UART_ENABLE) {
    kUart2.sta_set = sta_bits;
    if (enable_mode & UART_PERIPHERAL) kUart2.mode_set = UxMODE_ON;
  } else {
    if (enable_mode & UART_PERIPHERAL) kUart2.mode_clr = UxMODE_ON;
    kUart2.sta_clr = sta_bits;
  }
}

// ---- DMA channel 1 ----

void DmaChnOpen(int, std::uint32_t priority, std::uint32_t open_flags) {
  DCH1ECONSET = DCHxECON_CABORT;  // abort whatever the channel was doing
  DCH1CONCLR = DCHxCON_CHEN;
  DMACONSET = DMACON_ON;
  IEC1CLR = irq_bit(board::irq::kDma1);
  // Clears flags and enables together (mask 0x00FF00FF), so no stale event survives into the next
  // transfer.
  DCH1INTCLR = DCHxINT_FLAGS_MASK | (DCHxINT_FLAGS_MASK << DCHxINT_ENABLES_SHIFT);
  DCH1CON = priority & DCHxCON_CHPRI_MASK;
  DCH1ECON = (open_flags & DMA_OPEN_MATCH) ? DCHxECON_PATEN : 0;
}

// Replaces the whole word, including the pattern enable set by DmaChnOpen; pass DMA_EV_MATCH_EN
// again to keep it.
void DmaChnWriteEventControlFlags(int, std::uint32_t event_control) { DCH1ECON = event_control; }

void DmaChnSetTxfer(int, const volatile void* source, const volatile void* destination, int source_size,
                    int destination_size, int cell_size) {
  DCH1SSA = dma_address(source, source_size);
  DCH1DSA = dma_address(destination, destination_size);
  DCH1SSIZ = static_cast<std::uint32_t>(source_size);
  DCH1DSIZ = static_cast<std::uint32_t>(destination_size);
  DCH1CSIZ = static_cast<std::uint32_t>(cell_size);
}

void DmaChnSetTxfer(int channel, const volatile void* source, const board::Sfr& destination, int source_size,
                    int destination_size, int cell_size) {
  DmaChnSetTxfer(channel, source, reinterpret_cast<const volatile void*>(static_cast<std::uintptr_t>(destination.addr)),
                 source_size, destination_size, cell_size);
}

void DmaChnSetEvEnableFlags(int, std::uint32_t event_flags) {
  // Enables sit 16 bits above their flags: block done, bit 3, is enabled by bit 19. Enables
  // already set stay set.
  DCH1INTSET = (event_flags & DCHxINT_FLAGS_MASK) << DCHxINT_ENABLES_SHIFT;
}

void DmaChnSetMatchPattern(int, int pattern) { DCH1DAT = static_cast<std::uint32_t>(pattern) & 0xFF; }

void DmaChnEnable(int) { DCH1CONSET = DCHxCON_CHEN; }

std::uint32_t DmaChnGetEvFlags(int) { return DCH1INT & DCHxINT_FLAGS_MASK; }

// ---- SPI ----

void SpiChnOpen(SpiChannel channel, std::uint32_t flags, unsigned int divider) {
  SpiRegs spi = spi_regs(channel);
  spi.con = 0;  // off while it is reconfigured
  (void)spi.buf.read();  // empty the receive buffer
  // A divider of 2 gives BRG 0, and 4 gives 1.
  spi.brg = (divider / 2 - 1) & SPIxBRG_MASK;
  spi.stat_clr = SPIxSTAT_SPIROV;
  // Written last because it may start the module; flags must itself carry SPI_OPEN_ON and
  // SPI_OPEN_MSTEN, as nothing is added here.
  spi.con = flags;
}

// ---- Core timer ----

std::uint32_t ReadCoreTimer() { return board::cp0_count(); }

void WriteCoreTimer(std::uint32_t count) { board::cp0_set_count(count); }
