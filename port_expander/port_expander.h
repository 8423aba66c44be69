// Driver of the MCP23S17 16-bit I/O expander on SPI2 (chip select RB9). Its
// port A is called port Y here and its port B port Z. Every call is one or two
// complete transactions of three bytes; the expander holds all the state.
//
// SPI2 is shared with the tone routine, which sends 16-bit DAC words with its
// own chip select and does not look at RB9: every call here, initPE included,
// must run with the Timer2 interrupt masked. The caller masks it.
#pragma once

#include <cstdint>

// Frame width of the shared SPI2 channel. A transaction leaves 8-bit frames
// behind; the tone routine switches back to 16-bit itself before each sample.
void SPI_Mode8();
void SPI_Mode16();
void SPI_Mode32();

// Expander registers in the power-on layout (IOCON.BANK = 0): the A and B
// registers of each kind at consecutive addresses, 22 in all.
namespace pe {
constexpr std::uint8_t kIODIRA = 0x00;    // direction, port Y (1 = input)
constexpr std::uint8_t kIODIRB = 0x01;    // direction, port Z
constexpr std::uint8_t kGPINTENA = 0x04;  // interrupt-on-change enable, port Y
constexpr std::uint8_t kGPINTENB = 0x05;  // interrupt-on-change enable, port Z
constexpr std::uint8_t kIOCON = 0x0A;     // configuration
constexpr std::uint8_t kGPPUA = 0x0C;     // pull-ups, port Y
constexpr std::uint8_t kGPPUB = 0x0D;     // pull-ups, port Z
constexpr std::uint8_t kGPIOA = 0x12;     // port Y: write the latch, read the pins
constexpr std::uint8_t kGPIOB = 0x13;     // port Z
constexpr std::uint8_t kRegisterCount = 0x16;  // the bit operations ignore addresses from here on

constexpr std::uint8_t kOpcodeWrite = 0x40;  // 0100 A2 A1 A0 R/W, address pins ignored (HAEN = 0)
constexpr std::uint8_t kOpcodeRead = 0x41;
// IOCON as initPE writes it: SEQOP = 1, so the address pointer stays on the
// register a transaction names; BANK, HAEN and the rest 0.
constexpr std::uint8_t kIoconSeqop = 0x20;
}  // namespace pe

// Pins and SPI2 prepared, the expander configured. Call first.
void initPE();
void writePE(std::uint8_t reg_addr, std::uint8_t data);
std::uint8_t readPE(std::uint8_t reg_addr);

// Read-modify-write of one register (two transactions; the write is made even
// when nothing changes). Addresses 0x16 and above: nothing is sent.
void clearBits(std::uint8_t addr, std::uint8_t bitmask);
void setBits(std::uint8_t addr, std::uint8_t bitmask);
void toggleBits(std::uint8_t addr, std::uint8_t bitmask);
// Register AND bitmask, bits in place; 0 for addresses 0x16 and above.
std::uint8_t readBits(std::uint8_t addr, std::uint8_t bitmask);

// Pin wrappers: bit n of `bitmask` is pin n of the port.
inline void mPortYSetPinsOut(std::uint8_t bitmask) { clearBits(pe::kIODIRA, bitmask); }
inline void mPortZSetPinsOut(std::uint8_t bitmask) { clearBits(pe::kIODIRB, bitmask); }
inline void mPortYSetPinsIn(std::uint8_t bitmask) { setBits(pe::kIODIRA, bitmask); }
inline void mPortZSetPinsIn(std::uint8_t bitmask) { setBits(pe::kIODIRB, bitmask); }
inline void mPortYIntEnable(std::uint8_t bitmask) { setBits(pe::kGPINTENA, bitmask); }
inline void mPortZIntEnable(std::uint8_t bitmask) { setBits(pe::kGPINTENB, bitmask); }
inline void mPortYIntDisable(std::uint8_t bitmask) { clearBits(pe::kGPINTENA, bitmask); }
inline void mPortZIntDisable(std::uint8_t bitmask) { clearBits(pe::kGPINTENB, bitmask); }
inline void mPortYEnablePullUp(std::uint8_t bitmask) { setBits(pe::kGPPUA, bitmask); }
inline void mPortZEnablePullUp(std::uint8_t bitmask) { setBits(pe::kGPPUB, bitmask); }
inline void mPortYDisablePullUp(std::uint8_t bitmask) { clearBits(pe::kGPPUA, bitmask); }
inline void mPortZDisablePullUp(std::uint8_t bitmask) { clearBits(pe::kGPPUB, bitmask); }
