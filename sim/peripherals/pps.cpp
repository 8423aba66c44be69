/*
 * Keeps the selector codes in two arrays, inputs_ and outputs_, indexed by register offset, and
 * turns them into pins and functions through constant tables. Input selectors are decoded on
 * demand by input_pin(). Output codes are also folded into the per-port masks held_ and idle_ by
 * refresh_ports(), which has to run after a change to outputs_ so that the ports see the new
 * mapping. A register exists only if a table names its offset or pin.
 */
#include "sim/peripherals/pps.h"

#include "sim/engine/state.h"
#include "sim/peripherals/port.h"
#include "sim/peripherals/system_regs.h"

namespace sim {
namespace {

// Input selector registers that exist (offsets from 0xBF80FA00).
constexpr std::uint32_t kInputOffsets[] = {
    0x04, 0x08, 0x0C, 0x10,              // INT1R..INT4R
    0x18, 0x1C, 0x20, 0x24,              // T2CKR..T5CKR
    0x28, 0x2C, 0x30, 0x34, 0x38,        // IC1R..IC5R
    0x48, 0x4C,                          // OCFAR, OCFBR
    0x50, 0x54, 0x58, 0x5C,              // U1RXR, U1CTSR, U2RXR, U2CTSR
    0x84, 0x88, 0x90, 0x94,              // SDI1R, SS1R, SDI2R, SS2R
    0xB8,                                // REFCLKIR
};

// Input groups: selector value -> pin (value 1 of group 3 is RPB6, which this
// part does not have).
struct InputGroup {
  // Search key of input_pin(); has to match the number input_offset() returns for the same input.
  std::uint32_t offset;
  Pin pins[5];
  // Selector values from count up to 15 pick no pin.
  std::uint32_t count;
};
constexpr InputGroup kInputs[] = {
    {0x58, {RA(1), RB(5), RB(1), RB(11), RB(8)}, 5},   // U2RXR (group 2)
    {0x90, {RA(2), RB(6), RA(4), RB(13), RB(2)}, 5},   // SDI2R (group 3)
    {0x50, {RA(2), RB(6), RA(4), RB(13), RB(2)}, 5},   // U1RXR (group 3)
    {0x94, {RA(3), RB(14), RB(0), RB(10), RB(9)}, 5},  // SS2R (group 4)
};

// Output groups: code 0..7 -> function.
using OutputCodes = PpsOutput[8];
// Code 0 is N in all four groups, so a cleared register frees its pin. O still takes the pin,
// because carries_output() tests only against kNone.
constexpr PpsOutput N = PpsOutput::kNone, O = PpsOutput::kOther;
constexpr OutputCodes kGroup1 = {N, PpsOutput::kU1Tx, PpsOutput::kU2Rts, PpsOutput::kSs1, N, O, N, O};
constexpr OutputCodes kGroup2 = {N, N, N, PpsOutput::kSdo1, PpsOutput::kSdo2, O, N, O};
// Differs from kGroup2 only at code 6, which is a function here and reserved there.
constexpr OutputCodes kGroup3 = {N, N, N, PpsOutput::kSdo1, PpsOutput::kSdo2, O, O, O};
constexpr OutputCodes kGroup4 = {N, PpsOutput::kU1Rts, PpsOutput::kU2Tx, N, PpsOutput::kSs2, O, N, O};

struct OutputPin {
  Pin pin;
  const OutputCodes* codes;
};
constexpr OutputPin kOutputPins[] = {
    {RA(0), &kGroup1}, {RB(3), &kGroup1}, {RB(4), &kGroup1}, {RB(15), &kGroup1}, {RB(7), &kGroup1},
    {RA(1), &kGroup2}, {RB(5), &kGroup2}, {RB(1), &kGroup2}, {RB(11), &kGroup2}, {RB(8), &kGroup2},
    {RA(2), &kGroup3}, {RA(4), &kGroup3}, {RB(13), &kGroup3}, {RB(2), &kGroup3},
    {RA(3), &kGroup4}, {RB(14), &kGroup4}, {RB(0), &kGroup4}, {RB(10), &kGroup4}, {RB(9), &kGroup4},
};

// Null means the pin has no output register; output_pin() relies on it to reject offsets that fall
// between real registers.
const OutputCodes* codes_of(Pin pin) {
  for (const OutputPin& o : kOutputPins)
    if (o.pin == pin) return o.codes;
  return nullptr;
}

std::uint32_t input_offset(PpsInput input) {
  switch (input) {
    case PpsInput::kU2Rx: return 0x58;
    case PpsInput::kSdi2: return 0x90;
    case PpsInput::kU1Rx: return 0x50;
    case PpsInput::kSs2: return 0x94;
  }
  // For a value outside the enum: offset 0 is no input register and heads no group, so input_pin()
  // ends with no pin.
  return 0;
}

}  // namespace

void Pps::reset() {
  inputs_.fill(0);
  outputs_.fill(0);
  refresh_ports();
}

bool Pps::input_exists(std::uint32_t offset) {
  for (std::uint32_t o : kInputOffsets)
    if (o == offset) return true;
  return false;
}

// RPAnR at 0x100 + 4n, RPBnR at 0x12C + 4n.
std::optional<Pin> Pps::output_pin(std::uint32_t offset) {
  if (offset < kOutputBase || (offset & 3)) return std::nullopt;
  // 0x13C gives RB(4), as (0x13C - 0x12C) / 4 = 4. 0x114 gives RA(5), which is in no group and is
  // refused by the next check.
  Pin pin = offset < 0x12C ? RA(static_cast<int>((offset - 0x100) / 4)) : RB(static_cast<int>((offset - 0x12C) / 4));
  if (!codes_of(pin)) return std::nullopt;
  return pin;
}

// Inverse of output_pin(), as an index into outputs_: RB(4) has offset 0x13C and so index 0x3C / 4
// = 15.
int Pps::output_index(Pin pin) {
  std::uint32_t offset = pin.port == Port::A ? 0x100 + 4u * pin.bit : 0x12C + 4u * pin.bit;
  return static_cast<int>((offset - kOutputBase) / 4);
}

std::uint32_t Pps::read(std::uint32_t offset) {
  if (offset < kInputEnd && input_exists(offset)) return inputs_[offset / 4];  // <function>R
  if (output_pin(offset)) return outputs_[(offset - kOutputBase) / 4];           // RPxnR
  diag_.report("pps.bad_offset", "read of offset 0x%03X", offset);
  return 0;
}

void Pps::write(std::uint32_t offset, std::uint32_t value) {
  bool input = offset < kInputEnd && input_exists(offset);
  std::optional<Pin> pin = output_pin(offset);
  if (!input && !pin) {
    diag_.report("pps.bad_offset", "write of 0x%08X to offset 0x%03X", value, offset);
    return;
  }
  // Tested after the offset, so a bad offset is reported as such even while locked. With no
  // SystemRegs attached, writes pass.
  if (system_ && system_->io_locked()) {
    diag_.report("pps.locked", "write of 0x%08X to offset 0x%03X while CFGCON.IOLOCK is set; dropped", value,
                 offset);
    return;
  }
  if (input) {
    inputs_[offset / 4] = value & kSelectMask;
    return;
  }
  // Stored before the check below, since output_function() reads the code back from outputs_. For
  // RB(3) in group 1, code 6 is reported as reserved, while code 5 (kOther) is accepted.
  outputs_[(offset - kOutputBase) / 4] = value & kSelectMask;
  if ((value & kSelectMask) >= 8 || (output_function(*pin) == PpsOutput::kNone && (value & kSelectMask) != 0))
    diag_.report("pps.reserved", "RP%c%dR = %u is a reserved code; the pin stays a port pin",
                 pin->port == Port::A ? 'A' : 'B', pin->bit, value & kSelectMask);
  refresh_ports();
}

// With U2RXR = 3 the word at index 0x58 / 4 = 22 selects pins[3], RB(11). Since reset clears the
// selectors, an input starts on the first pin of its group, not on none.
std::optional<Pin> Pps::input_pin(PpsInput input) const {
  std::uint32_t offset = input_offset(input);
  std::uint32_t value = inputs_[offset / 4];
  for (const InputGroup& g : kInputs) {
    if (g.offset != offset) continue;
    if (value >= g.count) return std::nullopt;
    Pin pin = g.pins[value];
    if (pin == RB(6)) return std::nullopt;  // RPB6 is not bonded out here
    return pin;
  }
  return std::nullopt;
}

std::uint32_t Pps::output_code(Pin pin) const {
  if (!codes_of(pin)) return 0;
  return outputs_[static_cast<size_t>(output_index(pin))];
}

PpsOutput Pps::output_function(Pin pin) const {
  const OutputCodes* codes = codes_of(pin);
  if (!codes) return PpsOutput::kNone;
  std::uint32_t code = output_code(pin);
  return code < 8 ? (*codes)[code] : PpsOutput::kNone;
}

bool Pps::output_idle_level(Pin pin) const {
  PpsOutput f = output_function(pin);
  return f == PpsOutput::kU1Tx || f == PpsOutput::kU2Tx;  // a UART line idles at mark
}

// Rebuilds both masks from zero, so a pin whose code went back to 0 drops out. The ports are
// updated last, when the masks are complete. The constructor gets here through reset() before
// attach(), hence the null checks.
void Pps::refresh_ports() {
  for (int p = 0; p < 2; ++p) held_[p] = idle_[p] = 0;
  for (const OutputPin& o : kOutputPins) {
    if (!carries_output(o.pin)) continue;
    int p = static_cast<int>(o.pin.port);
    held_[p] |= 1u << o.pin.bit;
    if (output_idle_level(o.pin)) idle_[p] |= 1u << o.pin.bit;
  }
  if (port_a_) port_a_->update();
  if (port_b_) port_b_->update();
}

// The masks are derived from outputs_ but carried as well, since nothing here calls
// refresh_ports().
void Pps::carry(State& state) {
  state.fields(inputs_, outputs_, held_, idle_);
}

}  // namespace sim
