// The session's side of the board's window (sim/window/board_window.h): it
// opens the window on --window or from the menu, hands it the DAC's samples,
// serves it between simulation slices, and ends the run when it is closed.
#include "sim/runner/session.h"
#include "sim/window/board_window.h"

namespace sim::runner {

Session::~Session() = default;

bool Session::open_window(std::string* error) {
  if (window_) return true;
  window::WindowOptions options;
  options.scale = options_.window_scale;
  options.muted = options_.mute;
  options.has_display = program_.has_display;
  options.has_keypad = program_.has_keypad && !replaying_recording();  // a replay's keys are the recording's
  window::WindowHost host;
  host.program = program_.name;
  host.quit = [this] {
    console_.note("window closed: quit\n");
    stop(0);
  };
  host.note = [this](const std::string& text) { console_.note(text + "\n"); };
  auto opened = std::make_unique<window::BoardWindow>(board_, options, std::move(host));
  if (!opened->open(error)) return false;
  window_ = std::move(opened);
  route_dac_samples();
  return true;
}

void Session::open_window_from_menu() {
  if (window_) return console_.note("the window is open\n");
  std::string error;
  console_.note(open_window(&error) ? "window opened\n" : error + "\n");
}

void Session::route_dac_samples() {
  window::BoardWindow* shown = window_.get();
  bool recording = wav_.is_open();
  ScenarioPlayer* measuring = player_ && player_->listens_to_dac() ? player_.get() : nullptr;
  if (!shown && !recording && !measuring) return board_.dac.set_sample_sink(nullptr);
  board_.dac.set_sample_sink([this, shown, recording, measuring](const DacSample& s) {
    if (board_.replaying()) return;
    if (recording && !s.channel_b) wav_.level_at(s.at, s.level, s.active);
    if (shown) shown->dac_sample(s);
    if (measuring) measuring->dac_sample(s);
  });
}

// Xlib ends the process with exit(1) when the display connection is lost,
// from inside a window call: the exit is the window's, not the firmware's.
void Session::serve_window() {
  in_window_call_ = true;
  window_->serve();
  in_window_call_ = false;
}

void Session::close_window() {
  if (window_) window_->close();
}

}  // namespace sim::runner
