// The DAC's channel A on the computer's sound device: the simulation thread
// puts the level on the Timer2 sample grid (one sample per 401 cycles, the
// level held between DAC words, as the WAV recorder does) into a ring; the
// audio thread takes it out resampled to the device's rate by linear
// interpolation. The two threads share only the ring's two indices.
//
// The ring is kept about kTargetLatency full. The simulation running slightly
// behind or ahead of real time moves the fill; the read rate is bent by at
// most kMaxRateBend to bring it back, so the sound never breaks. A ring that
// runs dry (the simulation far behind) fades out to silence and fades in again
// once it is full enough; one far too full (a run faster than real time)
// fades out, skips to the newest samples and fades in. Muting fades too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sim/engine/time_model.h"
#include "sim/probes/wav_writer.h"

namespace sim::window {

class ToneStream {
 public:
  static constexpr Cycles kSamplePeriod = WavWriter::kSamplePeriod;
  static constexpr double kSourceRate = static_cast<double>(kSysclkHz) / kSamplePeriod;
  static constexpr double kTargetLatency = 0.080;  // seconds of sound queued: absorbs 70 ms of jitter
  static constexpr double kLowWater = 0.010;       // below it: fade out, then wait
  static constexpr double kHighWater = 0.300;      // above it: fade out, skip, fade in
  static constexpr double kMaxRateBend = 0.005;    // read-rate correction, at most 0.5 %
  static constexpr double kFadeSeconds = 0.005;

  // A reader that takes exactly as much as the simulation made (the web
  // page, which reads by simulated time) asks for no bend: its pitch is then
  // the board's own.
  explicit ToneStream(int device_rate, double max_rate_bend = kMaxRateBend);

  // ---- Simulation thread ----
  // The DAC latched `level12` at `at` (times never go back); a shut-down
  // output is mid-scale silence.
  void level_at(Cycles at, std::uint16_t level12, bool active);
  // The grid filled up to `now` with the held level, so the sound goes on
  // between DAC words.
  void advance_to(Cycles now);
  // The board powered on again: its clock starts again at 0, and the grid
  // with it, from silence; the sound goes on without a break.
  void board_powered_on() {
    next_point_ = 0;
    held_ = 0;
  }
  // Whether the last 20 ms or so of the DAC's output moved (a tone plays).
  bool tone_playing() const { return playing_.load(std::memory_order_relaxed); }

  // ---- Audio thread ----
  // `frames` mono samples at the device's rate.
  void pull(std::int16_t* out, int frames);

  // Either thread.
  void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
  bool muted() const { return muted_.load(std::memory_order_relaxed); }
  int device_rate() const { return device_rate_; }

 private:
  static constexpr std::size_t kRingSize = std::size_t{1} << 16;  // 0.66 s at the source rate
  static constexpr int kActivityBlock = 2048;                      // samples per tone-playing verdict
  static constexpr int kActivitySwing = 256;                       // 16 DAC steps

  void push(std::int16_t sample);
  double next_sample();  // one device sample, before the envelope
  static double approach(double value, double goal, double step) {
    return value < goal ? (value + step < goal ? value + step : goal) : (value - step > goal ? value - step : goal);
  }

  const int device_rate_;
  const double step_nominal_;  // source samples per device sample
  const double fade_step_;     // envelope change per device sample
  const double max_rate_bend_;
  const std::size_t target_, low_, high_;  // ring fills in source samples

  std::array<std::int16_t, kRingSize> ring_{};
  std::atomic<std::size_t> written_{0}, read_{0};  // running counts; index = count % kRingSize
  std::atomic<bool> muted_{false}, playing_{false};

  // Simulation side.
  Cycles next_point_ = 0;
  std::int16_t held_ = 0;
  int block_fill_ = 0;
  std::int16_t block_min_ = 0, block_max_ = 0;

  // Audio side.
  enum class State { kWaiting, kPlaying, kLeaving };
  State state_ = State::kWaiting;
  double frac_ = 0;       // position between ring_[read] and ring_[read + 1]
  double last_ = 0;       // the last interpolated value, held while fading on an empty ring
  double envelope_ = 0;   // fade in and out
  double mute_gain_ = 1;  // fades with --mute and the mute key
};

}  // namespace sim::window
