// Guest mistakes seen by the models (an access to an unmapped address, a frame
// out of protocol, an unmodelled feature): each is counted by kind and logged
// with the simulated time, and the run carries on. The first few of each kind
// go to standard error; tests read the counts and the kept messages.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "sim/engine/time_model.h"

namespace sim {

class Clock;
class State;

class Diagnostics {
 public:
  explicit Diagnostics(const Clock& clock) : clock_(clock) {}

  // `kind` is a short stable tag such as "bus.unmapped" or "spi2.overrun".
  void report(const char* kind, const char* format, ...) __attribute__((cold, format(printf, 3, 4)));
  // The same under the kind "<source>.<what>" (e.g. "spi2" and "overrun"),
  // joined in a fixed buffer so that a model's hot paths build no strings.
  void report_for(const char* source, const char* what, const char* format, ...)
      __attribute__((cold, format(printf, 4, 5)));

  int count(const std::string& kind) const;
  const std::map<std::string, int>& counts() const { return counts_; }  // by kind
  int total() const { return total_; }
  const std::vector<std::string>& messages() const { return messages_; }
  void set_echo_limit(int per_kind) { echo_limit_ = per_kind; }
  // While held, a report is neither logged nor counted, only noticed: a
  // debugger's look at a register is no guest mistake, and one the models
  // would report has no value to show.
  // The counts by kind (which decide what is still echoed); the messages
  // kept are what the run showed.
  void carry(State& state);
  void hold(bool on) { held_ = on, held_reports_ = 0; }
  int held_reports() const { return held_reports_; }

 private:
  void log(const char* kind, const char* format, va_list args);

  const Clock& clock_;
  std::map<std::string, int> counts_;
  std::vector<std::string> messages_;
  int total_ = 0;
  int echo_limit_ = 3;
  bool held_ = false;
  int held_reports_ = 0;
  static constexpr size_t kKeptMessages = 1000;
};

}  // namespace sim
