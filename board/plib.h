// The subset of Microchip's peripheral library that the firmware calls, by the
// vendor's names and flag values, written once on the registers of board/sfr.h.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/sfr.h"

// ---- Interrupts ----
enum INT_SOURCE : int {  // the request number: flag bit n of IFS(n/32)
  INT_CT = board::irq::kCoreTimer,
  INT_T2 = board::irq::kTimer2,
  INT_T5 = board::irq::kTimer5,
  INT_U2TX = board::irq::kUart2Tx,
  INT_U2RX = board::irq::kUart2Rx,
  INT_DMA1 = board::irq::kDma1,
};
enum INT_EN_DIS : int { INT_DISABLED = 0, INT_ENABLED = 1 };

void INTEnable(INT_SOURCE source, INT_EN_DIS enable);
// The IP field bits that give VECTOR priority LEVEL, to write to its IPC
// register's SET alias. The chip image records the pair, so its check can
// prove that the routine on the vector is built for the same level.
template <int Vector, int Level>
inline std::uint32_t ipc_priority_bits() {
  static_assert(Level >= 1 && Level <= 7, "priority levels are 1 to 7");
  board::note_vector_level<Vector, Level>();
  return static_cast<std::uint32_t>(Level) << IPC_IP_SHIFT(Vector);
}
void INTEnableSystemMultiVectoredInt();
unsigned int INTDisableInterrupts();  // returns the previous state for INTRestoreInterrupts
void INTRestoreInterrupts(unsigned int status);

// ---- UART ----
enum UART_MODULE : int { UART1 = 0, UART2 = 1 };
enum UART_CONFIGURATION : std::uint32_t {
  UART_ENABLE_PINS_TX_RX_ONLY = 0,  // UEN = 00: no handshake pins
};
enum UART_LINE_CONTROL_MODE : std::uint32_t {
  UART_DATA_SIZE_8_BITS = 0,
  UART_PARITY_NONE = 0,
  UART_STOP_BITS_1 = 0,
  UART_STOP_BITS_2 = UxMODE_STSEL,
};
constexpr std::uint32_t UART_PERIPHERAL = 0x01;
constexpr std::uint32_t UART_RX = 0x02;
constexpr std::uint32_t UART_TX = 0x04;
constexpr std::uint32_t UART_ENABLE = 0x80;
constexpr std::uint32_t UART_ENABLE_FLAGS(std::uint32_t modes) { return modes | UART_ENABLE; }

void UARTConfigure(UART_MODULE id, std::uint32_t configuration);
void UARTSetLineControl(UART_MODULE id, std::uint32_t mode);
// Standard (x16) speed; returns the rate actually obtained.
std::uint32_t UARTSetDataRate(UART_MODULE id, std::uint32_t source_clock, std::uint32_t data_rate);
void UARTEnable(UART_MODULE id, std::uint32_t enable_mode);

// ---- DMA (channel 1 is the only one the firmware uses) ----
constexpr int DMA_CHANNEL1 = 1;
enum DmaChannelPri : std::uint32_t { DMA_CHN_PRI0 = 0, DMA_CHN_PRI1 = 1, DMA_CHN_PRI2 = 2, DMA_CHN_PRI3 = 3 };
constexpr std::uint32_t DMA_OPEN_DEFAULT = 0;
constexpr std::uint32_t DMA_OPEN_MATCH = 0x1u << 31;  // end a transfer on the pattern byte
// Event control words (DCHxECON layout).
constexpr std::uint32_t DMA_EV_ABORT_IRQ_EN = DCHxECON_AIRQEN;
constexpr std::uint32_t DMA_EV_START_IRQ_EN = DCHxECON_SIRQEN;
constexpr std::uint32_t DMA_EV_MATCH_EN = DCHxECON_PATEN;
constexpr std::uint32_t DMA_EV_START_IRQ(int irq) { return static_cast<std::uint32_t>(irq) << DCHxECON_CHSIRQ_SHIFT; }
constexpr std::uint32_t DMA_EV_ABORT_IRQ(int irq) { return static_cast<std::uint32_t>(irq) << DCHxECON_CHAIRQ_SHIFT; }
// Event flags (DCHxINT flag layout).
constexpr std::uint32_t DMA_EV_ERR = DCHxINT_CHERIF;
constexpr std::uint32_t DMA_EV_ABORT = DCHxINT_CHTAIF;
constexpr std::uint32_t DMA_EV_CELL_DONE = DCHxINT_CHCCIF;
constexpr std::uint32_t DMA_EV_BLOCK_DONE = DCHxINT_CHBCIF;
constexpr std::uint32_t DMA_EV_ALL_EVNTS = DCHxINT_FLAGS_MASK;

void DmaChnOpen(int channel, std::uint32_t priority, std::uint32_t open_flags);
void DmaChnWriteEventControlFlags(int channel, std::uint32_t event_control);
// Source and destination are a firmware object or a register (an SFR
// address given as a pointer, as the vendor's header has them).
void DmaChnSetTxfer(int channel, const volatile void* source, const volatile void* destination,
                    int source_size, int destination_size, int cell_size);
// The same with the destination as a register of board/sfr.h.
void DmaChnSetTxfer(int channel, const volatile void* source, const board::Sfr& destination,
                    int source_size, int destination_size, int cell_size);
void DmaChnSetEvEnableFlags(int channel, std::uint32_t event_flags);
void DmaChnSetMatchPattern(int channel, int pattern);
void DmaChnEnable(int channel);
std::uint32_t DmaChnGetEvFlags(int channel);

// ---- SPI ----
enum SpiChannel : int { SPI_CHANNEL1 = 1, SPI_CHANNEL2 = 2 };
constexpr std::uint32_t SPI_OPEN_ON = SPIxCON_ON;
constexpr std::uint32_t SPI_OPEN_MSTEN = SPIxCON_MSTEN;
constexpr std::uint32_t SPI_OPEN_MODE8 = 0;
constexpr std::uint32_t SPI_OPEN_MODE16 = SPIxCON_MODE16;
constexpr std::uint32_t SPI_OPEN_MODE32 = SPIxCON_MODE32;
constexpr std::uint32_t SPI_OPEN_DISSDI = SPIxCON_DISSDI;
constexpr std::uint32_t SPI_OPEN_DISSDO = SPIxCON_DISSDO;
constexpr std::uint32_t SPI_OPEN_CKE_REV = SPIxCON_CKE;
constexpr std::uint32_t SPI_OPEN_CKP_HIGH = SPIxCON_CKP;
constexpr std::uint32_t SPI_OPEN_SMP_END = SPIxCON_SMP;

// Opens a channel as master with control word `flags` and SCK = PBCLK / divider
// (divider even, 2 or more).
void SpiChnOpen(SpiChannel channel, std::uint32_t flags, unsigned int divider);

// ---- Core timer (CP0 Count, SYSCLK / 2) ----
std::uint32_t ReadCoreTimer();
void WriteCoreTimer(std::uint32_t count);

// ---- Addresses ----
// Physical address of a register, for the DMA controller.
constexpr std::uint32_t KVA_TO_PA(const board::Sfr& reg) { return board::map::physical(reg.addr); }
