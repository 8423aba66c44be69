// An external device on an SPI channel. The channel model delivers each frame
// when its last bit is out, to the device whose chip select is low at that
// moment; the device answers with the frame it shifted back at the same time.
// Chip-select edges reach the device too, so it can frame its transactions.
#pragma once

#include <cstdint>

#include "sim/engine/pins.h"
#include "sim/engine/time_model.h"

namespace sim {

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  virtual const char* name() const = 0;
  // `bits` is 8, 16 or 32; `frame` holds them in its low bits, first bit out
  // most significant. Returns the bits shifted in (MISO) for the same frame.
  virtual std::uint32_t transfer(std::uint32_t frame, int bits, Cycles at) = 0;
  virtual void select_changed(bool selected, Cycles at) {
    (void)selected;
    (void)at;
  }
};

}  // namespace sim
