/*
 * Follows the two chip selects and counts overlaps and wrong frame lengths. Both callbacks read
 * the selects from the port model through driven_low, not from the level passed in, and overlap_
 * carries the last answer from one check to the next.
 */
#include "sim/spi2_checker.h"

#include "sim/engine/state.h"

namespace sim {

void Spi2Checker::reset() {
  overlap_ = false;
  collisions_ = bad_frames_ = 0;
}

bool Spi2Checker::driven_low(Pin pin) const {
  std::uint32_t bit = 1u << pin.bit;
  // A clear TRIS bit makes the pin an output; for RB9 the mask is 0x200.
  return !(port_b_.tris() & bit) && !port_b_.level(pin.bit);
}

// Reported once per overlap, at the moment it is first seen.
void Spi2Checker::check_overlap() {
  bool both = driven_low(wiring::kDacCs) && driven_low(wiring::kExpanderCs);
  if (both && !overlap_) {
    ++collisions_;
    diag_.report("spi2.collision", "both chip selects low: DAC (RB4) and expander (RB9)");
  }
  // Falls back to false once either select is released, so the next overlap counts again, while
  // further checks within one overlap add nothing.
  overlap_ = both;
}

void Spi2Checker::pin_changed(Pin pin, bool, Cycles) {
  if (pin == wiring::kDacCs || pin == wiring::kExpanderCs) check_overlap();
}

void Spi2Checker::frame_done(const SpiFrame& frame) {
  check_overlap();
  // The two length checks are independent: with both selects low, an 8-bit frame suits the
  // expander and still counts as a bad DAC frame.
  if (driven_low(wiring::kDacCs) && frame.bits != kDacFrameBits) {
    ++bad_frames_;
    diag_.report("spi2.dac_frame", "DAC word of %d bits (0x%x), not 16", frame.bits, frame.value);
  }
  if (driven_low(wiring::kExpanderCs) && frame.bits != kExpanderFrameBits) {
    ++bad_frames_;
    diag_.report("spi2.expander_frame", "expander byte of %d bits (0x%x), not 8", frame.bits, frame.value);
  }
}

void Spi2Checker::carry(State& state) {
  state.fields(overlap_, collisions_, bad_frames_);
}

}  // namespace sim
