#include "sim/devices/dac.h"

#include "sim/engine/state.h"

namespace sim {
namespace {

constexpr int kWordBits = 16;
constexpr std::uint16_t kChannelB = 1u << 15;  // A/B: 1 = channel B
constexpr std::uint16_t kGainX1 = 1u << 13;    // GA: 1 = gain x1, 0 = x2
constexpr std::uint16_t kActive = 1u << 12;    // SHDN: 1 = output active
constexpr std::uint16_t kLevelMask = 0x0FFF;   // D11..D0

}  // namespace

// 0x3800 gives channel A, gain x1, active, level 0x800.
DacSample Dac::decode(std::uint16_t word, Cycles at) {
  return DacSample{at,
                   word,
                   (word & kChannelB) != 0,
                   (word & kGainX1) != 0,
                   (word & kActive) != 0,
                   static_cast<std::uint16_t>(word & kLevelMask)};
}

void Dac::reset() {
  samples_.clear();
  count_ = 0;
  selected_ = false;
  frames_in_pulse_ = 0;
  channel_a_ = {};
}

std::uint32_t Dac::transfer(std::uint32_t frame, int bits, Cycles at) {
  ++frames_in_pulse_;
  if (bits != kWordBits) {
    diag_.report("dac.frame_width", "%d-bit frame 0x%X; the DAC takes one 16-bit word per pulse", bits, frame);
  } else if (frames_in_pulse_ > 1) {
    diag_.report("dac.pulse", "second frame 0x%04X in one chip-select pulse; ignored", frame);
  } else {
    DacSample sample = decode(static_cast<std::uint16_t>(frame), at);
    ++count_;
    if (!sample.channel_b) channel_a_ = sample;
    if (samples_.size() < keep_) samples_.push_back(sample);
    if (sink_) sink_(sample);
  }
  return 0;  // the DAC has no data output
}

void Dac::select_changed(bool selected, Cycles) {
  // Repeated calls with the same level are not edges and leave the count alone.
  if (selected && !selected_) {
    frames_in_pulse_ = 0;
  } else if (!selected && selected_ && frames_in_pulse_ == 0) {
    diag_.report("dac.pulse", "chip-select pulse with no frame");
  }
  selected_ = selected;
}

// The last sample field by field: as its bytes it would carry the byte of
// padding after `active`, whatever the stack left there, and two snapshots
// of one run would differ.
void Dac::carry(State& state) {
  DacSample& a = channel_a_;
  state.fields(count_, selected_, frames_in_pulse_, a.at, a.word, a.channel_b, a.gain_x1, a.active, a.level);
}

}  // namespace sim
