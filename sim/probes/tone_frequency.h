// The frequency of the DAC's tone over a stretch of its samples, for the
// scenarios' expect-tone.
#pragma once

#include <vector>

#include "sim/devices/dac.h"

namespace sim {

// In Hz: the rising crossings of the middle of the samples' swing (with
// hysteresis of a quarter of it, each crossing placed between its two
// samples), counted over the time from the first to the last; 0 when the
// level barely moves or fewer than two crossings are seen.
double tone_frequency(const std::vector<DacSample>& samples);

}  // namespace sim
