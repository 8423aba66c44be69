// The 12-bit dual DAC on SPI2 (MCP4822 kind), chip select RB4. Each command is
// one 16-bit word inside one low pulse of the chip select: bit 15 the channel
// (0 = A), bit 13 the gain (1 = x1), bit 12 active (0 = shut down), bits 11..0
// the level. Every well-formed word is kept with its time; words that break
// the protocol (a frame of another width, a second frame in one pulse) are
// reported and not taken, as the chip would ignore them, and so is an empty
// pulse.
//
// Deliberate inaccuracies: the output is not modelled as a voltage, LDAC is
// taken as tied low, and a sample's time is the end of its frame rather than
// the rising chip select that latches it (the firmware raises it at once).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/engine/diagnostics.h"
#include "sim/engine/spi_device.h"

namespace sim {

class State;

struct DacSample {
  Cycles at;
  std::uint16_t word;
  bool channel_b;  // bit 15
  bool gain_x1;    // bit 13
  bool active;     // bit 12
  std::uint16_t level;  // bits 11..0
};

class Dac : public SpiDevice {
 public:
  static constexpr std::size_t kDefaultKeep = std::size_t{1} << 20;  // about 10 s of tone, 16 MB

  explicit Dac(Diagnostics& diag) : diag_(diag) {}

  const char* name() const override { return "dac"; }
  std::uint32_t transfer(std::uint32_t frame, int bits, Cycles at) override;
  void select_changed(bool selected, Cycles at) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // Samples kept for tests (the first `keep` of the run; all are counted).
  const std::vector<DacSample>& samples() const { return samples_; }
  std::uint64_t sample_count() const { return count_; }
  // Channel A's word, which its output holds until the next (none yet: shut down).
  const DacSample& channel_a() const { return channel_a_; }
  void clear_samples() { samples_.clear(); }
  void set_keep_limit(std::size_t keep) { keep_ = keep; }
  // Called for every sample (the WAV recorder streams from here).
  void set_sample_sink(std::function<void(const DacSample&)> sink) { sink_ = std::move(sink); }

  static DacSample decode(std::uint16_t word, Cycles at);

 private:
  Diagnostics& diag_;
  std::vector<DacSample> samples_;
  std::function<void(const DacSample&)> sink_;
  std::size_t keep_ = kDefaultKeep;
  std::uint64_t count_ = 0;
  bool selected_ = false;
  int frames_in_pulse_ = 0;
  DacSample channel_a_{};
};

}  // namespace sim
