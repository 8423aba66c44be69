// Special-function registers of the PIC32MX250F128B that the firmware and the
// simulated board use, by their datasheet names, at their KSEG1 addresses
// (device header p32mx250f128b.h). Registers with atomic aliases get NAMECLR,
// NAMESET and NAMEINV at +4, +8 and +0xC. Bit masks follow, named REG_FIELD.
#pragma once

#include <cstdint>

#include "board/memory_map.h"
#include "board/reg.h"

#define BOARD_SFR(name, address) inline constexpr board::Sfr name{address}
#define BOARD_SFR_CSI(name, address)                          \
  BOARD_SFR(name, address);                                   \
  BOARD_SFR(name##CLR, (address) + board::kClrOffset);        \
  BOARD_SFR(name##SET, (address) + board::kSetOffset);        \
  BOARD_SFR(name##INV, (address) + board::kInvOffset)

// Registers with CLR/SET/INV aliases.
BOARD_SFR_CSI(ANSELA,   0xBF886000);  // analogue select, port A
BOARD_SFR_CSI(TRISA,    0xBF886010);  // direction, port A (1 = input)
BOARD_SFR_CSI(PORTA,    0xBF886020);  // pin levels, port A
BOARD_SFR_CSI(LATA,     0xBF886030);  // output latch, port A
BOARD_SFR_CSI(ODCA,     0xBF886040);  // open drain, port A
BOARD_SFR_CSI(CNPUA,    0xBF886050);  // pull-ups, port A
BOARD_SFR_CSI(CNPDA,    0xBF886060);  // pull-downs, port A
BOARD_SFR_CSI(ANSELB,   0xBF886100);  // analogue select, port B
BOARD_SFR_CSI(TRISB,    0xBF886110);  // direction, port B
BOARD_SFR_CSI(PORTB,    0xBF886120);  // pin levels, port B
BOARD_SFR_CSI(LATB,     0xBF886130);  // output latch, port B
BOARD_SFR_CSI(ODCB,     0xBF886140);  // open drain, port B
BOARD_SFR_CSI(CNPUB,    0xBF886150);  // pull-ups, port B
BOARD_SFR_CSI(CNPDB,    0xBF886160);  // pull-downs, port B
BOARD_SFR_CSI(SPI1CON,  0xBF805800);  // SPI1 control
BOARD_SFR_CSI(SPI1STAT, 0xBF805810);  // SPI1 status
BOARD_SFR_CSI(SPI1BRG,  0xBF805830);  // SPI1 baud rate
BOARD_SFR_CSI(SPI1CON2, 0xBF805840);  // SPI1 control 2
BOARD_SFR_CSI(SPI2CON,  0xBF805A00);  // SPI2 control
BOARD_SFR_CSI(SPI2STAT, 0xBF805A10);  // SPI2 status
BOARD_SFR_CSI(SPI2BRG,  0xBF805A30);  // SPI2 baud rate
BOARD_SFR_CSI(SPI2CON2, 0xBF805A40);  // SPI2 control 2
BOARD_SFR_CSI(U2MODE,   0xBF806200);  // UART2 mode
BOARD_SFR_CSI(U2STA,    0xBF806210);  // UART2 status and control
BOARD_SFR_CSI(U2BRG,    0xBF806240);  // UART2 baud-rate divisor
BOARD_SFR_CSI(T2CON,    0xBF800800);  // Timer2 control
BOARD_SFR_CSI(TMR2,     0xBF800810);  // Timer2 count
BOARD_SFR_CSI(PR2,      0xBF800820);  // Timer2 period
BOARD_SFR_CSI(T5CON,    0xBF800E00);  // Timer5 control
BOARD_SFR_CSI(TMR5,     0xBF800E10);  // Timer5 count
BOARD_SFR_CSI(PR5,      0xBF800E20);  // Timer5 period
BOARD_SFR_CSI(INTCON,   0xBF881000);  // interrupt control
BOARD_SFR_CSI(IPTMR,    0xBF881020);  // interrupt proximity timer
BOARD_SFR_CSI(IFS0,     0xBF881030);  // interrupt flags 0..31
BOARD_SFR_CSI(IFS1,     0xBF881040);  // interrupt flags 32..63
BOARD_SFR_CSI(IEC0,     0xBF881060);  // interrupt enables 0..31
BOARD_SFR_CSI(IEC1,     0xBF881070);  // interrupt enables 32..63
BOARD_SFR_CSI(IPC0,     0xBF881090);  // interrupt priorities, vectors 0..3
BOARD_SFR_CSI(IPC1,     0xBF8810A0);  // interrupt priorities, vectors 4..7
BOARD_SFR_CSI(IPC2,     0xBF8810B0);  // interrupt priorities, vectors 8..11
BOARD_SFR_CSI(IPC3,     0xBF8810C0);  // interrupt priorities, vectors 12..15
BOARD_SFR_CSI(IPC4,     0xBF8810D0);  // interrupt priorities, vectors 16..19
BOARD_SFR_CSI(IPC5,     0xBF8810E0);  // interrupt priorities, vectors 20..23
BOARD_SFR_CSI(IPC6,     0xBF8810F0);  // interrupt priorities, vectors 24..27
BOARD_SFR_CSI(IPC7,     0xBF881100);  // interrupt priorities, vectors 28..31
BOARD_SFR_CSI(IPC8,     0xBF881110);  // interrupt priorities, vectors 32..35
BOARD_SFR_CSI(IPC9,     0xBF881120);  // interrupt priorities, vectors 36..39
BOARD_SFR_CSI(IPC10,    0xBF881130);  // interrupt priorities, vectors 40..43
BOARD_SFR_CSI(DMACON,   0xBF883000);  // DMA controller control
BOARD_SFR_CSI(DMASTAT,  0xBF883010);  // DMA status
BOARD_SFR_CSI(DMAADDR,  0xBF883020);  // DMA address
BOARD_SFR_CSI(DCH1CON,  0xBF883120);  // DMA channel 1 control
BOARD_SFR_CSI(DCH1ECON, 0xBF883130);  // DMA channel 1 event control
BOARD_SFR_CSI(DCH1INT,  0xBF883140);  // DMA channel 1 interrupt flags and enables
BOARD_SFR_CSI(DCH1SSA,  0xBF883150);  // DMA channel 1 source start (physical)
BOARD_SFR_CSI(DCH1DSA,  0xBF883160);  // DMA channel 1 destination start (physical)
BOARD_SFR_CSI(DCH1SSIZ, 0xBF883170);  // DMA channel 1 source size
BOARD_SFR_CSI(DCH1DSIZ, 0xBF883180);  // DMA channel 1 destination size
BOARD_SFR_CSI(DCH1SPTR, 0xBF883190);  // DMA channel 1 source pointer
BOARD_SFR_CSI(DCH1DPTR, 0xBF8831A0);  // DMA channel 1 destination pointer
BOARD_SFR_CSI(DCH1CSIZ, 0xBF8831B0);  // DMA channel 1 cell size
BOARD_SFR_CSI(DCH1CPTR, 0xBF8831C0);  // DMA channel 1 cell pointer
BOARD_SFR_CSI(DCH1DAT,  0xBF8831D0);  // DMA channel 1 pattern byte
BOARD_SFR_CSI(BMXCON,   0xBF882000);  // bus matrix configuration
BOARD_SFR_CSI(BMXDKPBA, 0xBF882010);  // kernel program RAM base
BOARD_SFR_CSI(BMXDUDBA, 0xBF882020);  // user data RAM base
BOARD_SFR_CSI(BMXDUPBA, 0xBF882030);  // user program RAM base
BOARD_SFR_CSI(BMXDRMSZ, 0xBF882040);  // data RAM size
BOARD_SFR_CSI(BMXPUPBA, 0xBF882050);  // user program flash base
BOARD_SFR_CSI(BMXPFMSZ, 0xBF882060);  // program flash size
BOARD_SFR_CSI(BMXBOOTSZ, 0xBF882070);  // boot flash size
BOARD_SFR_CSI(OSCCON,   0xBF80F000);  // oscillator control
BOARD_SFR_CSI(OSCTUN,   0xBF80F010);  // oscillator tuning
BOARD_SFR_CSI(SYSKEY,   0xBF80F230);  // system unlock key

// Registers without aliases.
BOARD_SFR(SPI1BUF,  0xBF805820);  // SPI1 transmit/receive buffer (no aliases)
BOARD_SFR(SPI2BUF,  0xBF805A20);  // SPI2 transmit/receive buffer (no aliases)
BOARD_SFR(U2TXREG,  0xBF806220);  // UART2 transmit register (no aliases)
BOARD_SFR(U2RXREG,  0xBF806230);  // UART2 receive register (no aliases)
BOARD_SFR(INTSTAT,  0xBF881010);  // interrupt status (no aliases)
BOARD_SFR(CFGCON,   0xBF80F200);  // configuration control (no aliases)
BOARD_SFR(DEVID,    0xBF80F220);  // device identifier (no aliases)
BOARD_SFR(U2RXR,    0xBF80FA58);  // PPS input: UART2 receive (0 = RPA1)
BOARD_SFR(SDI2R,    0xBF80FA90);  // PPS input: SPI2 data in (2 = RPA4)
BOARD_SFR(RPA0R,    0xBF80FB00);  // PPS output of pin RPA0
BOARD_SFR(RPA1R,    0xBF80FB04);  // PPS output of pin RPA1
BOARD_SFR(RPA2R,    0xBF80FB08);  // PPS output of pin RPA2
BOARD_SFR(RPA3R,    0xBF80FB0C);  // PPS output of pin RPA3
BOARD_SFR(RPA4R,    0xBF80FB10);  // PPS output of pin RPA4
BOARD_SFR(RPB0R,    0xBF80FB2C);  // PPS output of pin RPB0
BOARD_SFR(RPB1R,    0xBF80FB30);  // PPS output of pin RPB1
BOARD_SFR(RPB2R,    0xBF80FB34);  // PPS output of pin RPB2
BOARD_SFR(RPB3R,    0xBF80FB38);  // PPS output of pin RPB3
BOARD_SFR(RPB4R,    0xBF80FB3C);  // PPS output of pin RPB4
BOARD_SFR(RPB5R,    0xBF80FB40);  // PPS output of pin RPB5
BOARD_SFR(RPB7R,    0xBF80FB48);  // PPS output of pin RPB7
BOARD_SFR(RPB8R,    0xBF80FB4C);  // PPS output of pin RPB8
BOARD_SFR(RPB9R,    0xBF80FB50);  // PPS output of pin RPB9
BOARD_SFR(RPB10R,   0xBF80FB54);  // PPS output of pin RPB10
BOARD_SFR(RPB11R,   0xBF80FB58);  // PPS output of pin RPB11
BOARD_SFR(RPB13R,   0xBF80FB60);  // PPS output of pin RPB13
BOARD_SFR(RPB14R,   0xBF80FB64);  // PPS output of pin RPB14
BOARD_SFR(RPB15R,   0xBF80FB68);  // PPS output of pin RPB15

// ---- Bit masks -------------------------------------------------------------

// SPIxCON
constexpr std::uint32_t SPIxCON_DISSDI = 1u << 4;   // DISSDI: SDI pin not used
constexpr std::uint32_t SPIxCON_MSTEN = 1u << 5;    // MSTEN: master mode
constexpr std::uint32_t SPIxCON_CKP = 1u << 6;      // CKP: clock idle high
constexpr std::uint32_t SPIxCON_CKE = 1u << 8;      // CKE: output changes on active-to-idle edge
constexpr std::uint32_t SPIxCON_SMP = 1u << 9;      // SMP: input sampled at end of data time
constexpr std::uint32_t SPIxCON_MODE16 = 1u << 10;  // MODE16: 16-bit frames (with MODE32 = 0)
constexpr std::uint32_t SPIxCON_MODE32 = 1u << 11;  // MODE32: 32-bit frames
constexpr std::uint32_t SPIxCON_DISSDO = 1u << 12;  // DISSDO: SDO pin not used
constexpr std::uint32_t SPIxCON_ON = 1u << 15;      // ON: module enabled
constexpr std::uint32_t SPIxCON_ENHBUF = 1u << 16;  // ENHBUF: enhanced buffer (FIFO) mode
constexpr std::uint32_t SPIxCON_FRMEN = 1u << 31;   // FRMEN: framed mode
// SPIxSTAT
constexpr std::uint32_t SPIxSTAT_SPIRBF = 1u << 0;    // SPIRBF: receive buffer full
constexpr std::uint32_t SPIxSTAT_SPITBF = 1u << 1;    // SPITBF: transmit buffer full
constexpr std::uint32_t SPIxSTAT_SPITBE = 1u << 3;    // SPITBE: transmit buffer empty
constexpr std::uint32_t SPIxSTAT_SPIRBE = 1u << 5;    // SPIRBE: receive buffer empty
constexpr std::uint32_t SPIxSTAT_SPIROV = 1u << 6;    // SPIROV: receive overflow
constexpr std::uint32_t SPIxSTAT_SRMT = 1u << 7;      // SRMT: shift register empty
constexpr std::uint32_t SPIxSTAT_SPIBUSY = 1u << 11;  // SPIBUSY: a frame is being shifted
constexpr std::uint32_t SPIxBRG_MASK = 0x1FFF;        // BRG: Fsck = PBCLK / (2 (BRG + 1))

// UxMODE
constexpr std::uint32_t UxMODE_STSEL = 1u << 0;       // STSEL: 2 stop bits
constexpr std::uint32_t UxMODE_PDSEL_MASK = 3u << 1;  // PDSEL: parity and data bits
constexpr std::uint32_t UxMODE_BRGH = 1u << 3;        // BRGH: x4 (high speed) divisor
constexpr std::uint32_t UxMODE_LPBACK = 1u << 6;      // LPBACK: loop-back
constexpr std::uint32_t UxMODE_UEN_MASK = 3u << 8;    // UEN: handshake pins in use
constexpr std::uint32_t UxMODE_ON = 1u << 15;         // ON: module enabled
// UxSTA
constexpr std::uint32_t UxSTA_URXDA = 1u << 0;   // URXDA: receive data available
constexpr std::uint32_t UxSTA_OERR = 1u << 1;    // OERR: receive overrun
constexpr std::uint32_t UxSTA_FERR = 1u << 2;    // FERR: framing error
constexpr std::uint32_t UxSTA_PERR = 1u << 3;    // PERR: parity error
constexpr std::uint32_t UxSTA_RIDLE = 1u << 4;   // RIDLE: receiver idle
constexpr std::uint32_t UxSTA_TRMT = 1u << 8;    // TRMT: transmit shift register empty
constexpr std::uint32_t UxSTA_UTXBF = 1u << 9;   // UTXBF: transmit buffer full
constexpr std::uint32_t UxSTA_UTXEN = 1u << 10;  // UTXEN: transmitter enabled
constexpr std::uint32_t UxSTA_URXEN = 1u << 12;  // URXEN: receiver enabled
constexpr std::uint32_t UxSTA_UTXISEL_MASK = 3u << 14;  // UTXISEL: transmit request condition
constexpr std::uint32_t UxSTA_UTXISEL_SHIFT = 14;

// TxCON (Timer2 is type B, Timer5 type C; the fields used agree)
constexpr std::uint32_t TxCON_TCS = 1u << 1;          // TCS: external clock
constexpr std::uint32_t TxCON_T32 = 1u << 3;          // T32: 32-bit pair (type B only)
constexpr std::uint32_t TxCON_TCKPS_MASK = 7u << 4;   // TCKPS: prescaler
constexpr std::uint32_t TxCON_TCKPS_SHIFT = 4;
constexpr std::uint32_t TxCON_TGATE = 1u << 7;        // TGATE: gated accumulation
constexpr std::uint32_t TxCON_ON = 1u << 15;          // ON: timer counting

// INTCON, INTSTAT
constexpr std::uint32_t INTCON_MVEC = 1u << 12;         // MVEC: multi-vector mode
constexpr std::uint32_t INTCON_TPC_MASK = 7u << 8;      // TPC: proximity timer control
constexpr std::uint32_t INTSTAT_VEC_MASK = 0x3F;        // VEC: last vector taken
constexpr std::uint32_t INTSTAT_SRIPL_SHIFT = 8;        // SRIPL: its priority level
// Interrupt request numbers (flag bit n of IFS(n/32) and IEC(n/32)) and vectors.
namespace board::irq {
constexpr int kCoreTimer = 0, kCoreSoftware0 = 1, kCoreSoftware1 = 2, kTimer2 = 9, kTimer5 = 24;
constexpr int kSpi1Error = 36, kSpi1Rx = 37, kSpi1Tx = 38;
constexpr int kSpi2Error = 50, kSpi2Rx = 51, kSpi2Tx = 52;
constexpr int kUart2Error = 53, kUart2Rx = 54, kUart2Tx = 55;
constexpr int kDma1 = 61;
constexpr int kCount = 64;
}  // namespace board::irq
namespace board::vector {
constexpr int kCoreTimer = 0, kTimer2 = 8, kTimer5 = 20, kSpi1 = 31, kSpi2 = 36, kUart2 = 37, kDma1 = 41;
constexpr int kCount = 44;
}  // namespace board::vector
constexpr std::uint32_t IFS0_T2IF = 1u << board::irq::kTimer2;  // T2IF: Timer2 period match
constexpr std::uint32_t IFS0_T5IF = 1u << board::irq::kTimer5;  // T5IF: Timer5 period match
constexpr std::uint32_t IEC0_T2IE = IFS0_T2IF;                  // T2IE
constexpr std::uint32_t IEC0_T5IE = IFS0_T5IF;                  // T5IE
// IPCn: vector v has IS at bits 8(v%4)+1..0 and IP at 8(v%4)+4..2 of IPC(v/4).
constexpr std::uint32_t IPC_IP_SHIFT(int vector) { return 8u * (vector % 4) + 2; }
constexpr std::uint32_t IPC_IS_SHIFT(int vector) { return 8u * (vector % 4); }
constexpr std::uint32_t IPC_IP_MASK(int vector) { return 7u << IPC_IP_SHIFT(vector); }
constexpr std::uint32_t IPC_IS_MASK(int vector) { return 3u << IPC_IS_SHIFT(vector); }

// DMACON, DCHxCON, DCHxECON, DCHxINT
constexpr std::uint32_t DMACON_ON = 1u << 15;        // ON: DMA controller enabled
constexpr std::uint32_t DMACON_DMABUSY = 1u << 11;   // DMABUSY
constexpr std::uint32_t DCHxCON_CHPRI_MASK = 3u;     // CHPRI: channel priority
constexpr std::uint32_t DCHxCON_CHAEN = 1u << 4;     // CHAEN: auto-enable
constexpr std::uint32_t DCHxCON_CHEN = 1u << 7;      // CHEN: channel enabled
constexpr std::uint32_t DCHxCON_CHBUSY = 1u << 15;   // CHBUSY: channel active
constexpr std::uint32_t DCHxECON_AIRQEN = 1u << 3;   // AIRQEN: abort on CHAIRQ
constexpr std::uint32_t DCHxECON_SIRQEN = 1u << 4;   // SIRQEN: start a cell on CHSIRQ
constexpr std::uint32_t DCHxECON_PATEN = 1u << 5;    // PATEN: end on pattern match
constexpr std::uint32_t DCHxECON_CABORT = 1u << 6;   // CABORT: abort transfer
constexpr std::uint32_t DCHxECON_CFORCE = 1u << 7;   // CFORCE: force one cell
constexpr std::uint32_t DCHxECON_CHSIRQ_SHIFT = 8;   // CHSIRQ: start IRQ number
constexpr std::uint32_t DCHxECON_CHSIRQ_MASK = 0xFFu << 8;
constexpr std::uint32_t DCHxECON_CHAIRQ_SHIFT = 16;  // CHAIRQ: abort IRQ number
constexpr std::uint32_t DCHxECON_CHAIRQ_MASK = 0xFFu << 16;
constexpr std::uint32_t DCHxINT_CHERIF = 1u << 0;  // CHERIF: address error
constexpr std::uint32_t DCHxINT_CHTAIF = 1u << 1;  // CHTAIF: transfer abort
constexpr std::uint32_t DCHxINT_CHCCIF = 1u << 2;  // CHCCIF: cell transfer complete
constexpr std::uint32_t DCHxINT_CHBCIF = 1u << 3;  // CHBCIF: block transfer complete
constexpr std::uint32_t DCHxINT_CHDHIF = 1u << 4;  // CHDHIF: destination half full
constexpr std::uint32_t DCHxINT_CHDDIF = 1u << 5;  // CHDDIF: destination done
constexpr std::uint32_t DCHxINT_CHSHIF = 1u << 6;  // CHSHIF: source half empty
constexpr std::uint32_t DCHxINT_CHSDIF = 1u << 7;  // CHSDIF: source done
constexpr std::uint32_t DCHxINT_FLAGS_MASK = 0xFFu;
constexpr std::uint32_t DCHxINT_ENABLES_SHIFT = 16;  // CHxxIE: the same bits, 16 higher

// BMXCON
constexpr std::uint32_t BMXCON_BMXWSDRM = 1u << 6;  // BMXWSDRM: data RAM wait state

// PPS: the selector is the low four bits of a U2RXR-style input or RPxnR output register.
constexpr std::uint32_t PPS_SELECT_MASK = 0xF;
constexpr std::uint32_t PPS_U2RXR_RPA1 = 0;  // U2RX from RPA1
constexpr std::uint32_t PPS_SDI2R_RPA4 = 2;  // SDI2 from RPA4
constexpr std::uint32_t PPS_OUT_SDO1 = 3;    // RPB11R, RPB5R group: SDO1
constexpr std::uint32_t PPS_OUT_SDO2 = 4;    // RPB5R group: SDO2
constexpr std::uint32_t PPS_OUT_U2TX = 2;    // RPB10R group: U2TX

// Port pins by bit.
constexpr std::uint32_t BIT(int n) { return 1u << n; }
