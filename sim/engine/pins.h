// Pins as the devices on the board see them. A port model drives the levels;
// devices and recorders listen for changes. A pin that is an input (TRIS = 1)
// and driven by nothing reads the level its pull-up or the wiring gives.
#pragma once

#include <cstdint>

#include "sim/engine/time_model.h"

namespace sim {

enum class Port : std::uint8_t { A, B };

struct Pin {
  Port port;
  std::uint8_t bit;
  // One comparison of both fields, not two.
  constexpr std::uint16_t key() const { return static_cast<std::uint16_t>(static_cast<unsigned>(port) << 8 | bit); }
  friend bool operator==(Pin a, Pin b) { return a.key() == b.key(); }
};

constexpr Pin RA(int bit) { return Pin{Port::A, static_cast<std::uint8_t>(bit)}; }
constexpr Pin RB(int bit) { return Pin{Port::B, static_cast<std::uint8_t>(bit)}; }

// The board's wiring (schematic names).
namespace wiring {
constexpr Pin kStatus = RA(0);      // status pin
constexpr Pin kUartRx = RA(1);      // U2RX
constexpr Pin kSpi2In = RA(4);      // SDI2
constexpr Pin kTftDc = RB(0);       // panel D/C
constexpr Pin kTftCs = RB(1);       // panel chip select
constexpr Pin kTftReset = RB(2);    // panel reset
constexpr Pin kDacCs = RB(4);       // DAC chip select
constexpr Pin kSpi2Out = RB(5);     // SDO2
constexpr Pin kExpanderCs = RB(9);  // port expander chip select
constexpr Pin kUartTx = RB(10);     // U2TX
constexpr Pin kSpi1Out = RB(11);    // SDO1
}  // namespace wiring

class PinListener {
 public:
  virtual ~PinListener() = default;
  virtual void pin_changed(Pin pin, bool level, Cycles at) = 0;
};

// Where a listener signs up for the changes of one pin (the port tells a
// listener only of the pins it signed up for, or of all of them).
class PinEvents {
 public:
  virtual ~PinEvents() = default;
  virtual void listen(PinListener* listener, Pin pin) = 0;
  virtual void unlisten(PinListener* listener) = 0;  // from every pin
};

// What a device may ask of the pins: the level now.
class PinReader {
 public:
  virtual ~PinReader() = default;
  virtual bool level(Pin pin) const = 0;
};

}  // namespace sim
