// The session's record and replay: the input log kept from the start
// (sim/runner/input_log.h), the recording file written as it grows, a
// recording's inputs given to the board at their cycles, its resets and its
// end carried out at theirs, and the session written as a scenario.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sim/runner/scenario_writer.h"
#include "sim/runner/session.h"

namespace sim::runner {
namespace {

// Where a replay goes on after a reset: the position past the reset.
constexpr const char* kReplayPositionVariable = "BOARD_RUNNER_REPLAY_POSITION";
// The most a recorded scenario's last wait-serial names of the output.
constexpr std::size_t kMostWaitedText = 1024;

std::string seconds_text(Cycles cycles) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", cycles_to_seconds(cycles));
  return text;
}

// An input as a person reads it in a message.
std::string input_text(const TimedInput& input) {
  std::string at = " at " + seconds_text(input.at) + " (cycle " + std::to_string(input.at) + ")";
  switch (input.kind) {
    case InputKind::kConsoleByte:
      return "console byte '" + shown_text(std::string(1, static_cast<char>(input.value))) + "'" + at;
    case InputKind::kKeyDown: return "press of " + chord_name(chord_of_value(input.value)) + at;
    case InputKind::kKeyUp: return "release of " + chord_name(chord_of_value(input.value)) + at;
    case InputKind::kReset: return "reset" + at;
    case InputKind::kEndAtEvent:
    case InputKind::kEndAtConsoleByte:
      return "end of the run" + at + " after " + std::to_string(input.value) + " console bytes";
  }
  return {};
}

}  // namespace

// Whoever asks for the log gets its inputs; a recording alone keeps only their count.
void Session::log_inputs() {
  input_log_.keep_inputs(true);
  start_logging_inputs();
}

void Session::start_logging_inputs() {
  if (logging_inputs_) return;
  logging_inputs_ = true;
  log_board_inputs(board_, input_log_, origin_,
                   [this](const TimedInput& taken, const TimedInput& expected) { replay_diverged(taken, expected); });
}

// Inputs a replay cannot take beside its recording's: they are in it already.
std::string Session::replay_conflict() const {
  const char* other = !options_.sends.empty()      ? "--send"
                      : !options_.keys.empty()     ? "--keys"
                      : options_.scenario          ? "--scenario"
                      : options_.pty               ? "--pty"
                      : !options_.record.empty()   ? "--record"
                      : options_.gdb_port != 0     ? "--gdb"
                                                   : nullptr;
  if (!other) return {};
  return std::string("--replay: cannot be given with ") + other + ": the recording holds the run's inputs";
}

bool Session::identify_program(RecordedProgram* identity, std::string* error) const {
  identity->name = program_.name;
  std::optional<std::string> hash = options_.image.empty() ? own_build_id() : file_sha256(options_.image, error);
  if (!hash && options_.image.empty()) hash = file_sha256("/proc/self/exe", error);  // linked without an ID
  if (!hash) return false;
  identity->hash = *hash;
  return true;
}

bool Session::start_recording_and_replay(std::string* error) {
  bool wanted = replaying_recording() || !options_.record.empty() || !options_.record_scenario.empty();
  if (!wanted) return true;
  if (!options_.record.empty() && options_.gdb_port != 0)
    return *error = "--record: cannot be given with --gdb: what the debugger changes is no input it can hold", false;
  if (!options_.record.empty() && !options_.from_snapshot.empty())
    return *error = "--record: cannot be given with --from-snapshot: a recording plays from power-on, and the "
                    "snapshot's place is in the log of the run it was taken of", false;
  if (replaying_recording()) {
    if (!(*error = replay_conflict()).empty()) return false;
    RecordedProgram program;
    if (!identify_program(&program, error)) return *error = "--replay: " + *error, false;
    std::string foreign = check_recorded_program(options_.replay->program, program);
    if (!foreign.empty()) return *error = "--replay: " + foreign, false;
    std::size_t position = 0;
    if (const char* at = getenv(kReplayPositionVariable)) position = std::strtoull(at, nullptr, 10);
    unsetenv(kReplayPositionVariable);
    input_log_.replay(options_.replay->inputs, std::min(position, options_.replay->inputs.size()));
  }
  input_log_.keep_inputs(replaying_recording() || !options_.record_scenario.empty());
  if (!options_.record.empty() && !open_recording(origin_ > 0, error)) return false;
  start_logging_inputs();
  if (replaying_recording()) schedule_replay();
  return true;
}

// A fresh run creates the file; after a reset it goes on where it ended.
bool Session::open_recording(bool go_on, std::string* error) {
  RecordedProgram program;
  if (!identify_program(&program, error)) return *error = "--record: " + *error, false;
  bool opened;
  if (go_on) {
    std::vector<TimedInput> before;
    opened = recording_.open_to_continue(options_.record, program, &before, error);
    if (opened) input_log_.go_on_from(std::move(before));
  } else {
    opened = recording_.open(options_.record, program, error);
  }
  if (!opened) return *error = "--record: " + *error, false;
  input_log_.set_listener([this](const TimedInput& input) { recording_.write(input); });
  return true;
}

// What comes before the next reset or end goes to the board now; that reset
// or end is carried out by replay_due_ at its cycle.
void Session::schedule_replay() {
  std::size_t stop_at = feed_board(board_, input_log_, origin_);
  if (stop_at < input_log_.size()) replay_due_.schedule_at(input_log_[stop_at].at - origin_);
}

// The recorded reset or end is due: the board took every input before it,
// and an end finds the console as the recorded run left it.
void Session::replay_due() {
  const TimedInput* next = input_log_.next();
  TimedInput here{board_time(), InputKind::kEndAtEvent, console_bytes_};
  if (next && next->at == here.at && next->kind == InputKind::kReset) return power_on_reset();
  if (next && *next == here) stop(0);
  replay_diverged(here, next ? *next : here);  // an end after a console byte should have come with the byte
}

// Just after a console byte: the end of a replay that ended there.
void Session::replay_console_byte() {
  const TimedInput* next = input_log_.next();
  if (next && next->kind == InputKind::kEndAtConsoleByte && next->at == board_time() && next->value == console_bytes_)
    stop(0);
}

void Session::log_reset() {
  if (logging_inputs_) input_log_.took({board_time(), InputKind::kReset, 0});
  recording_.close();
}

void Session::hand_over_replay_position() {
  setenv(kReplayPositionVariable, std::to_string(input_log_.position()).c_str(), 1);
}

// A replay that ends before its recording does (its own --run-for, a signal)
// has not gone another way: only a recording takes the end as an input.
void Session::log_end() {
  if (!logging_inputs_ || input_log_ended_ || replaying_recording()) return;
  input_log_ended_ = true;
  TimedInput end{board_time(), in_console_output_ ? InputKind::kEndAtConsoleByte : InputKind::kEndAtEvent,
                 console_bytes_};
  TimedInput expected{};
  if (!input_log_.took(end, &expected)) replay_diverged(end, expected);
}

void Session::replay_diverged(const TimedInput& taken, const TimedInput& expected) {
  input_log_ended_ = true;
  stop_with_note(1, std::string(program_.name) + ": --replay: the run went another way than the recorded one: " +
                        input_text(taken) + " where the recording has its " + input_text(expected));
}

void Session::finish_input_log() {
  if (!logging_inputs_) return;
  stop_logging_board_inputs(board_);
  recording_.close();
  if (options_.record_scenario.empty()) return;
  const std::vector<TimedInput>& all = input_log_.inputs();
  std::vector<TimedInput> taken(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(input_log_.position()));
  std::ofstream out(options_.record_scenario, std::ios::binary | std::ios::trunc);
  out << scenario_of_session(program_.name, taken, origin_, watch_.last_lines_shown_once(kMostWaitedText));
  out.close();
  if (!out) {
    scenario_write_failed_ = true;
    console_.note(std::string(program_.name) + ": --record-scenario: cannot write " + options_.record_scenario + "\n");
  }
}

}  // namespace sim::runner
