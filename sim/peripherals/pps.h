// Peripheral pin select: the input selectors (<function>R at offsets 0x04 ..
// 0xB8 from 0xBF80FA00) and the output function of each remappable pin (RPxnR
// at 0x100 + 4n for port A, 0x12C + 4n for port B). Only the low four bits of
// each register are implemented; none has CLR/SET/INV aliases.
//
// The UART and SPI models ask which pin feeds an input and which function a
// pin carries; the ports ask whether a pin is taken by a peripheral output.
//
// Deliberate inaccuracies:
// - A mapped output takes its pin whether or not its peripheral is switched on.
// - Output codes follow the pin groups of the MX2xx tables; a reserved code is
//   stored, reported, and leaves the pin a port pin. Input selectors are all
//   stored; the models ask only about U2RX, SDI2, U1RX and SS2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/engine/bus.h"
#include "sim/engine/pins.h"

namespace sim {

class State;

class PortModel;
class SystemRegs;

// Output functions by their name (the code in RPxnR depends on the pin's group).
enum class PpsOutput : std::uint8_t { kNone, kU1Tx, kU2Tx, kU1Rts, kU2Rts, kSdo1, kSdo2, kSs1, kSs2, kOther };
// The inputs the models ask about.
enum class PpsInput : std::uint8_t { kU2Rx, kSdi2, kU1Rx, kSs2 };

class Pps : public Device {
 public:
  explicit Pps(Diagnostics& diag) : diag_(diag) { reset(); }

  const char* name() const override { return "pps"; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // Ports to update when an output mapping changes; CFGCON.IOLOCK gate.
  void attach(PortModel* a, PortModel* b, const SystemRegs* system) {
    port_a_ = a, port_b_ = b, system_ = system;
    refresh_ports();
  }

  // The pin selected for an input, if the selector names one.
  std::optional<Pin> input_pin(PpsInput input) const;
  // The function code in a pin's RPxnR (0 when the pin has no output register).
  std::uint32_t output_code(Pin pin) const;
  // The function that code stands for in that pin's group.
  PpsOutput output_function(Pin pin) const;
  bool carries_output(Pin pin) const { return output_function(pin) != PpsOutput::kNone; }
  // The level a pin held by a peripheral output rests at (UART transmit idles
  // high, the rest low).
  bool output_idle_level(Pin pin) const;
  // The same for a whole port, as bit masks: pins held by peripheral outputs
  // and the levels they rest at.
  std::uint32_t output_pins(Port port) const { return held_[static_cast<int>(port)]; }
  std::uint32_t output_idle_levels(Port port) const { return idle_[static_cast<int>(port)]; }

 private:
  static constexpr std::uint32_t kInputEnd = 0xC0;
  static constexpr std::uint32_t kOutputBase = 0x100, kOutputEnd = 0x180;
  static constexpr std::uint32_t kSelectMask = 0xF;

  static bool input_exists(std::uint32_t offset);
  static std::optional<Pin> output_pin(std::uint32_t offset);
  static int output_index(Pin pin);
  void refresh_ports();

  Diagnostics& diag_;
  PortModel* port_a_ = nullptr;
  PortModel* port_b_ = nullptr;
  const SystemRegs* system_ = nullptr;
  std::array<std::uint32_t, kInputEnd / 4> inputs_{};
  std::array<std::uint32_t, (kOutputEnd - kOutputBase) / 4> outputs_{};
  std::uint32_t held_[2] = {}, idle_[2] = {};
};

}  // namespace sim
