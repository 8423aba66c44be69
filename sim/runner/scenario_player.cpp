/*
 * Runs the scenario's steps one at a time as a state machine over two clock events. begin() acts
 * on the current step and either finishes it on the spot or leaves a state that names what may end
 * it: the step event, the deadline, a console byte or a pin change. Each of these callbacks checks
 * that state before acting. A step that succeeds goes through next(), which queues the following
 * one, and a failure goes through fail(), which ends the scenario.
 */
#include "sim/runner/scenario_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/probes/screenshot.h"
#include "sim/probes/tone_frequency.h"

namespace sim::runner {
namespace {

// Whole seconds from 1 up print as seconds, the rest as milliseconds: 2 s gives "2s", 1.5 s gives
// "1500ms", 0.3 s gives "300ms".
std::string duration_text(Cycles cycles) {
  const double seconds = cycles_to_seconds(cycles);
  char text[32];
  if (seconds >= 1 && std::fmod(seconds, 1.0) == 0) std::snprintf(text, sizeof text, "%.0fs", seconds);
  else std::snprintf(text, sizeof text, "%.6gms", seconds * 1000);
  return text;
}

std::string hz(double frequency) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f Hz", frequency);
  return text;
}

// "pictures/ref.png" -> "pictures/ref.actual.png"
std::string actual_path(const std::string& reference) {
  // A dot counts as the start of an extension only after the last slash, so "v1.2/ref" becomes
  // "v1.2/ref.actual.png" and the directory name stays whole.
  std::size_t dot = reference.rfind('.');
  std::size_t slash = reference.rfind('/');
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? reference.substr(0, dot) : reference) + ".actual.png";
}

}  // namespace

// The scenario, board, hooks and console are held by reference and must outlive the player. Pins
// are listened to from here until destruction, not just during their step, so pin_changed() has to
// filter by state.
ScenarioPlayer::ScenarioPlayer(const Scenario& scenario, Board& board, const DeviceHooks& hooks, ConsoleWatch& console)
    : scenario_(scenario),
      board_(board),
      hooks_(hooks),
      console_(console),
      step_event_(board.clock, "scenario.step", step_event, this),
      deadline_(board.clock, "scenario.deadline", deadline_event, this) {
  for (const Step& s : scenario_.steps) {
    if (s.kind == StepKind::kWaitPin) board_.pins.listen(this, s.pin);
    if (s.kind == StepKind::kExpectTone) uses_dac_ = true;
  }
}

ScenarioPlayer::~ScenarioPlayer() { board_.pins.remove_listener(this); }

// Checks every step before the run, because begin() and take_screenshot() call these hooks without
// testing them.
std::string ScenarioPlayer::unsupported() const {
  for (const Step& s : scenario_.steps) {
    std::string where = scenario_.path + ":" + std::to_string(s.line) + ": " + step_name(s.kind) + ": ";
    if (s.kind == StepKind::kPressKey && !hooks_.press_keys) return where + "this program has no keypad";
    if (s.kind == StepKind::kTakeScreenshot && !hooks_.screenshot) return where + "this program has no display";
  }
  return {};
}

// Only queues the first step; begin() runs once the clock reaches the event, after this call has
// returned.
void ScenarioPlayer::start(std::function<void()> passed, std::function<void(const std::string&)> failed) {
  passed_ = std::move(passed);
  failed_ = std::move(failed);
  index_ = 0;
  state_ = State::kStarting;
  step_event_.schedule_at(board_.clock.now());
}

std::string ScenarioPlayer::current_step() const {
  if (state_ == State::kDone || state_ == State::kIdle) return {};
  return scenario_.path + ":" + std::to_string(step().line) + ": " + step_name(step().kind);
}

// Each step starts from the clock's queue, never inside the callback that
// ended the one before (a byte of output, a pin change).
void ScenarioPlayer::next() {
  // A deadline left pending would fire during a later wait and fail that step too early.
  deadline_.cancel();
  if (++index_ == scenario_.steps.size()) {
    state_ = State::kDone;
    passed_();
    return;
  }
  // Until begin() runs, console bytes and pin changes end nothing, which is why the waits there
  // first look at what has already happened.
  state_ = State::kStarting;
  step_event_.schedule_at(board_.clock.now());
}

void ScenarioPlayer::fail(const std::string& what) {
  // Built before the state becomes kDone, since current_step() returns an empty string from then
  // on.
  const std::string line = current_step() + ": " + what;
  state_ = State::kDone;
  step_event_.cancel();
  deadline_.cancel();
  failed_(line);
}

void ScenarioPlayer::begin() {
  const Step& s = step();
  switch (s.kind) {
    case StepKind::kDelay:
      state_ = State::kTimed;
      step_event_.schedule_in(s.duration);
      return;
    case StepKind::kWaitSerial:
      if (console_.find_since_last_match(s.text)) return next();
      state_ = State::kWaitSerial;
      deadline_.schedule_in(s.duration);
      return;
    case StepKind::kWriteSerial:
      board_.terminal.queue_input(s.text);
      return next();
    case StepKind::kPressKey: {
      // The scenario is const, so a copy gets the present time as its press time.
      KeyItem keys = s.keys;
      keys.at = board_.clock.now();
      hooks_.press_keys(keys);
      state_ = State::kTimed;  // the step lasts while the keys are held
      step_event_.schedule_in(s.duration);
      return;
    }
    case StepKind::kExpectPin: {
      bool level = board_.pins.level(s.pin);
      if (level == s.level) return next();
      return fail("expected " + s.pin_name + " = " + (s.level ? "1" : "0") + ", seen " + (level ? "1" : "0"));
    }
    case StepKind::kWaitPin:
      if (board_.pins.level(s.pin) == s.level) return next();
      state_ = State::kWaitPin;
      deadline_.schedule_in(s.duration);
      return;
    case StepKind::kExpectTone:
      tone_.clear();
      state_ = State::kTone;
      step_event_.schedule_in(s.duration);
      return;
    case StepKind::kTakeScreenshot: return take_screenshot();
  }
}

void ScenarioPlayer::on_step_event() {
  switch (state_) {
    case State::kStarting: return begin();
    case State::kTimed: return next();
    case State::kTone: return judge_tone();
    default: return;
  }
}

// A pin wait can report the opposite level for the whole time: begin() found the pin there, and a
// change to the wanted level would have ended the step.
void ScenarioPlayer::on_deadline() {
  const Step& s = step();
  if (state_ == State::kWaitSerial)
    fail("expected '" + shown_text(s.text) + "' within " + duration_text(s.duration) + ", seen '" +
         shown_text(console_.last_line()) + "' last");
  else if (state_ == State::kWaitPin)
    fail("expected " + s.pin_name + " = " + (s.level ? "1" : "0") + " within " + duration_text(s.duration) +
         ", seen " + (s.level ? "0" : "1") + " all that time");
}

void ScenarioPlayer::console_output() {
  if (state_ == State::kWaitSerial && console_.match_at_end(step().text)) next();
}

void ScenarioPlayer::pin_changed(Pin pin, bool level, Cycles) {
  if (state_ == State::kWaitPin && pin == step().pin && level == step().level) next();
}

void ScenarioPlayer::dac_sample(const DacSample& sample) {
  if (state_ == State::kTone && !sample.channel_b) tone_.push_back(sample);
}

// The tolerance is inclusive. With 438.9 and 0.5 wanted, 439.2 is off by 0.3 and passes, while 440
// is off by 1.1 and fails. A measured 0 is reported as "no tone".
void ScenarioPlayer::judge_tone() {
  const Step& s = step();
  const double seen = tone_frequency(tone_);
  tone_.clear();
  tone_.shrink_to_fit();
  if (std::fabs(seen - s.frequency) <= s.tolerance) return next();
  fail("expected " + hz(s.frequency) + " within " + hz(s.tolerance) + " over " + duration_text(s.duration) +
       ", seen " + (seen == 0 ? std::string("no tone") : hz(seen)));
}

// Saving comes first, so the picture is on disk even when the comparison then fails.
void ScenarioPlayer::take_screenshot() {
  const Step& s = step();
  std::string error;
  if (!s.save_to.empty() && !hooks_.screenshot(s.save_to, &error)) return fail(error);
  if (s.compare_with.empty()) return next();

  const int width = Panel::kWidth, height = Panel::kHeight;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  panel_rgb(board_.panel, rgb.data(), 3);
  const Picture& ref = s.reference;
  // The loop below indexes the reference by the panel's size, so the sizes must match before it
  // runs.
  if (ref.width != width || ref.height != height)
    return fail("expected a picture of " + std::to_string(width) + " x " + std::to_string(height) + ", seen " +
                s.compare_with + " of " + std::to_string(ref.width) + " x " + std::to_string(ref.height));
  long differ = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      // A pixel counts once however many channels differ. With tolerance 8, 100 against 108
      // matches and 100 against 109 does not.
      if (std::abs(rgb[i + c] - ref.rgb[i + c]) > s.channel_tolerance) {
        ++differ;
        break;
      }
    }
  }
  if (differ == 0) return next();
  const std::string actual = actual_path(s.compare_with);
  // If the panel's picture can't be written, the error takes the place of its path in the message;
  // the step fails for the pixels either way.
  std::string saved = write_rgb_png(rgb.data(), width, height, actual, &error) ? "the panel is in " + actual : error;
  fail("expected the picture of " + s.compare_with + " (tolerance " + std::to_string(s.channel_tolerance) +
       "), seen " + std::to_string(differ) + " pixels that differ (" + saved + ")");
}

}  // namespace sim::runner
