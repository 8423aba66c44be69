// A scenario: the steps of a run driven by what the board shows, read from a
// YAML file (yaml-cpp) and checked whole before anything runs. A mistake in
// the file is one message, "FILE:LINE:COLUMN: what is wrong".
//
//   name: the tone at 440 Hz
//   version: 1
//   steps:
//     - wait-serial: "cmd>"
//     - write-serial: "f 440\r"
//     - expect-tone: {frequency: 438.9, tolerance: 0.5, over: 1s}
//
// Durations carry a unit (300ms, 2s); each step starts when the one before
// it has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pins.h"
#include "sim/runner/options.h"

namespace sim::runner {

enum class StepKind : std::uint8_t {
  kDelay,
  kWaitSerial,
  kWriteSerial,
  kPressKey,
  kExpectPin,
  kWaitPin,
  kExpectTone,
  kTakeScreenshot,
  kExpectCycles,
  kExpectLatency,
  kExpectLoad,
};

// What an expect-latency step starts from, and what it waits for.
enum class LatencyFrom : std::uint8_t { kKeyPress, kConsoleLine, kPinChange };
enum class LatencyTo : std::uint8_t { kConsoleText, kPinChange, kPanelChange };

// A rectangle of the panel, in its pixels.
struct PanelRegion {
  int x = 0, y = 0, width = 0, height = 0;
};

// A picture as 8-bit RGB triples, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

struct Step {
  StepKind kind = StepKind::kDelay;
  int line = 0;          // in the file, for the message of a failing step
  Cycles duration = 0;   // delay; wait timeout; tone's `over`; key hold
  std::string text;      // wait-serial, write-serial (escapes decoded)
  KeyItem keys{};        // press-key
  Pin pin{};             // expect-pin, wait-pin
  std::string pin_name;  // as the file gives it
  bool level = false;
  double frequency = 0, tolerance = 0;  // expect-tone, Hz
  std::string save_to;                  // take-screenshot, as given (relative to the working directory)
  std::string compare_with;             // ... relative to the scenario's directory
  Picture reference;                    // the picture compare_with holds, read with the file
  int channel_tolerance = 0;            // per channel, 0 to 255
  int first_row = 0, last_row = -1;     // the panel rows compared, inclusive; -1: to the last

  // expect-cycles, expect-load: a function of the image, or a vector
  std::string function;  // "" for a vector
  int vector = -1;
  int function_column = 0;  // where the file names the function, for a message before the run
  bool window = false;      // `over` given: the calls within it (duration), else the run so far
  // Bounds not given are negative: cycles per call for expect-cycles, a
  // share of the cycles (0 to 1) for expect-load.
  double max = -1, mean = -1, min = -1;

  // expect-latency: from `keys` pressed, `text` typed or `pin` reaching
  // `level` (waited for up to `wait`), to the response, within `duration`.
  LatencyFrom from = LatencyFrom::kKeyPress;
  Cycles wait = 0;
  LatencyTo to = LatencyTo::kConsoleText;
  std::string to_text;
  Pin to_pin{};
  std::string to_pin_name;
  bool to_level = false;
  PanelRegion region;
};

// A budget step: one that measures where the cycles go.
inline bool measures_cycles(const Step& step) {
  return step.kind == StepKind::kExpectCycles || step.kind == StepKind::kExpectLoad;
}

struct Scenario {
  std::string path;  // as given on the command line
  std::string name;
  std::vector<Step> steps;
};

// A wait with no timeout of its own gives up after this much simulated time.
constexpr double kDefaultWaitSeconds = 30;

// The scenario in the file at `path`, or nullopt with the message in *error.
std::optional<Scenario> load_scenario(const std::string& path, std::string* error);
// The same from text already read (`path` names it in messages and is where
// compare-with pictures are looked for beside).
std::optional<Scenario> parse_scenario(const std::string& text, const std::string& path, std::string* error);

// A step's name as the file spells it ("wait-serial").
const char* step_name(StepKind kind);

// A PNG as 8-bit RGB; false with a message in *error.
bool read_picture(const std::string& path, Picture* picture, std::string* error);

}  // namespace sim::runner
