// MCP23S17 16-bit I/O expander on SPI2, chip select RB9: the 22 registers of
// bank 0, the write (0x40) and read (0x41) opcodes, and the address pointer as
// IOCON.SEQOP leaves it. Port A's input levels come from what is wired to it
// (the keypad); port B has nothing wired.
//
// Deliberate inaccuracies:
// - BANK = 1 is not modelled: the bank-0 layout stays, and the write is reported.
// - Interrupt-on-change is not modelled: GPINTEN, DEFVAL and INTCON are stored,
//   INTF and INTCAP read 0, the INT pins never move.
// - Byte mode (SEQOP = 1) keeps the pointer on the named register; the chip's
//   toggling within an A/B pair in that mode is not modelled (the firmware never
//   sends more than one data byte).
// - Frames that are not 8 bits wide are taken as that many bits, whole bytes
//   first bit out most significant, as the shift register would clock them; the
//   bus checker reports the width.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine/diagnostics.h"
#include "sim/engine/spi_device.h"

namespace sim {

class State;

// What is wired to one 8-bit expander port: given the pins the expander drives
// (mask, levels) and its pull-ups, the level each of the eight pins settles at.
class PortWiring {
 public:
  virtual ~PortWiring() = default;
  virtual std::uint8_t levels(std::uint8_t driven, std::uint8_t drive_levels, std::uint8_t pullups) const = 0;
};

class Expander : public SpiDevice {
 public:
  enum Reg : std::uint8_t {
    IODIRA = 0x00, IODIRB, IPOLA, IPOLB, GPINTENA, GPINTENB, DEFVALA, DEFVALB, INTCONA, INTCONB,
    IOCON, IOCON_ALT, GPPUA, GPPUB, INTFA, INTFB, INTCAPA, INTCAPB, GPIOA, GPIOB, OLATA, OLATB,
    kRegCount
  };
  static constexpr std::uint8_t kIoconBank = 0x80;   // BANK: split register layout
  static constexpr std::uint8_t kIoconSeqop = 0x20;  // SEQOP: pointer does not advance
  static constexpr std::uint8_t kIoconHaen = 0x08;   // HAEN: address pins in use
  static constexpr std::uint8_t kIoconWritable = 0xFE;

  explicit Expander(Diagnostics& diag) : diag_(diag) { reset(); }

  // A bank-0 register's datasheet name ("GPIOA"), or nullptr past the last.
  static const char* register_name(std::uint8_t reg);
  // The opcodes of this device (address pins tied low): write, and read with bit 0.
  static constexpr std::uint8_t kOpcodeWrite = 0x40, kOpcodeRead = 0x41;

  const char* name() const override { return "expander"; }
  std::uint32_t transfer(std::uint32_t frame, int bits, Cycles at) override;
  void select_changed(bool selected, Cycles at) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  void wire_port_a(const PortWiring* wiring) { port_a_ = wiring; }

  // The register file as a test or a viewer sees it (GPIO reads the pins).
  std::uint8_t peek(std::uint8_t reg) const;
  // The levels on the pins of port A or B (0 or 1).
  std::uint8_t pins(int port) const;
  std::uint64_t transactions() const { return transactions_; }

 private:
  enum class Phase { kIdle, kOpcode, kAddress, kData, kIgnore };

  std::uint8_t exchange_byte(std::uint8_t in);
  std::uint8_t read_register(std::uint8_t reg) const;
  void write_register(std::uint8_t reg, std::uint8_t value);
  void advance_pointer();

  Diagnostics& diag_;
  const PortWiring* port_a_ = nullptr;
  std::array<std::uint8_t, kRegCount> regs_{};
  Phase phase_ = Phase::kIdle;
  bool reading_ = false;
  std::uint8_t pointer_ = 0;
  std::uint64_t transactions_ = 0;
};

}  // namespace sim
