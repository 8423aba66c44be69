// The host runner's command line: what a run is asked to do, parsed and
// checked before the board is made. A bad option yields a message naming it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/probes/pin_recorder.h"
#include "sim/runner/program.h"
#include "sim/engine/time_model.h"

namespace sim::runner {

enum class Pacing { kFast, kRealTime };

struct Scenario;   // sim/runner/scenario.h
struct Recording;  // sim/runner/recording.h

// How a person at a terminal reaches the escape menu and leaves, as the
// runner says it before raw mode and --help says it at its end.
inline constexpr const char* kHowToLeave = "Ctrl-] opens the board's menu; Ctrl-] then q quits";

// Text typed on the console at a simulated time (--send=T:TEXT).
struct SendItem {
  Cycles at;
  std::string text;  // escapes already decoded
};

// One keypad action (--keys item T:KEY[:MS]): the keys held together.
struct KeyItem {
  Cycles at;
  std::vector<char> keys;  // '0'..'9', '*', '#'
  bool shift = false;
  Cycles hold;
};

// A snapshot of the image's board to write during the run (--snapshot-at=T:FILE).
struct SnapshotAt {
  Cycles at;
  std::string path;
};

// The timeline's events unless --timeline-limit says otherwise: enough for 60
// simulated seconds of basic_console playing f 440, on either target (21.5
// million on the host build, 21.2 on the image, 78 bytes each; the DAC's
// words counted per second), with a sixth to spare.
constexpr std::uint64_t kDefaultTimelineLimit = 25'000'000;

// The exit status of a run that ran out of time (--timeout) unless told otherwise.
constexpr int kDefaultTimeoutStatus = 42;

struct Options {
  std::optional<Pacing> pacing;      // unset: by whether stdin is a terminal
  std::optional<Cycles> run_for;     // unset: run until quit or firmware exit
  std::vector<SendItem> sends;       // in command-line order
  std::vector<KeyItem> keys;         // in script order
  std::string screenshot_png, wav, trace_vcd;
  std::vector<TracedPin> trace_pins;  // --trace-pins: the pins --trace records (empty: the default trace's)
  bool pty = false;                  // UART2 on a pseudo-terminal (sim/runner/pty.h)
  std::string image;                 // the chip image, for a runner that takes one
  bool isr_cycles = false;           // (with an image) each vector's cycles from entry to eret, at the end
  bool core_stats = false;           // (with an image) the instructions the core ran and their cycles, at the end
  int gdb_port = 0;                  // (with an image) --gdb: a GDB remote server on 127.0.0.1; 0 none
  std::string profile;               // (with an image) --profile: the run's cycles by function, callgrind format
  std::string coverage;              // (with an image) --coverage: the run's line coverage, an LCOV tracefile
  std::vector<SnapshotAt> snapshots_at;  // (with an image) --snapshot-at, by time
  std::string from_snapshot;         // (with an image) --from-snapshot: the run starts from it
  bool window = false;               // the board in a window (sim/window/board_window.h)
  int window_scale = 2;              // --scale: window pixels per panel pixel
  bool mute = false;                 // --mute: the window plays no sound
  bool spin_waits = false;           // --spin-waits: no busy-wait is passed over (Board::set_poll_skip)
  bool version = false;              // --version: print it, run nothing
  std::string expect_text, fail_text;  // --expect-text, --fail-text: empty when not given
  std::optional<Cycles> timeout;     // --timeout
  int timeout_exit_code = kDefaultTimeoutStatus;
  std::string serial_log;            // --serial-log-file
  std::shared_ptr<const Scenario> scenario;  // --scenario, read and checked whole
  std::string record;                // --record: the run's inputs
  std::string record_scenario;       // --record-scenario: the session as a scenario
  std::shared_ptr<const Recording> replay;  // --replay, read and checked whole
  std::string timeline;              // --timeline: the run as a Chrome trace (sim/timeline/timeline.h)
  std::uint64_t timeline_limit = kDefaultTimelineLimit;  // --timeline-limit: events at most
  bool timeline_dac = false;         // --timeline-dac: each DAC word, not a count per second
};

// Either the options or a message for standard error and exit status 2.
struct ParseResult {
  Options options;
  std::string error;   // empty when parsing succeeded
  bool help = false;   // --help or --version: the text is in `error`, exit status 0
};

ParseResult parse_options(const ProgramTraits& program, int argc, const char* const* argv);

// The escapes decode_escapes takes, for the message about a bad one.
inline constexpr const char* kEscapesTaken = "use \\r, \\n, \\t, \\\\ or \\xHH";
// "\r", "\n", "\t", "\\" and "\xHH" into bytes; nullopt for a malformed escape.
std::optional<std::string> decode_escapes(const std::string& text);
// "T:TEXT" with T in seconds; nullopt with `why` set when it does not parse.
std::optional<SendItem> parse_send(const std::string& item, std::string& why);
// One KEY of the keypad script ("7", "shift+5", "1+2") held for the default
// time from time 0; nullopt when it is no key.
std::optional<KeyItem> parse_key(const std::string& chord);
// "T:KEY[:MS],..." as in the keypad script; nullopt with `why` set.
std::optional<std::vector<KeyItem>> parse_keys(const std::string& script, std::string& why);
// "T:FILE" with T in seconds; nullopt with `why` set.
std::optional<SnapshotAt> parse_snapshot_at(const std::string& item, std::string& why);
// A non-negative, finite number of seconds.
std::optional<Cycles> parse_seconds(const std::string& text);

}  // namespace sim::runner
