#include "sim/devices/expander.h"

#include "sim/engine/state.h"

namespace sim {
namespace {

constexpr std::uint8_t kOpcodeMask = 0xFE;  // 0100 A2 A1 A0, then R/W
constexpr std::uint8_t kOpcodeReadBit = Expander::kOpcodeRead ^ Expander::kOpcodeWrite;

// Bank 0's registers by address, as the datasheet names them.
constexpr const char* kRegisterNames[Expander::kRegCount] = {
    "IODIRA", "IODIRB", "IPOLA", "IPOLB", "GPINTENA", "GPINTENB", "DEFVALA", "DEFVALB", "INTCONA", "INTCONB",
    "IOCON",  "IOCON",  "GPPUA", "GPPUB", "INTFA",    "INTFB",    "INTCAPA", "INTCAPB", "GPIOA",   "GPIOB",
    "OLATA",  "OLATB"};

bool read_only(std::uint8_t reg) {
  return reg == Expander::INTFA || reg == Expander::INTFB || reg == Expander::INTCAPA ||
         reg == Expander::INTCAPB;
}

}  // namespace

const char* Expander::register_name(std::uint8_t reg) { return reg < kRegCount ? kRegisterNames[reg] : nullptr; }

void Expander::reset() {
  regs_.fill(0);
  regs_[IODIRA] = regs_[IODIRB] = 0xFF;  // all pins inputs at power-up
  phase_ = Phase::kIdle;
  reading_ = false;
  pointer_ = 0;
}

void Expander::select_changed(bool selected, Cycles) {
  if (selected) {
    phase_ = Phase::kOpcode;
  } else {
    if (phase_ != Phase::kOpcode && phase_ != Phase::kIdle) ++transactions_;
    phase_ = Phase::kIdle;
  }
}

// The expander is a byte-wide shift register: a wider frame is so many bytes
// in a row, most significant first.
std::uint32_t Expander::transfer(std::uint32_t frame, int bits, Cycles) {
  std::uint32_t answer = 0;
  for (int shift = bits - 8; shift >= 0; shift -= 8) {
    answer = (answer << 8) | exchange_byte(static_cast<std::uint8_t>(frame >> shift));
  }
  return answer;
}

// One byte of a transaction; returns what SO carries meanwhile. SO is
// high-impedance outside read data and reads as 0 then.
std::uint8_t Expander::exchange_byte(std::uint8_t in) {
  switch (phase_) {
    case Phase::kOpcode:
      if ((in & kOpcodeMask) != kOpcodeWrite) {
        diag_.report("expander.opcode", "opcode 0x%02x is not this device's (0x40/0x41)", in);
        phase_ = Phase::kIgnore;
        return 0;
      }
      reading_ = (in & kOpcodeReadBit) != 0;
      phase_ = Phase::kAddress;
      return 0;
    case Phase::kAddress:
      if (in >= kRegCount) diag_.report("expander.address", "register 0x%02x does not exist in bank 0", in);
      pointer_ = in;
      phase_ = Phase::kData;
      return 0;
    case Phase::kData: {
      std::uint8_t out = 0;
      if (reading_) {
        out = read_register(pointer_);
      } else {
        write_register(pointer_, in);
      }
      advance_pointer();
      return out;
    }
    case Phase::kIdle:
    case Phase::kIgnore:
      break;
  }
  return 0;
}

void Expander::advance_pointer() {
  if (regs_[IOCON] & kIoconSeqop) return;  // byte mode: the pointer stays
  pointer_ = static_cast<std::uint8_t>(pointer_ + 1 >= kRegCount ? 0 : pointer_ + 1);
}

std::uint8_t Expander::pins(int port) const {
  std::uint8_t dir = regs_[IODIRA + port], latch = regs_[OLATA + port], pullups = regs_[GPPUA + port];
  std::uint8_t driven = static_cast<std::uint8_t>(~dir);
  if (port == 0 && port_a_) return port_a_->levels(driven, latch, pullups);
  // Nothing wired: an input reads high, whether pulled up or floating.
  return static_cast<std::uint8_t>((latch & driven) | dir);
}

std::uint8_t Expander::read_register(std::uint8_t reg) const {
  if (reg >= kRegCount) return 0;
  switch (reg) {
    case GPIOA:
    case GPIOB: {
      int port = reg - GPIOA;
      // IPOL inverts what the input pins read.
      return static_cast<std::uint8_t>(pins(port) ^ (regs_[IPOLA + port] & regs_[IODIRA + port]));
    }
    case IOCON_ALT:
      return regs_[IOCON];
    default:
      return regs_[reg];
  }
}

void Expander::write_register(std::uint8_t reg, std::uint8_t value) {
  if (reg >= kRegCount || read_only(reg)) return;
  switch (reg) {
    case GPIOA:   // GPIO: a write goes to the output latch
    case GPIOB:
      regs_[OLATA + (reg - GPIOA)] = value;
      break;
    case IOCON:   // IOCON: one register at two addresses
    case IOCON_ALT:
      if (value & kIoconBank) diag_.report("expander.bank1", "IOCON.BANK = 1 is not modelled; bank 0 kept");
      regs_[IOCON] = value & kIoconWritable;
      break;
    default:
      regs_[reg] = value;
      break;
  }
}

std::uint8_t Expander::peek(std::uint8_t reg) const { return read_register(reg); }

void Expander::carry(State& state) {
  state.fields(regs_, phase_, reading_, pointer_, transactions_);
}

}  // namespace sim
