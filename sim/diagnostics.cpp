/*
 * Formats each report with its simulated time, counts it by kind and in total, and bounds what is
 * kept and echoed.
 */
#include "sim/diagnostics.h"

#include <cstdio>

#include "sim/clock.h"

namespace sim {

void Diagnostics::report(const char* kind, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);

  char line[320];
  snprintf(line, sizeof line, "[%.6f s] %s: %s", cycles_to_seconds(clock_.now()), kind, text);
  int n = ++counts_[kind];
  ++total_;
  if (messages_.size() < kKeptMessages) messages_.emplace_back(line);
  // With a limit of 3, reports 1 to 3 are printed, the 4th prints only the closing note, later
  // ones nothing.
  if (n <= echo_limit_) fprintf(stderr, "sim: %s\n", line);
  if (n == echo_limit_ + 1) fprintf(stderr, "sim: (further %s reports are counted only)\n", kind);
}

int Diagnostics::count(const std::string& kind) const {
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace sim
