// Watches the shared SPI2 bus for what would corrupt a transfer on the board:
// both chip selects low at once (DAC on RB4, expander on RB9), a frame to the
// DAC that is not one 16-bit word, a frame to the expander that is not one
// byte. Each is reported with the simulated time; a clean run reports nothing.
//
// A chip select counts as low only while the firmware drives it (RB4 or RB9 an
// output at 0). Before the firmware sets a select up, the pin floats, and the
// port model reads a float as 0: that is no selection by the firmware. The
// selects are looked at on every pin change and at every frame end, so an
// overlap that begins by a direction change alone is seen at the next of those.
#pragma once

#include <cstdint>

#include "sim/engine/diagnostics.h"
#include "sim/peripherals/port.h"
#include "sim/peripherals/spi.h"

namespace sim {

class State;

class Spi2Checker : public SpiMonitor {
 public:
  static constexpr int kDacFrameBits = 16;
  static constexpr int kExpanderFrameBits = 8;

  Spi2Checker(Diagnostics& diag, const PortModel& port_b) : diag_(diag), port_b_(port_b) {}

  void frame_done(const SpiFrame& frame) override;
  void pin_changed(Pin pin, bool level, Cycles at) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  int collisions() const { return collisions_; }
  int bad_frames() const { return bad_frames_; }
  int faults() const { return collisions_ + bad_frames_; }

 private:
  bool driven_low(Pin pin) const;
  void check_overlap();

  Diagnostics& diag_;
  const PortModel& port_b_;
  bool overlap_ = false;
  int collisions_ = 0, bad_frames_ = 0;
};

}  // namespace sim
