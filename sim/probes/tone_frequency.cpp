#include "sim/probes/tone_frequency.h"

#include <algorithm>

namespace sim {
namespace {

// A swing smaller than this (in DAC steps) is no tone: a level held still.
constexpr int kMinSwing = 16;

}  // namespace

double tone_frequency(const std::vector<DacSample>& samples) {
  int lo = 4096, hi = -1;
  for (const DacSample& s : samples) lo = std::min<int>(lo, s.level), hi = std::max<int>(hi, s.level);
  if (hi - lo < kMinSwing) return 0;
  const double mid = (lo + hi) / 2.0, low = mid - (hi - lo) / 4.0;
  bool armed = false;
  int crossings = 0;
  double first = 0, last = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const DacSample& s = samples[i];
    if (s.level < low) armed = true;
    if (!armed || s.level < mid) continue;
    // Where the line between this sample and the one before meets the middle.
    const DacSample& p = samples[i - 1];
    const double part = s.level == p.level ? 0 : (mid - p.level) / (s.level - p.level);
    const double at = static_cast<double>(p.at) + std::clamp(part, 0.0, 1.0) * static_cast<double>(s.at - p.at);
    if (crossings++ == 0) first = at;
    last = at;
    armed = false;
  }
  if (crossings < 2 || last <= first) return 0;
  return (crossings - 1) / cycles_to_seconds(static_cast<Cycles>(last - first));
}

}  // namespace sim
