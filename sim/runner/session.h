// One run of a firmware program on the simulated board: the board, the console
// peer on UART2 bound to the process's standard input and output, the outputs
// asked for, the pacing, and the ways a run ends. The process owns exactly one
// session; it lives until the process ends, so that the exit handler can still
// write the outputs whatever path led to exit().
#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/dac.h"
#include "sim/probes/pin_recorder.h"
#include "sim/runner/budget_meter.h"
#include "sim/runner/console_watch.h"
#include "sim/runner/devices.h"
#include "sim/runner/escape_menu.h"
#include "sim/runner/host_console.h"
#include "sim/runner/input_log.h"
#include "sim/runner/options.h"
#include "sim/runner/pty.h"
#include "sim/runner/recording.h"
#include "sim/runner/scenario_player.h"
#include "sim/devices/terminal.h"
#include "sim/probes/wav_writer.h"
#include "sim/timeline/timeline.h"

namespace sim::window {
class BoardWindow;
}

namespace sim::runner {

// The board's reset in a runner that resets in its own process (the image
// runner's): thrown from the reset through whatever ran it (an event, the
// menu, a debugger's request) up to where the runner starts its firmware,
// so that nothing runs on after the reset on the board before it, as when
// the reset started a new process. The runner puts the board at power-on
// there and calls Session::powered_on().
struct PowerOnReset {};

class Session {
 public:
  Session(const ProgramTraits& program, Options options);
  ~Session();

  // Opens the outputs and the console, schedules input and the end of the
  // run, binds stdout to UART2. On failure returns false with a message, and
  // start_status() is the exit status it calls for.
  bool start(std::string* error);
  // kUsageStatus, or kOutputFailedStatus for an output that could not be written.
  int start_status() const { return start_status_; }

  // The runner's own end of the run (--run-for, quit, a signal): exit(status)
  // with the outputs written.
  [[noreturn]] void stop(int status);
  // The same after a note on standard error (a guest the simulator cannot run on).
  [[noreturn]] void stop_with_note(int status, const std::string& note);
  // The board's reset button (the escape menu's, a debugger's monitor reset,
  // a recording's reset): the firmware again from power-on, the recordings
  // going on. A host program starts its runner anew (sim/runner/restart.h)
  // and this returns only when that could not be done; after
  // resets_in_process() it throws PowerOnReset.
  void power_on_reset() { hooks_.reset(); }
  void resets_in_process() { resets_in_process_ = true; }
  // The board is at power-on again after a PowerOnReset: the session goes on
  // on it as the runner's new process would have.
  void powered_on();
  // The firmware's main returned (it never should): the run ends with its value.
  [[noreturn]] void firmware_returned(int status);
  // From the process's exit handler, whoever called exit().
  void on_process_exit(int status);
  static std::string uncarried(int status);
  // From the terminate handler (an exception nobody caught): the outputs are
  // finished and the terminal put back before the process aborts.
  void on_fatal_error(const std::string& what);

  // The exit status of bad usage, and of a run whose outputs could not all be written.
  static constexpr int kUsageStatus = 2;
  static constexpr int kOutputFailedStatus = 3;
  static constexpr int kUncarriedStatus = 1;  // for an exit status outside 0..255

  // The board has been loaded from a snapshot taken at `at`, `inputs` into
  // its run's input log: the inputs given for earlier times were that run's
  // (a replay goes on from that position), and the recordings start here.
  void resume_from(Cycles at, std::uint64_t inputs);
  // An output of the front end's own (a snapshot) could not be written: one
  // line now, and the run's status says so at its end.
  void output_failed(const std::string& line);
  // One line of the front end's on standard error, as the runner's own notes
  // go (a terminal in raw mode gets its CR).
  void note(const std::string& line) { console_.note(line + "\n"); }
  DeviceHooks& hooks() { return hooks_; }

  Board& board() { return board_; }
  // What a scenario's budget steps measure; the CPU side feeds it.
  BudgetMeter& budgets() { return budgets_; }
  // The board's window, when one is open (--window, or the menu's w).
  window::BoardWindow* window() { return window_.get(); }
  // Opens it now; false with a message (no display).
  bool open_window(std::string* error);
  // The run's timeline, with --timeline (nullptr without).
  timeline::Timeline* timeline() { return timeline_.get(); }

  // The run's inputs as the board took them, and the runner's position in
  // them (sim/runner/input_log.h). The log is kept only from log_inputs() on
  // (--record, --replay and --record-scenario ask for it at the start; so may
  // whatever else needs it): a run no one records takes no note of its inputs.
  InputLog& input_log() { return input_log_; }
  void log_inputs();
  // The board time since the first power-on, in which the log counts.
  Cycles board_time() const { return origin_ + board_.clock.now(); }
  // The board time of the last reset (0 before the first): what counts from
  // the board's power-on (a profile) begins there.
  Cycles reset_at() const { return origin_; }

 private:
  using WallClock = std::chrono::steady_clock;

  bool open_outputs(std::string* error);
  // The pins --trace records: --trace-pins', or the default trace.
  const std::vector<TracedPin>& traced_pins() const {
    return options_.trace_pins.empty() ? kDefaultTrace : options_.trace_pins;
  }
  bool open_recordings(std::string* error);
  bool reopen_recordings(std::string* error);
  // At the reset: the recordings are closed at this moment, for the board
  // after it to go on with; returns the board time of the reset.
  Cycles close_recordings_for_reset();
  // Before the reset starts the runner again: the next process told where
  // to go on from, in its environment, and taking it over from there.
  void hand_over_recordings(Cycles reset_at);
  void take_over_recordings();
  void schedule_run();
  void route_dac_samples();  // to the WAV recorder and the window's sound, as open
  void open_window_from_menu();
  void serve_window();
  void close_window();
  void schedule_input();
  void housekeeping();  // every simulated millisecond
  void send_due_text();
  static void on_sends(void* self) { static_cast<Session*>(self)->send_due_text(); }
  void take_console_input(const std::string& bytes);
  // Ctrl-C twice within a second at the terminal shows the way out.
  void notice_interrupt_keys(const std::string& bytes);
  void pace();
  void rebase_pacing();
  void finish_outputs(const std::string& why);
  bool open_timeline(std::string* error);
  // One line on standard error for each output that failed since the last call.
  void report_output_failures();
  static void on_housekeeping(void* self) { static_cast<Session*>(self)->housekeeping(); }
  static void on_run_end(void* self) { static_cast<Session*>(self)->end_of_run_for(); }
  // Every byte the firmware puts on the console, after it went out.
  void console_output(std::uint8_t byte);
  void start_scenario();
  // The run ends with 0 once every goal given (--expect-text, the scenario)
  // is met, unless --run-for asks for more.
  void goal_met();
  // A run ended by a text it saw (--fail-text, --expect-text) ends at the end
  // of that line, so that the output and the log hold it whole: at its line
  // feed, or once the console has been quiet a while (a prompt), or at the
  // latest a second after the text.
  void stop_at_line_end(int status, std::string note);
  void end_of_line_waited();
  static void on_line_end(void* self) { static_cast<Session*>(self)->end_of_line_waited(); }
  // What the run still waited for ("" when nothing): for the note when
  // --run-for or --timeout ends it first.
  std::string unmet_goal() const;
  void end_of_run_for();
  void time_out();
  static void on_timeout(void* self) { static_cast<Session*>(self)->time_out(); }
  void press_due_keys();
  static void on_keys(void* self) { static_cast<Session*>(self)->press_due_keys(); }

  // Record and replay (session_recording.cpp).
  bool start_recording_and_replay(std::string* error);
  void start_logging_inputs();
  std::string replay_conflict() const;
  bool identify_program(RecordedProgram* identity, std::string* error) const;
  bool open_recording(bool go_on, std::string* error);
  void schedule_replay();
  void replay_due();
  void replay_console_byte();
  static void on_replay_due(void* self) { static_cast<Session*>(self)->replay_due(); }
  void log_reset();
  void hand_over_replay_position();
  void log_end();
  void replay_diverged(const TimedInput& taken, const TimedInput& expected);
  void finish_input_log();
  bool replaying_recording() const { return options_.replay != nullptr; }

  const ProgramTraits& program_;
  Options options_;
  Pacing pacing_ = Pacing::kFast;
  bool poll_stdin_ = false;  // read stdin as the run goes (terminal, or real-time pipe)

  Board board_;  // its terminal is the console's peer on UART2
  HostConsole console_;
  PtyLine pty_;  // --pty: UART2 there instead of on stdin and stdout
  DeviceHooks hooks_;
  LastProgram last_program_;
  EscapeMenu menu_;
  WavWriter wav_;
  VcdWriter vcd_;
  // The pins' changes to the trace, but for those of a stretch replayed.
  struct ShownPins : PinListener {
    ShownPins(const Board& board, PinListener& to) : board_(board), to_(to) {}
    void pin_changed(Pin pin, bool level, Cycles at) override {
      if (!board_.replaying()) to_.pin_changed(pin, level, at);
    }
    const Board& board_;
    PinListener& to_;
  } vcd_gate_{board_, vcd_};
  std::unique_ptr<window::BoardWindow> window_;
  ConsoleWatch watch_;
  BudgetMeter budgets_;
  std::unique_ptr<ScenarioPlayer> player_;  // with --scenario
  std::unique_ptr<timeline::Timeline> timeline_;  // with --timeline
  std::optional<timeline::TraceWriter::Handover> timeline_handover_;  // after a reset: the file to go on with
  std::string last_note_;  // what the runner last said on standard error, for the timeline's end
  bool expect_seen_ = false, scenario_passed_ = false;
  // The runner's own events, replay_due_ below among them: powered_on() cancels
  // each by name, so an event added here is added there too.
  Event housekeeping_, run_end_, sends_, keys_, timeout_, line_end_;
  struct LineEndStop {
    int status;
    std::string note;  // "" for none
    Cycles latest;     // the line's end is waited for until then
  };
  std::optional<LineEndStop> line_end_stop_;
  // The replay's next reset or end: after every board event of its cycle,
  // as the runner's own events come.
  Event replay_due_;
  InputLog input_log_;
  bool logging_inputs_ = false, input_log_ended_ = false;
  RecordingWriter recording_;
  bool recording_reported_ = false, scenario_write_failed_ = false;
  std::uint64_t console_bytes_ = 0;  // shown since the last power-on
  bool in_console_output_ = false;   // a stop now ends the run just after a console byte
  std::vector<SendItem> send_items_;  // by time; next_send_ is the first not yet typed
  std::size_t next_send_ = 0;
  std::vector<KeyItem> key_items_;  // by time; next_key_ is the first not yet pressed
  std::size_t next_key_ = 0;

  WallClock::time_point wall_base_{}, last_input_poll_{};
  std::optional<WallClock::time_point> last_interrupt_key_;  // the last Ctrl-C at the terminal
  Cycles sim_base_ = 0;
  // Board time at the last reset: the recordings and the times of --run-for,
  // --send and --keys count from power-on, across resets.
  Cycles origin_ = 0;
  bool stopping_ = false, finished_ = false;
  bool wav_reported_ = false, vcd_reported_ = false, stdout_reported_ = false, screenshot_failed_ = false;
  bool log_reported_ = false, timeline_reported_ = false, failed_before_reset_ = false, other_failed_ = false;
  int start_status_ = kUsageStatus;  // the exit status a failed start() calls for
  bool after_reset_ = false;  // the board has been reset since the run started
  bool resets_in_process_ = false;
  Cycles reset_at_ = 0;  // the board time of a PowerOnReset thrown
  bool in_window_call_ = false;  // an exit now comes from the window's display library
  bool outputs_failed() const {
    return wav_reported_ || vcd_reported_ || stdout_reported_ || screenshot_failed_ || log_reported_ ||
           recording_reported_ || timeline_reported_ || scenario_write_failed_ || failed_before_reset_ ||
           other_failed_;
  }
};

// Set by the signal handler; the next housekeeping turn ends the run.
extern volatile std::sig_atomic_t g_signal;

}  // namespace sim::runner
