#include "sim/engine/diagnostics.h"

#include <cstdio>

#include <unistd.h>

#include "sim/engine/clock.h"
#include "sim/engine/state.h"

namespace sim {
namespace {

// A terminal on standard error may be in raw mode (the runner's console), where
// a bare LF does not return the cursor; CR LF reads the same on any terminal.
const char* line_end() {
  static const char* const end = isatty(STDERR_FILENO) ? "\r\n" : "\n";
  return end;
}

}  // namespace

void Diagnostics::report(const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log(kind, format, args);
  va_end(args);
}

void Diagnostics::report_for(const char* source, const char* what, const char* format, ...) {
  char kind[64];
  snprintf(kind, sizeof kind, "%s.%s", source, what);
  va_list args;
  va_start(args, format);
  log(kind, format, args);
  va_end(args);
}

void Diagnostics::log(const char* kind, const char* format, va_list args) {
  if (held_) {
    ++held_reports_;
    return;
  }
  char text[256];
  vsnprintf(text, sizeof text, format, args);

  char line[320];
  snprintf(line, sizeof line, "[%.6f s] %s: %s", cycles_to_seconds(clock_.now()), kind, text);
  int n = ++counts_[kind];
  ++total_;
  if (messages_.size() < kKeptMessages) messages_.emplace_back(line);
  if (n <= echo_limit_) fprintf(stderr, "sim: %s%s", line, line_end());
  if (n == echo_limit_ + 1) fprintf(stderr, "sim: (further %s reports are counted only)%s", kind, line_end());
}

int Diagnostics::count(const std::string& kind) const {
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

void Diagnostics::carry(State& state) { state.fields(counts_, total_); }

}  // namespace sim
