#include "sim/runner/scenario_writer.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>

#include "sim/runner/console_watch.h"

namespace sim::runner {
namespace {

// Bytes typed with pauses shorter than this, up to a line end, are one step.
constexpr Cycles kTypingPause = seconds_to_cycles(1.0);
// A step's hold is at least this (a duration of 0 is none).
constexpr Cycles kShortestHold = seconds_to_cycles(0.000001);
// A pause shorter than this is no delay step of its own.
constexpr Cycles kShortestDelay = seconds_to_cycles(0.0005);

std::string milliseconds(Cycles cycles) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3fms", cycles_to_seconds(cycles) * 1000.0);
  return text;
}

class Steps {
 public:
  explicit Steps(YAML::Emitter& out) : out_(out) {}

  // Lets the time pass up to `at` (the steps so far may have taken longer).
  void reach(Cycles at) {
    if (at > now_ + kShortestDelay) step("delay", milliseconds(at - now_));
    if (at > now_) now_ = at;
  }
  void type(const std::string& bytes) { step("write-serial", shown_text(bytes), YAML::SingleQuoted); }
  void press(const KeyChord& chord, Cycles hold) {
    hold = std::max(hold, kShortestHold);
    out_ << YAML::BeginMap << YAML::Key << "press-key" << YAML::Value << YAML::Flow << YAML::BeginMap
         << YAML::Key << "key" << YAML::Value << chord_name(chord) << YAML::Key << "hold" << YAML::Value
         << milliseconds(hold) << YAML::EndMap << YAML::EndMap;
    now_ += hold;
  }
  void wait_for(const std::string& text) { step("wait-serial", text, YAML::DoubleQuoted); }

 private:
  void step(const char* name, const std::string& value, YAML::EMITTER_MANIP quoting = YAML::Auto) {
    out_ << YAML::BeginMap << YAML::Key << name << YAML::Value << quoting << value << YAML::EndMap;
  }

  YAML::Emitter& out_;
  Cycles now_ = 0;
};

// The time the chord at inputs[down] goes up again (or the session's end).
Cycles release_of(const std::vector<TimedInput>& inputs, std::size_t down, Cycles end) {
  for (std::size_t i = down + 1; i < inputs.size(); ++i)
    if (inputs[i].kind == InputKind::kKeyUp && inputs[i].value == inputs[down].value) return inputs[i].at;
  return end;
}

}  // namespace

std::string scenario_of_session(const std::string& program, const std::vector<TimedInput>& inputs, Cycles origin,
                                const std::string& last_lines) {
  std::vector<TimedInput> since;  // since the last power-on, in its time
  for (const TimedInput& input : inputs) {
    if (input.kind == InputKind::kReset) since.clear();
    else if (input.at >= origin) since.push_back({input.at - origin, input.kind, input.value});
  }
  Cycles end = since.empty() ? 0 : since.back().at;

  YAML::Emitter out;
  out << YAML::BeginMap << YAML::Key << "name" << YAML::Value << "a session of " + program + ", recorded";
  out << YAML::Key << "version" << YAML::Value << 1 << YAML::Key << "steps" << YAML::Value << YAML::BeginSeq;
  Steps steps(out);
  for (std::size_t i = 0; i < since.size();) {
    const TimedInput& input = since[i];
    if (input.kind == InputKind::kConsoleByte) {
      std::string bytes;
      Cycles last = input.at;
      while (i < since.size() && since[i].kind == InputKind::kConsoleByte && since[i].at - last < kTypingPause) {
        bytes += static_cast<char>(since[i].value);
        last = since[i++].at;
        if (bytes.back() == '\r') break;
      }
      steps.reach(input.at);
      steps.type(bytes);
      continue;
    }
    KeyChord chord = chord_of_value(input.value);
    if (input.kind == InputKind::kKeyDown && chord.keys != 0) {  // shift alone is no key a step can press
      steps.reach(input.at);
      steps.press(chord, release_of(since, i, end) - input.at);
    }
    ++i;
  }
  if (!last_lines.empty()) steps.wait_for(last_lines);
  out << YAML::EndSeq << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

}  // namespace sim::runner
