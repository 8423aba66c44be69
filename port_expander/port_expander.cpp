#include "port_expander/port_expander.h"

#include "board/plib.h"
#include "board/sfr.h"

namespace {

constexpr std::uint32_t kChipSelect = BIT(9);  // RB9, active low
constexpr unsigned int kClockDivider = 4;       // SCK = PBCLK / 4 = 10 MHz
constexpr std::uint32_t kOpenFlags = SPI_OPEN_ON | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN;  // 8-bit frames
static_assert(kOpenFlags == 0x8120, "SPI2 flag word of the expander");

void wait_transmit_empty() {
  SPI2STAT.wait_until_set(SPIxSTAT_SPITBE);
}

void wait_idle() {
  SPI2STAT.wait_until_clear(SPIxSTAT_SPIBUSY);
}

// One byte out, the byte clocked in during the same frame back. Reading the
// buffer also keeps the receive side from overflowing.
std::uint8_t exchange(std::uint8_t byte) {
  SPI2BUF = byte;
  wait_idle();
  return static_cast<std::uint8_t>(SPI2BUF.read());
}

void begin_transaction() {
  wait_transmit_empty();
  LATBCLR = kChipSelect;
  SPI_Mode8();
}

void end_transaction() { LATBSET = kChipSelect; }

bool addressable(std::uint8_t addr) { return addr < pe::kRegisterCount; }

void select_pps(const board::Sfr& reg, std::uint32_t selector) {
  reg = (reg.read() & ~PPS_SELECT_MASK) | selector;
}

}  // namespace

void SPI_Mode8() {
  SPI2CONCLR = SPIxCON_MODE16;
  SPI2CONCLR = SPIxCON_MODE32;
}

void SPI_Mode16() {
  SPI2CONSET = SPIxCON_MODE16;
  SPI2CONCLR = SPIxCON_MODE32;
}

void SPI_Mode32() {
  SPI2CONCLR = SPIxCON_MODE16;
  SPI2CONSET = SPIxCON_MODE32;
}

void initPE() {
  TRISBCLR = kChipSelect;
  ANSELBCLR = kChipSelect;
  LATBSET = kChipSelect;
  select_pps(RPB5R, PPS_OUT_SDO2);
  select_pps(SDI2R, PPS_SDI2R_RPA4);
  // Reopens SPI2, overriding whatever mode main had set for the DAC.
  SpiChnOpen(SPI_CHANNEL2, kOpenFlags, kClockDivider);
  writePE(pe::kIOCON, pe::kIoconSeqop);
}

void writePE(std::uint8_t reg_addr, std::uint8_t data) {
  begin_transaction();
  exchange(pe::kOpcodeWrite);
  exchange(reg_addr);
  exchange(data);
  end_transaction();
}

// On the wire: 41, register, filler. The filler is whatever arrived during the
// register byte; the register's value arrives during the filler.
std::uint8_t readPE(std::uint8_t reg_addr) {
  begin_transaction();
  exchange(pe::kOpcodeRead);
  wait_transmit_empty();
  std::uint8_t out = exchange(reg_addr);
  wait_transmit_empty();
  out = exchange(out);
  end_transaction();
  return out;
}

void clearBits(std::uint8_t addr, std::uint8_t bitmask) {
  if (!addressable(addr)) return;
  writePE(addr, static_cast<std::uint8_t>(readPE(addr) & ~bitmask));
}

void setBits(std::uint8_t addr, std::uint8_t bitmask) {
  if (!addressable(addr)) return;
  writePE(addr, static_cast<std::uint8_t>(readPE(addr) | bitmask));
}

void toggleBits(std::uint8_t addr, std::uint8_t bitmask) {
  if (!addressable(addr)) return;
  writePE(addr, static_cast<std::uint8_t>(readPE(addr) ^ bitmask));
}

std::uint8_t readBits(std::uint8_t addr, std::uint8_t bitmask) {
  if (!addressable(addr)) return 0;
  return static_cast<std::uint8_t>(readPE(addr) & bitmask);
}
