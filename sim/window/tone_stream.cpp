/*
 * Carries the DAC level between two threads through a ring with one writer and one reader. On the
 * simulation side, level_at and advance_to fill grid points through push, which alone moves
 * written_. On the audio side, pull takes each frame from next_sample, which steps through
 * waiting, playing and leaving and alone moves read_. Neither side blocks on the other.
 */
#include "sim/window/tone_stream.h"

#include <algorithm>
#include <cmath>

namespace sim::window {
namespace {
std::size_t samples_in(double seconds) { return static_cast<std::size_t>(seconds * ToneStream::kSourceRate); }
}  // namespace

ToneStream::ToneStream(int device_rate, double max_rate_bend)
    : device_rate_(device_rate),
      step_nominal_(kSourceRate / device_rate),
      fade_step_(1.0 / (kFadeSeconds * device_rate)),
      max_rate_bend_(max_rate_bend),
      target_(samples_in(kTargetLatency)),
      low_(samples_in(kLowWater)),
      high_(samples_in(kHighWater)) {}

void ToneStream::level_at(Cycles at, std::uint16_t level12, bool active) {
  // Must run before held_ changes, so earlier points keep the old level: with a period of 401, a
  // change at 401 fills point 0 with the old level and leaves point 401 for the new one.
  advance_to(at);
  held_ = active ? WavWriter::to_pcm(level12) : 0;
}

void ToneStream::advance_to(Cycles now) {
  for (; next_point_ < now; next_point_ += kSamplePeriod) push(held_);
}

void ToneStream::push(std::int16_t sample) {
  std::size_t written = written_.load(std::memory_order_relaxed);
  // A full ring drops the sample: the reader skips ahead once it sees the fill.
  if (written - read_.load(std::memory_order_acquire) < kRingSize) {
    ring_[written % kRingSize] = sample;
    // Stored after the sample, so a reader that acquires this count also sees the data.
    written_.store(written + 1, std::memory_order_release);
  }
  if (block_fill_ == 0) block_min_ = block_max_ = sample;
  block_min_ = std::min(block_min_, sample), block_max_ = std::max(block_max_, sample);
  if (++block_fill_ == kActivityBlock) {
    playing_.store(block_max_ - block_min_ >= kActivitySwing, std::memory_order_relaxed);
    block_fill_ = 0;
  }
}

void ToneStream::pull(std::int16_t* out, int frames) {
  const double mute_goal = muted() ? 0.0 : 1.0;
  for (int i = 0; i < frames; ++i) {
    double value = next_sample() * envelope_ * mute_gain_;
    mute_gain_ = approach(mute_gain_, mute_goal, fade_step_);
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
  }
}

double ToneStream::next_sample() {
  std::size_t read = read_.load(std::memory_order_relaxed);
  std::size_t fill = written_.load(std::memory_order_acquire) - read;
  switch (state_) {
    case State::kWaiting:
      if (fill < target_) return 0.0;
      state_ = State::kPlaying, frac_ = 0;
      break;
    case State::kPlaying:
      if (fill < low_ || fill > high_) state_ = State::kLeaving;
      break;
    case State::kLeaving:
      // Keeps reading until the fade ends; approach lands exactly on 0, so this test does turn
      // false.
      if (envelope_ > 0) break;
      if (fill > high_) {  // far ahead: resume at the newest samples
        read_.store(read + fill - target_, std::memory_order_release);
        state_ = State::kPlaying;
        return 0.0;
      }
      state_ = State::kWaiting;
      return 0.0;
  }
  envelope_ = approach(envelope_, state_ == State::kPlaying ? 1.0 : 0.0, fade_step_);
  if (fill < 2) return last_;  // dry: the last value, fading
  double a = ring_[read % kRingSize], b = ring_[(read + 1) % kRingSize];
  last_ = a + (b - a) * frac_;
  // Bend the rate towards the target fill: a fuller ring is read faster.
  double error = std::clamp((static_cast<double>(fill) - target_) / target_, -1.0, 1.0);
  // At half the target fill the error is -0.5, so a 0.005 bend reads at 0.9975 of nominal speed.
  frac_ += step_nominal_ * (1.0 + max_rate_bend_ * error);
  auto whole = static_cast<std::size_t>(frac_);
  // Leaves at least one sample queued, so read_ never passes written_.
  whole = std::min(whole, fill - 1);
  frac_ -= static_cast<double>(whole);
  read_.store(read + whole, std::memory_order_release);
  return last_;
}

}  // namespace sim::window
