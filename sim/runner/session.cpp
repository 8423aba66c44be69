#include "sim/runner/session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "sim/native/stdout_uart.h"
#include "sim/runner/keys.h"
#include "sim/timeline/host_symbols.h"
#include "sim/window/board_window.h"

namespace sim::runner {

volatile std::sig_atomic_t g_signal = 0;

namespace {

constexpr Cycles kHousekeepingPeriod = seconds_to_cycles(0.001);
// A terminal is read at most once per wall millisecond in fast mode, so that
// a run far ahead of real time does not spend itself on empty reads.
constexpr auto kFastPollInterval = std::chrono::milliseconds(1);
// Real time that has fallen this far behind (a slow host, a menu) is not made
// up in a burst: pacing starts afresh from the present.
constexpr auto kMaxPacingLag = std::chrono::milliseconds(100);
// Input read as the run goes (a terminal, a real-time pipe, the pty) is taken
// only while less than this waits to be typed: a faster writer is held back
// by its pipe or pty, not buffered here.
constexpr std::size_t kInputBacklog = 4096;
// Ctrl-C twice within this much wall time shows the way out.
constexpr char kInterruptKey = 0x03;
constexpr auto kInterruptPair = std::chrono::seconds(1);
// A text that ends a run is followed to the end of its line: a line feed, or
// this long without console output (a prompt waits for input), or at the
// latest this long after the text.
constexpr Cycles kLineQuiet = seconds_to_cycles(0.02);
constexpr Cycles kLineLongest = seconds_to_cycles(1.0);

// What a reset hands to the runner's next process: the board time at the
// reset, and whether an output had failed already.
constexpr const char* kResetAtVariable = "BOARD_RUNNER_RESET_AT";
constexpr const char* kOutputFailedVariable = "BOARD_RUNNER_OUTPUT_FAILED";
// And where the timeline's file ends: "END_OF_EVENTS EVENTS DROPPED".
constexpr const char* kTimelineVariable = "BOARD_RUNNER_TIMELINE";

// The timeline's file as a reset left it, taken from the environment.
std::optional<timeline::TraceWriter::Handover> timeline_handover() {
  const char* text = getenv(kTimelineVariable);
  timeline::TraceWriter::Handover h;
  bool given = text && std::sscanf(text, "%" SCNu64 " %" SCNu64 " %" SCNu64, &h.end_of_events, &h.events,
                                   &h.dropped) == 3;
  unsetenv(kTimelineVariable);
  if (!given) return std::nullopt;
  return h;
}

// The items still to come after a reset at `origin`, by time from the reset.
template <typename Item>
std::vector<Item> since_reset(const std::vector<Item>& all, Cycles origin) {
  std::vector<Item> items;
  for (const Item& item : all) {
    if (item.at < origin) continue;
    items.push_back(item);
    items.back().at -= origin;
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
  return items;
}

// Simulated seconds as a person reads them: "1.234 s".
std::string seconds_text(Cycles cycles) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", cycles_to_seconds(cycles));
  return text;
}

}  // namespace

Session::Session(const ProgramTraits& program, Options options)
    : program_(program),
      options_(std::move(options)),
      last_program_(program_.download),
      menu_(program_, console_, hooks_, board_.terminal, last_program_),
      budgets_(program.takes_image),
      housekeeping_(board_.clock, "runner.housekeeping", on_housekeeping, this),
      run_end_(board_.clock, "runner.run_end", on_run_end, this),
      sends_(board_.clock, "runner.send", on_sends, this),
      keys_(board_.clock, "runner.keys", on_keys, this),
      timeout_(board_.clock, "runner.timeout", on_timeout, this),
      line_end_(board_.clock, "runner.line_end", on_line_end, this),
      replay_due_(board_.clock, "runner.replay", on_replay_due, this) {}

bool Session::start(std::string* error) {
  board_.set_poll_skip(!options_.spin_waits);
  attach_devices(program_, board_, hooks_);
  take_over_recordings();
  hooks_.reset = [this, restart = std::move(hooks_.reset)] {
    log_reset();
    Cycles reset_at = close_recordings_for_reset();
    if (resets_in_process_) {
      reset_at_ = reset_at;
      throw PowerOnReset{};
    }
    hand_over_recordings(reset_at);
    restart();
    // Still here: the restart failed, and this process goes on recording.
    unsetenv(kResetAtVariable);
    unsetenv(kTimelineVariable);
    std::string error;
    if (!reopen_recordings(&error)) console_.note(std::string(program_.name) + ": " + error + "\n");
    route_dac_samples();
  };
  hooks_.open_window = [this] { open_window_from_menu(); };
  // A scenario plays from power-on; a reset from the menu ends its part.
  if (options_.scenario && origin_ == 0) {
    player_ = std::make_unique<ScenarioPlayer>(*options_.scenario, board_, hooks_, watch_, budgets_);
    if (!(*error = player_->unsupported()).empty()) return false;
    // The host build's routines; the image's come through its profile.
    if (player_->has_budgets()) board_.set_routine_listener(&budgets_);
    player_->set_step_tap([this](const std::string& step) {
      if (timeline_) timeline_->note("scenario step", board_.clock.now(), step);
    });
  }
  if (!open_outputs(error)) return false;
  if (!start_recording_and_replay(error)) return false;
  if (options_.window && !open_window(error)) return false;

  // A replay reads nothing from stdin: at a terminal, Ctrl-C ends it.
  bool terminal = isatty(STDIN_FILENO) == 1;
  if (terminal && !after_reset_ && !replaying_recording()) console_.note(EscapeMenu::how_to_leave(program_) + "\n");
  if (!replaying_recording()) {
    console_.open();
    console_.show_title(std::string(program_.name) + ": Ctrl-] then q quits, Ctrl-] alone opens the menu");
  }
  console_.set_interrupt_handler([this] {
    if (g_signal) stop(128 + g_signal);
  });
  bool watched = terminal || options_.pty || options_.window;
  pacing_ = options_.pacing.value_or(watched ? Pacing::kRealTime : Pacing::kFast);
  poll_stdin_ = !replaying_recording() && (console_.is_terminal() || pacing_ == Pacing::kRealTime);
  if (options_.pty && !attach_pty(pty_, console_, error)) return console_.restore(), false;
  board_.terminal.set_output_sink([this](std::uint8_t byte, Cycles) {
    if (board_.replaying()) return;  // shown when it was first run
    if (options_.pty) pty_.write_output(static_cast<char>(byte));
    else HostConsole::write_output(static_cast<char>(byte));
    console_output(byte);
  });
  schedule_input();
  if (after_reset_ && !replaying_recording()) menu_.retype_after_reset();  // a replay's bytes are the recording's
  schedule_run();
  start_scenario();
  rebase_pacing();
  if (!bind_stdout_to_uart()) {
    console_.restore();
    *error = "cannot bind the firmware's standard output to UART2";
    return false;
  }
  return true;
}

// The runner's own events, at their times from the last power-on.
void Session::schedule_run() {
  housekeeping_.schedule_at(0);
  if (options_.run_for) run_end_.schedule_at(*options_.run_for > origin_ ? *options_.run_for - origin_ : 0);
  if (options_.timeout) timeout_.schedule_at(*options_.timeout > origin_ ? *options_.timeout - origin_ : 0);
}

// What a new process did after the reset, on the board put back at power-on
// in this one: the recordings go on, the inputs still to come are given at
// their times from the reset, what the run waited for is waited for anew.
void Session::powered_on() {
  origin_ = reset_at_;
  after_reset_ = true;
  expect_seen_ = scenario_passed_ = false;
  line_end_stop_.reset();
  console_bytes_ = 0;
  watch_.forget_output();
  last_note_.clear();
  player_.reset();  // a scenario plays from power-on; a reset ends its part
  for (Event* e : {&housekeeping_, &run_end_, &sends_, &keys_, &timeout_, &line_end_, &replay_due_}) e->cancel();
  std::string error;
  if (!reopen_recordings(&error)) stop_with_note(kOutputFailedStatus, std::string(program_.name) + ": " + error);
  route_dac_samples();
  if (window_) window_->board_powered_on();
  if (logging_inputs_) {
    logging_inputs_ = false;  // counted from this power-on's origin
    start_logging_inputs();
  }
  if (replaying_recording()) schedule_replay();
  schedule_input();
  if (!replaying_recording()) menu_.retype_after_reset();
  schedule_run();
  rebase_pacing();
}

bool Session::open_outputs(std::string* error) {
  board_.dac.set_keep_limit(0);  // the run streams its samples; tests keep them
  if (!options_.trace_vcd.empty()) board_.pins.add_listener(&vcd_gate_);
  if (!open_recordings(error)) return start_status_ = kOutputFailedStatus, false;
  route_dac_samples();
  if (!options_.screenshot_png.empty() && !hooks_.screenshot) {
    *error = "--screenshot: the panel is not connected in this build";
    return false;
  }
  if (!options_.keys.empty() && !hooks_.press_keys) {
    *error = "--keys: the keypad is not connected in this build";
    return false;
  }
  return true;
}

// A fresh run creates the files; after a reset they go on where they ended.
bool Session::open_recordings(std::string* error) {
  bool go_on = origin_ > 0;
  Cycles now = board_.clock.now();
  if (!options_.wav.empty()) {
    bool opened = go_on ? wav_.open_to_continue(options_.wav, origin_, error) : wav_.open(options_.wav, error);
    if (!opened) return *error = "--wav: " + *error, false;
  }
  if (!options_.trace_vcd.empty()) {
    bool opened = go_on ? vcd_.open_to_continue(options_.trace_vcd, traced_pins(), board_.pins, origin_, now, error)
                        : vcd_.open(options_.trace_vcd, traced_pins(), board_.pins, now, error);
    if (!opened) return *error = "--trace: " + *error, false;
  }
  if (!options_.serial_log.empty() && !watch_.open_log(options_.serial_log, go_on, error))
    return *error = "--serial-log-file: " + *error, false;
  if (!options_.timeline.empty() && !open_timeline(error)) return *error = "--timeline: " + *error, false;
  return true;
}

// After a reset, on the board after it: the outputs and the recording go on
// where they ended.
bool Session::reopen_recordings(std::string* error) {
  return open_recordings(error) && (options_.record.empty() || open_recording(true, error));
}

// The host build's functions are named from its own symbols; the image
// runner names the image's (sim/board_program/main.cpp).
bool Session::open_timeline(std::string* error) {
  auto symbols = std::make_shared<timeline::HostSymbols>();
  timeline_ = std::make_unique<timeline::Timeline>(
      board_, timeline::Timeline::Settings{options_.timeline, options_.timeline_limit, options_.timeline_dac},
      [symbols](std::uint64_t code) { return symbols->name_of(static_cast<std::uintptr_t>(code)); });
  Cycles now = board_.clock.now();
  if (timeline_handover_) {
    if (!timeline_->open_to_continue(*timeline_handover_, origin_, error)) return false;
    timeline_->note("reset: power-on again", now);
  } else {
    if (!timeline_->open(error)) return false;
    timeline_->note("start: power-on", now);
  }
  return true;
}

void Session::resume_from(Cycles at, std::uint64_t inputs) {
  console_bytes_ = board_.terminal.bytes_shown();
  auto first_at = [at](const auto& items) {
    std::size_t n = 0;
    while (n < items.size() && items[n].at < at) ++n;
    return n;
  };
  next_send_ = first_at(send_items_);
  if (next_send_ < send_items_.size()) sends_.schedule_at(send_items_[next_send_].at);
  else sends_.cancel();
  next_key_ = first_at(key_items_);
  if (next_key_ < key_items_.size()) keys_.schedule_at(key_items_[next_key_].at);
  else keys_.cancel();
  if (replaying_recording()) {
    input_log_.replay(options_.replay->inputs, std::min<std::size_t>(inputs, options_.replay->inputs.size()));
    schedule_replay();
  }
  if (wav_.is_open()) wav_.start_at(at, board_.dac.channel_a().level, board_.dac.channel_a().active);
  if (vcd_.is_open()) {
    vcd_.close(at);
    std::string error;
    if (!vcd_.open(options_.trace_vcd, traced_pins(), board_.pins, at, &error)) output_failed("--trace: " + error);
  }
  rebase_pacing();
}

void Session::output_failed(const std::string& line) {
  console_.note(std::string(program_.name) + ": " + line + "\n");
  other_failed_ = true;
}

Cycles Session::close_recordings_for_reset() {
  Cycles now = board_.clock.now();
  wav_.close(now);
  if (vcd_.is_open()) vcd_.close(now);
  watch_.close_log();
  if (timeline_ && timeline_->is_open()) {
    timeline_->close(now, "reset");
    timeline_handover_ = timeline_->handover();
  }
  report_output_failures();
  return origin_ + now;
}

void Session::hand_over_recordings(Cycles reset_at) {
  if (timeline_handover_) {
    const timeline::TraceWriter::Handover& h = *timeline_handover_;
    setenv(kTimelineVariable,
           (std::to_string(h.end_of_events) + " " + std::to_string(h.events) + " " + std::to_string(h.dropped)).c_str(),
           1);
  }
  setenv(kResetAtVariable, std::to_string(reset_at).c_str(), 1);
  if (outputs_failed()) setenv(kOutputFailedVariable, "1", 1);
  if (replaying_recording()) hand_over_replay_position();
  last_program_.hand_over();
}

void Session::take_over_recordings() {
  if (const char* at = getenv(kResetAtVariable)) origin_ = std::strtoull(at, nullptr, 10), after_reset_ = true;
  failed_before_reset_ = getenv(kOutputFailedVariable) != nullptr;  // and reported then
  timeline_handover_ = timeline_handover();
  unsetenv(kResetAtVariable);
  unsetenv(kOutputFailedVariable);
}

// A pipe or file in fast mode is typed from time 0 as one stream, read a chunk
// at a time just when the line needs its next byte (the simulation waits for
// the pipe then), so that a run does not depend on when the writer's bytes
// arrive and holds only one chunk. Otherwise stdin is read as the run goes
// (housekeeping). --send items and keys go at their times, behind whatever is
// still waiting.
void Session::schedule_input() {
  if (!poll_stdin_ && !options_.pty && !replaying_recording())
    board_.terminal.set_input_stream([this] { return console_.read_chunk(); });
  send_items_ = since_reset(options_.sends, origin_);
  next_send_ = next_key_ = 0;
  if (!send_items_.empty()) sends_.schedule_at(send_items_.front().at);
  key_items_ = since_reset(options_.keys, origin_);
  if (!key_items_.empty()) keys_.schedule_at(key_items_.front().at);
}

void Session::send_due_text() {
  Cycles now = board_.clock.now();
  while (next_send_ < send_items_.size() && send_items_[next_send_].at <= now) {
    if (timeline_) timeline_->note("--send", now, send_items_[next_send_].text);
    board_.terminal.queue_input(send_items_[next_send_++].text);
  }
  if (next_send_ < send_items_.size()) sends_.schedule_at(send_items_[next_send_].at);
}

void Session::press_due_keys() {
  Cycles now = board_.clock.now();
  while (next_key_ < key_items_.size() && key_items_[next_key_].at <= now) {
    if (timeline_) timeline_->note("--keys", now, chord_name(key_chord(key_items_[next_key_])));
    hooks_.press_keys(key_items_[next_key_++]);
  }
  if (next_key_ < key_items_.size()) keys_.schedule_at(key_items_[next_key_].at);
}

void Session::housekeeping() {
  if (g_signal) stop(128 + g_signal);
  bool room = board_.terminal.input_waiting() < kInputBacklog;
  if (poll_stdin_ && !console_.at_end() && room) {
    WallClock::time_point wall = WallClock::now();
    if (pacing_ == Pacing::kRealTime || wall - last_input_poll_ >= kFastPollInterval) {
      last_input_poll_ = wall;
      take_console_input(console_.read_available());
    }
  }
  if (options_.pty && room) {
    std::string typed = pty_.read_available();
    last_program_.typed(typed);
    board_.terminal.queue_input(typed);
  }
  report_output_failures();
  if (window_) serve_window();
  if (pacing_ == Pacing::kRealTime) pace();
  housekeeping_.schedule_in(kHousekeepingPeriod);
}

// At a terminal, Ctrl-] opens the menu; everything else is typed.
void Session::take_console_input(const std::string& bytes) {
  if (!console_.is_terminal()) {
    if (!options_.pty) board_.terminal.queue_input(bytes);
    return;
  }
  size_t escape = bytes.find(kEscapeKey);
  std::string typed = bytes.substr(0, escape);
  notice_interrupt_keys(typed);
  // With --pty the console is on the pty; here a terminal only opens the menu.
  if (!options_.pty) {
    last_program_.typed(typed);
    board_.terminal.queue_input(typed);
  }
  if (escape == std::string::npos) return;
  console_.unread(std::string_view(bytes).substr(escape + 1));  // keys typed with Ctrl-] answer the menu
  if (menu_.open() == EscapeMenu::Outcome::kQuit) stop(0);
  rebase_pacing();  // the menu's time is not the board's
  take_console_input(console_.take_unread());
}

// The firmware takes Ctrl-C as a byte and goes on; a person pressing it
// again is looking for the way out, which the firmware's screen may have
// wiped since the runner said it.
void Session::notice_interrupt_keys(const std::string& bytes) {
  for (char c : bytes) {
    if (c != kInterruptKey) continue;
    WallClock::time_point now = WallClock::now();
    if (last_interrupt_key_ && now - *last_interrupt_key_ < kInterruptPair) {
      console_.note("\n" + EscapeMenu::interrupt_hint(program_) + "\n");
      last_interrupt_key_.reset();
    } else {
      last_interrupt_key_ = now;
    }
  }
}

void Session::pace() {
  auto simulated = std::chrono::duration<double>(cycles_to_seconds(board_.clock.now() - sim_base_));
  auto target = wall_base_ + std::chrono::duration_cast<WallClock::duration>(simulated);
  WallClock::time_point wall = WallClock::now();
  if (wall < target) std::this_thread::sleep_until(target);
  else if (wall - target > kMaxPacingLag) rebase_pacing();
}

void Session::rebase_pacing() {
  wall_base_ = WallClock::now();
  sim_base_ = board_.clock.now();
}

void Session::console_output(std::uint8_t byte) {
  ++console_bytes_;
  watch_.take(byte);
  in_console_output_ = true;
  if (replaying_recording()) replay_console_byte();
  if (!options_.fail_text.empty() && watch_.ends_with(options_.fail_text)) {
    stop_at_line_end(1, std::string(program_.name) + ": --fail-text: '" + shown_text(options_.fail_text) +
                            "' seen at " + seconds_text(origin_ + board_.clock.now()));
  }
  if (!expect_seen_ && !options_.expect_text.empty() && watch_.ends_with(options_.expect_text)) {
    expect_seen_ = true;
    if (unmet_goal().empty() && !(options_.run_for && origin_ + board_.clock.now() < *options_.run_for))
      stop_at_line_end(0, "");
  }
  if (player_) player_->console_output();
  if (line_end_stop_) {
    if (byte == '\n') end_of_line_waited();
    line_end_.schedule_at(std::min(board_.clock.now() + kLineQuiet, line_end_stop_->latest));
  }
  in_console_output_ = false;
}

void Session::stop_at_line_end(int status, std::string note) {
  if (line_end_stop_ && line_end_stop_->status != 0) return;  // a failure seen first stays the verdict
  Cycles latest = line_end_stop_ ? line_end_stop_->latest : board_.clock.now() + kLineLongest;
  line_end_stop_ = LineEndStop{status, std::move(note), latest};
}

void Session::end_of_line_waited() {
  LineEndStop done = *line_end_stop_;
  if (done.note.empty()) stop(done.status);
  stop_with_note(done.status, done.note);
}

void Session::start_scenario() {
  if (!player_) return;
  player_->start(
      [this] {
        scenario_passed_ = true;
        // Said, so that a passing run is not silence a reader must take on trust.
        console_.note(std::string(program_.name) + ": scenario " + options_.scenario->path + " passed at " +
                      seconds_text(origin_ + board_.clock.now()) + " (" +
                      std::to_string(options_.scenario->steps.size()) + " steps)\n");
        goal_met();
      },
      [this](const std::string& line) { stop_with_note(1, line); });
}

void Session::goal_met() {
  if (!unmet_goal().empty()) return;
  if (options_.run_for && origin_ + board_.clock.now() < *options_.run_for) return;  // run_end_ ends it
  stop(0);
}

std::string Session::unmet_goal() const {
  if (!options_.expect_text.empty() && !expect_seen_)
    return "before '" + shown_text(options_.expect_text) + "' was seen (--expect-text)";
  if (player_ && !scenario_passed_) return "in the scenario's step " + player_->current_step();
  return {};
}

// --run-for ends a run that had nothing more to wait for with 0; one that
// still waited for a text or a step did not pass, and ends as a timeout.
void Session::end_of_run_for() {
  if (line_end_stop_) end_of_line_waited();
  std::string unmet = unmet_goal();
  if (unmet.empty()) stop(0);
  stop_with_note(options_.timeout_exit_code, std::string(program_.name) + ": --run-for: the run ended at " +
                                                 seconds_text(*options_.run_for) + " " + unmet);
}

void Session::time_out() {
  if (line_end_stop_) end_of_line_waited();
  std::string unmet = unmet_goal();
  stop_with_note(options_.timeout_exit_code, std::string(program_.name) + ": --timeout: " +
                                                 seconds_text(*options_.timeout) + " passed" +
                                                 (unmet.empty() ? "" : " " + unmet));
}

void Session::stop(int status) {
  log_end();
  stopping_ = true;
  std::exit(status);
}

void Session::stop_with_note(int status, const std::string& note) {
  last_note_ = note;
  console_.note(note + "\n");
  stop(status);
}

void Session::firmware_returned(int status) {
  console_.note(std::string(program_.name) + ": the firmware's main returned " + std::to_string(status) +
                uncarried(status) + "\n");
  stop(status);
}

// A process's exit status is 0..255; the kernel would keep only the low byte
// of any other (exit(256) would read as success), so such a status ends the
// process with status 1, and the note says so.
std::string Session::uncarried(int status) {
  if (status >= 0 && status <= 255) return {};
  return ", a status the process cannot carry: exit status " + std::to_string(kUncarriedStatus);
}

void Session::on_process_exit(int status) {
  if (!stopping_) {
    // On the board the UART goes on shifting out what it holds after exit().
    for (int frame = 0; frame <= Uart::kFifoDepth && (board_.uart2.shifting() || board_.uart2.tx_fifo_level() > 0);
         ++frame)
      board_.spend(board_.uart2.frame_cycles());
    if (in_window_call_)
      console_.note(std::string(program_.name) + ": the window lost its display (the connection to the X server or "
                    "Wayland compositor closed); the run ends with status " + std::to_string(status) + "\n");
    else
      console_.note(std::string(program_.name) + ": the firmware stopped with exit(" + std::to_string(status) + ")" +
                    uncarried(status) + "\n");
  }
  finish_outputs("end: exit status " + std::to_string(status));
  close_window();
  console_.restore();
  int carried = uncarried(status).empty() ? status : kUncarriedStatus;
  if (outputs_failed() && carried == 0) carried = kOutputFailedStatus;
  if (carried != status) {
    std::fflush(nullptr);
    std::_Exit(carried);
  }
}

void Session::on_fatal_error(const std::string& what) {
  last_note_ = std::string(program_.name) + ": fatal error: " + what;
  console_.note(last_note_ + "\n");
  finish_outputs("end: fatal error");
  console_.restore();
}

void Session::finish_outputs(const std::string& why) {
  if (finished_) return;
  finished_ = true;
  finish_input_log();
  Cycles now = board_.clock.now();
  wav_.close(now);
  if (vcd_.is_open()) vcd_.close(now);
  watch_.close_log();
  if (timeline_ && timeline_->is_open()) {
    if (!last_note_.empty()) timeline_->note("note", now, last_note_);
    timeline_->close(now, why);
  }
  if (!options_.screenshot_png.empty()) {
    std::string error;
    if (!hooks_.screenshot(options_.screenshot_png, &error)) {
      console_.note(std::string(program_.name) + ": --screenshot: " + error + "\n");
      screenshot_failed_ = true;
    }
  }
  report_output_failures();
}

void Session::report_output_failures() {
  auto report = [this](bool& reported, const char* option, const std::string& error) {
    if (reported || error.empty()) return;
    reported = true;
    console_.note(std::string(program_.name) + ": " + option + ": " + error + "\n");
  };
  report(wav_reported_, "--wav", wav_.error());
  report(vcd_reported_, "--trace", vcd_.error());
  report(stdout_reported_, "standard output", HostConsole::output_error());
  report(log_reported_, "--serial-log-file", watch_.log_error());
  report(recording_reported_, "--record", recording_.error());
  if (timeline_) report(timeline_reported_, "--timeline", timeline_->error());
}

}  // namespace sim::runner
