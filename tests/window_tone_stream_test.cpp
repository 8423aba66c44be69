// The window's sound path: DAC levels on the simulated clock in, device
// samples out. A producer that runs in bursts or slightly off real time must
// not make the sound click; one that stops fades to silence and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/window/tone_stream.h"

namespace {

using sim::Cycles;
using sim::window::ToneStream;

constexpr int kDeviceRate = 48000;
constexpr double kTone = 1000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 2047.0 * 16;  // full DAC swing in 16-bit PCM
// The steepest step of the tone between two device samples, with room for
// the interpolation and the rate bend.
const double kMaxStep = 2 * kPi * kTone * kAmplitude / kDeviceRate * 1.2;

// A 1 kHz sine on the DAC, one word per Timer2 period, fed up to a time.
class DacSine {
 public:
  explicit DacSine(ToneStream& stream) : stream_(stream) {}
  void feed_until(Cycles end) {
    for (; next_ < end; next_ += ToneStream::kSamplePeriod) {
      double t = sim::cycles_to_seconds(next_);
      auto level = static_cast<std::uint16_t>(2048 + std::lround(2047 * std::sin(2 * kPi * kTone * t)));
      stream_.level_at(next_, level, true);
    }
    stream_.advance_to(end);
  }
  Cycles now() const { return next_; }

 private:
  ToneStream& stream_;
  Cycles next_ = 0;
};

struct Sound {
  std::vector<std::int16_t> samples;
  double max_step() const {
    double worst = 0;
    for (size_t i = 1; i < samples.size(); ++i) worst = std::max(worst, std::fabs(double(samples[i]) - samples[i - 1]));
    return worst;
  }
  // Longest run of samples within a few steps of zero.
  size_t longest_silence() const {
    size_t run = 0, longest = 0;
    for (std::int16_t s : samples) {
      run = std::abs(s) < 200 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }
};

// Runs `seconds` of wall time in 10 ms device pulls; `sim_seconds_at(wall)`
// says how far the simulation has got by then. The first half second is the
// start-up and is not kept.
template <typename Progress>
Sound play(double seconds, Progress sim_seconds_at, bool muted_halfway = false) {
  ToneStream stream(kDeviceRate);
  DacSine dac(stream);
  Sound sound;
  constexpr int kChunk = kDeviceRate / 100;
  std::vector<std::int16_t> chunk(kChunk);
  for (int step = 1; step <= static_cast<int>(seconds * 100); ++step) {
    double wall = step / 100.0;
    dac.feed_until(sim::seconds_to_cycles(std::max(0.0, sim_seconds_at(wall))));
    if (muted_halfway) stream.set_muted(wall >= seconds / 2);
    stream.pull(chunk.data(), kChunk);
    if (wall > 0.5) sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.end());
  }
  return sound;
}

TEST(WindowToneStream, SimulationOffRealTimeOrInBurstsPlaysWithoutClicksOrGaps) {
  struct Case {
    const char* name;
    double (*sim_at)(double wall);
  } cases[] = {
      {"in step", [](double w) { return w; }},
      {"0.3 % slow", [](double w) { return w * 0.997; }},
      {"0.3 % fast", [](double w) { return w * 1.003; }},
      // Slices of 20 ms, up to 30 ms late or early against the wall.
      {"bursts", [](double w) { return std::floor(w * 50) / 50 + 0.03 * std::sin(w * 7.3); }},
  };
  for (const Case& c : cases) {
    Sound sound = play(10.0, c.sim_at);
    EXPECT_LE(sound.max_step(), kMaxStep) << c.name;
    EXPECT_LT(sound.longest_silence(), 4u) << c.name;  // zero crossings only
  }
}

TEST(WindowToneStream, StallFadesToSilenceAndBackWithoutClicks) {
  // The simulation stops for 300 ms at 3 s (far behind), then goes on.
  Sound sound = play(6.0, [](double w) { return w < 3.0 ? w : w < 3.3 ? 3.0 : w - 0.3; });
  EXPECT_LE(sound.max_step(), kMaxStep);
  EXPECT_GT(sound.longest_silence(), static_cast<size_t>(0.2 * kDeviceRate));
  // And it plays again at the end.
  Sound tail{{sound.samples.end() - kDeviceRate, sound.samples.end()}};
  EXPECT_LT(tail.longest_silence(), 4u);
}

TEST(WindowToneStream, FarAheadSkipsToNewSamplesWithoutClicks) {
  // A fast run: the simulation is 2 s ahead after the first second.
  Sound sound = play(4.0, [](double w) { return w < 1.0 ? w * 3.0 : w + 2.0; });
  EXPECT_LE(sound.max_step(), kMaxStep);
  Sound tail{{sound.samples.end() - kDeviceRate, sound.samples.end()}};
  EXPECT_LT(tail.longest_silence(), 4u);
}

TEST(WindowToneStream, MuteFadesOut) {
  Sound sound = play(4.0, [](double w) { return w; }, true);
  EXPECT_LE(sound.max_step(), kMaxStep);
  Sound tail{{sound.samples.end() - kDeviceRate, sound.samples.end()}};
  EXPECT_EQ(tail.longest_silence(), tail.samples.size());
}

TEST(WindowToneStream, ToneIsPlayingOnlyWhileTheDacMoves) {
  ToneStream stream(kDeviceRate);
  EXPECT_FALSE(stream.tone_playing());
  DacSine dac(stream);
  dac.feed_until(sim::seconds_to_cycles(0.1));
  EXPECT_TRUE(stream.tone_playing());
  Cycles now = dac.now();
  stream.level_at(now, 2048, true);  // the DAC stops at mid-scale
  stream.advance_to(now + sim::seconds_to_cycles(0.1));
  EXPECT_FALSE(stream.tone_playing());
}

}  // namespace
