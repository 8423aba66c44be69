/*
 * Plays the steps of a scenario against the simulated board, one after the other, and reports the
 * end through passed_ or failed_. state_ says what the current step waits for. begin() either
 * finishes a step at once or sets state_ and schedules step_event_ for a fixed span or deadline_
 * for a limit; the listeners for console, pins, pixels, input and DAC samples act when state_
 * matches what they report. next() moves index_ on and returns through the clock's queue, while
 * the fail functions stop the run with one line. start() has to come first, since it sets the
 * callbacks and schedules the first step.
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

// Whole seconds from 1 up print as '2s'; the rest goes to milliseconds, so 1.5 s is '1500ms' and
// 0.3 s is '300ms'.
std::string duration_text(Cycles cycles) {
  const double seconds = cycles_to_seconds(cycles);
  char text[32];
  if (seconds >= 1 && std::fmod(seconds, 1.0) == 0) std::snprintf(text, sizeof text, "%.0fs", seconds);
  else std::snprintf(text, sizeof text, "%.6gms", seconds * 1000);
  return text;
}

// "2.0134 s": a moment of the run.
std::string seconds_text(Cycles at) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f s", cycles_to_seconds(at));
  return text;
}

std::string event_text(const Step& s) {
  switch (s.from) {
    case LatencyFrom::kKeyPress: return "the key press";
    case LatencyFrom::kConsoleLine: return "the line typed";
    case LatencyFrom::kPinChange: return s.pin_name + " = " + (s.level ? "1" : "0");
  }
  return {};
}

std::string response_text(const Step& s) {
  switch (s.to) {
    case LatencyTo::kConsoleText: return "'" + shown_text(s.to_text) + "'";
    case LatencyTo::kPinChange: return s.to_pin_name + " = " + (s.to_level ? "1" : "0");
    case LatencyTo::kPanelChange: {
      const PanelRegion& r = s.region;
      return "a change of the panel in [" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
             std::to_string(r.width) + ", " + std::to_string(r.height) + "]";
    }
  }
  return {};
}

std::string hz(double frequency) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f Hz", frequency);
  return text;
}

// "pictures/ref.png" -> "pictures/ref.actual.png"
std::string actual_path(const std::string& reference) {
  std::size_t dot = reference.rfind('.');
  std::size_t slash = reference.rfind('/');
  // A dot begins an extension if it comes after the last slash: runs.d/ref has none and becomes
  // runs.d/ref.actual.png.
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? reference.substr(0, dot) : reference) + ".actual.png";
}

}  // namespace

ScenarioPlayer::ScenarioPlayer(const Scenario& scenario, Board& board, const DeviceHooks& hooks, ConsoleWatch& console,
                               BudgetMeter& meter)
    : scenario_(scenario),
      board_(board),
      hooks_(hooks),
      console_(console),
      step_event_(board.clock, "scenario.step", step_event, this),
      deadline_(board.clock, "scenario.deadline", deadline_event, this),
      meter_(meter) {
  // Registers for what the steps will wait on, before the run begins; the callbacks may come
  // during any step, and state_ sorts them out. The pin of an expect-pin step is not listened to,
  // as its level is read once.
  for (const Step& s : scenario_.steps) {
    if (s.kind == StepKind::kWaitPin) board_.pins.listen(this, s.pin);
    if (s.kind == StepKind::kExpectTone) uses_dac_ = true;
    if (s.kind != StepKind::kExpectLatency) continue;
    if (s.from == LatencyFrom::kPinChange) board_.pins.listen(this, s.pin);
    if (s.to == LatencyTo::kPinChange) board_.pins.listen(this, s.to_pin);
    if (s.to == LatencyTo::kPanelChange) board_.panel.set_pixel_listener(this);
    if (s.from == LatencyFrom::kConsoleLine) board_.terminal.set_input_taken([this] { input_taken(); });
  }
}

// The board was given pointers to this object, so they are taken back before it goes. The board
// must still exist at this point.
ScenarioPlayer::~ScenarioPlayer() {
  board_.pins.remove_listener(this);
  board_.panel.set_pixel_listener(nullptr);
  board_.terminal.set_input_taken(nullptr);
}

bool ScenarioPlayer::has_budgets() const {
  for (const Step& s : scenario_.steps)
    if (measures_cycles(s)) return true;
  return false;
}

// Returns the message for the first step that this program cannot play, or an empty string. An
// empty hook stands for a missing keypad or display, and an empty function name for a vector,
// which the last test lets through.
std::string ScenarioPlayer::unsupported() const {
  for (const Step& s : scenario_.steps) {
    std::string where = scenario_.path + ":" + std::to_string(s.line) + ": " + step_name(s.kind) + ": ";
    bool keys = s.kind == StepKind::kPressKey || (s.kind == StepKind::kExpectLatency && s.from == LatencyFrom::kKeyPress);
    bool panel = s.kind == StepKind::kTakeScreenshot ||
                 (s.kind == StepKind::kExpectLatency && s.to == LatencyTo::kPanelChange);
    if (keys && !hooks_.press_keys) return where + "this program has no keypad";
    if (panel && !hooks_.screenshot) return where + "this program has no display";
    if (measures_cycles(s) && !s.function.empty() && !meter_.measures_functions())
      return scenario_.path + ":" + std::to_string(s.line) + ":" + std::to_string(s.function_column) + ": " +
             step_name(s.kind) + ": the host build measures interrupt vectors only; a function's cycles are the "
             "chip image's (board IMAGE.elf)";
  }
  return {};
}

void ScenarioPlayer::start(std::function<void()> passed, std::function<void(const std::string&)> failed) {
  passed_ = std::move(passed);
  failed_ = std::move(failed);
  index_ = 0;
  state_ = State::kStarting;
  // The first step goes through the queue like the later ones, so a scenario that fails there does
  // not call failed_ from inside start().
  step_event_.schedule_at(board_.clock.now());
}

std::string ScenarioPlayer::current_step() const {
  if (state_ == State::kDone || state_ == State::kIdle) return {};
  return scenario_.path + ":" + std::to_string(step().line) + ": " + step_name(step().kind);
}

// Each step starts from the clock's queue, never inside the callback that
// ended the one before (a byte of output, a pin change).
void ScenarioPlayer::next() {
  deadline_.cancel();
  if (++index_ == scenario_.steps.size()) {
    // Set before the callback, so that current_step() is already empty when passed_ asks for it.
    state_ = State::kDone;
    passed_();
    return;
  }
  state_ = State::kStarting;
  step_event_.schedule_at(board_.clock.now());
}

// The place is read before fail_line sets state_ to kDone; after that current_step() is empty and
// the message would lose its file and line.
void ScenarioPlayer::fail(const std::string& what) { fail_line(current_step() + ": " + what); }

// "FILE:LINE: expect-cycles Timer2Handler: max 230 > 215 at 2.0134 s"
void ScenarioPlayer::fail_budget(const std::string& what) {
  fail_line(scenario_.path + ":" + std::to_string(step().line) + ": " + budget_name() + ": " + what);
}

void ScenarioPlayer::fail_line(const std::string& line) {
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
      // Text that came out before this step began counts if it lies after the last match. Waiting
      // for new output alone would miss a prompt that is already there and run into the deadline.
      if (console_.find_since_last_match(s.text)) return next();
      state_ = State::kWaitSerial;
      deadline_.schedule_in(s.duration);
      return;
    case StepKind::kWriteSerial:
      board_.terminal.queue_input(s.text);
      return next();
    case StepKind::kPressKey: {
      // A copy, because the press has to carry the moment it happens, which is known here and not
      // when the file is read.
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
      // The listener reports changes, so a pin already at the level must be noticed here;
      // otherwise the step would wait for a change that need not come.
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
    case StepKind::kExpectCycles:
    case StepKind::kExpectLoad: return begin_budget();
    case StepKind::kExpectLatency: return begin_latency();
  }
}

// Every budget's subject is taken into the meter when the first step
// begins, so that "the run so far" is the whole run.
bool ScenarioPlayer::resolve_subjects() {
  // One entry per step, -1 where there is no budget, so that index_ finds the subject of the
  // current step directly.
  subjects_.assign(scenario_.steps.size(), -1);
  for (std::size_t k = 0; k < scenario_.steps.size(); ++k) {
    const Step& s = scenario_.steps[k];
    if (!measures_cycles(s)) continue;
    std::string why;
    if ((subjects_[k] = meter_.subject(s.function, s.vector, &why)) < 0) {
      // fail() names the step at index_, so that is moved to the budget whose subject was refused,
      // which may stand far behind the first step.
      index_ = k;
      fail(why);
      return false;
    }
  }
  return true;
}

// "expect-cycles Timer2Handler", "expect-load vector 8"
std::string ScenarioPlayer::budget_name() const {
  const Step& s = step();
  return std::string(step_name(s.kind)) + " " + (s.function.empty() ? "vector " + std::to_string(s.vector) : s.function);
}

void ScenarioPlayer::begin_budget() {
  const Step& s = step();
  // The reader sets window for expect-load, so this path is for expect-cycles without 'over': it
  // is judged at once, on the run so far.
  if (!s.window) return judge_cycles(meter_.run(subjects_[index_]));
  window_at_ = board_.clock.now();
  meter_.start_window(window_at_);
  state_ = State::kBudget;
  step_event_.schedule_in(s.duration);
}

void ScenarioPlayer::judge_budget() {
  if (step().kind == StepKind::kExpectLoad) return judge_load();
  judge_cycles(meter_.window(subjects_[index_]));
}

void ScenarioPlayer::on_step_event() {
  // One event serves several ends, told apart by state_: the start of a step, the end of a fixed
  // span, the end of a budget's window or of a tone. In the remaining states a listener or
  // deadline_ ends the step.
  switch (state_) {
    case State::kStarting:
      if (index_ == 0 && subjects_.empty() && !resolve_subjects()) return;
      if (step_tap_) step_tap_(current_step());
      return begin();
    case State::kBudget: return judge_budget();
    case State::kTimed: return next();
    case State::kTone: return judge_tone();
    default: return;
  }
}

// The wait-pin message can say that the other level was seen all that time, because the first
// change to the wanted level would have ended the step.
void ScenarioPlayer::on_deadline() {
  const Step& s = step();
  if (state_ == State::kWaitSerial)
    fail("expected '" + shown_text(s.text) + "' within " + duration_text(s.duration) + ", seen '" +
         shown_text(console_.last_line()) + "' last");
  else if (state_ == State::kWaitPin)
    fail("expected " + s.pin_name + " = " + (s.level ? "1" : "0") + " within " + duration_text(s.duration) +
         ", seen " + (s.level ? "0" : "1") + " all that time");
  else if (state_ == State::kLatencyEvent)
    fail("expected " + s.pin_name + " = " + (s.level ? "1" : "0") + " within " + duration_text(s.wait) +
         " to measure from, seen none");
  else if (state_ == State::kLatency)
    fail("expected " + response_text(s) + " within " + duration_text(s.duration) + " of " + event_text(s) + " at " +
         seconds_text(event_at_) + ", seen none");
}

void ScenarioPlayer::console_output() {
  // next() changes state_ but leaves the new step to the queue, so the test below returns and the
  // same byte cannot answer a following expect-latency.
  if (state_ == State::kWaitSerial && console_.match_at_end(step().text)) next();
  if (state_ != State::kLatency || step().to != LatencyTo::kConsoleText) return;
  ++shown_since_event_;
  // The text must lie wholly after the event. For 'ok' two bytes are needed: with 'o' shown before
  // the event and 'k' after it the count is 1, and the match is not taken.
  if (shown_since_event_ >= step().to_text.size() && console_.match_at_end(step().to_text)) respond();
}

void ScenarioPlayer::pin_changed(Pin pin, bool level, Cycles) {
  const Step& s = step();
  if (state_ == State::kWaitPin && pin == s.pin && level == s.level) next();
  // Tested before the event below, so that within one call the change that starts a measurement is
  // not also taken as its response when 'from' and 'to' name the same pin and level.
  if (state_ == State::kLatency && s.to == LatencyTo::kPinChange && pin == s.to_pin && level == s.to_level) respond();
  if (state_ == State::kLatencyEvent && s.from == LatencyFrom::kPinChange && pin == s.pin && level == s.level)
    latency_event();
}

void ScenarioPlayer::pixel_changed(int x, int y) {
  if (state_ != State::kLatency || step().to != LatencyTo::kPanelChange) return;
  const PanelRegion& r = step().region;
  // The far edges are outside: x = 10 with width 5 takes the columns 10 to 14.
  if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) respond();
}

void ScenarioPlayer::input_taken() {
  // The line counts as typed when its last character has been taken; while some are still waiting,
  // the measurement has not begun.
  if (state_ == State::kLatencyEvent && step().from == LatencyFrom::kConsoleLine &&
      board_.terminal.input_waiting() == 0)
    latency_event();
}

void ScenarioPlayer::begin_latency() {
  const Step& s = step();
  state_ = State::kLatencyEvent;
  switch (s.from) {
    case LatencyFrom::kKeyPress: {
      KeyItem keys = s.keys;
      keys.at = board_.clock.now();
      hooks_.press_keys(keys);
      return latency_event();
    }
    case LatencyFrom::kConsoleLine: return board_.terminal.queue_input(s.text);  // measured once it is all in
    // Unlike in wait-pin, the present level is not looked at: a pin already there has no moment to
    // measure from, so the next change to the level is awaited.
    case LatencyFrom::kPinChange: deadline_.schedule_in(s.wait); return;
  }
}

// The event has come: the response is awaited from now, for the bound.
void ScenarioPlayer::latency_event() {
  event_at_ = board_.clock.now();
  shown_since_event_ = 0;
  state_ = State::kLatency;
  // deadline_ may still be running for the 'wait' of a pin event; from here it is used again for
  // the bound on the response.
  deadline_.cancel();
  deadline_.schedule_in(step().duration);
}

// A response at the deadline itself is within the bound; the deadline fails
// only a step still waiting.
void ScenarioPlayer::respond() {
  // In this state step_event_ leads to next(). Leaving kLatency also means that a further match at
  // the same moment finds nothing to answer.
  state_ = State::kTimed;
  deadline_.cancel();
  step_event_.schedule_at(board_.clock.now());  // the next step starts from the queue
}

void ScenarioPlayer::judge_cycles(const CallFigures& f) {
  const Step& s = step();
  const std::string span = s.window ? " in " + duration_text(s.duration) : " so far";
  // Without a call there is no mean, as the division would be by zero, and a max would hold for
  // nothing; so a subject that did not run fails its budget.
  if (f.calls == 0) return fail_budget("no call" + span);
  const double mean = static_cast<double>(f.cycles) / static_cast<double>(f.calls);
  char text[160];
  // A bound that was not given is negative and is skipped; one met exactly passes. When both are
  // broken, the longest call is the one reported.
  if (s.max >= 0 && static_cast<double>(f.longest) > s.max) {
    std::snprintf(text, sizeof text, "max %llu > %.10g at %s", static_cast<unsigned long long>(f.longest), s.max,
                  seconds_text(f.longest_at).c_str());
    return fail_budget(text);
  }
  if (s.mean >= 0 && mean > s.mean) {
    std::snprintf(text, sizeof text, "mean %.1f > %.10g over %llu calls", mean, s.mean,
                  static_cast<unsigned long long>(f.calls));
    return fail_budget(text);
  }
  next();
}

void ScenarioPlayer::judge_load() {
  const Step& s = step();
  const Cycles now = board_.clock.now();
  // Busy cycles as a share of the window's: 250000 of 1000000 is 0.25, which breaks a max of 0.2
  // and prints as '25.00% > 20%'.
  const double load = static_cast<double>(meter_.busy(subjects_[index_], now)) / static_cast<double>(now - window_at_);
  char text[160];
  const bool over = s.max >= 0 && load > s.max, under = s.min >= 0 && load < s.min;
  if (!over && !under) return next();
  std::snprintf(text, sizeof text, "%.2f%% %s %.10g%% over %s to %s", load * 100, over ? ">" : "<",
                (over ? s.max : s.min) * 100, duration_text(s.duration).c_str(), seconds_text(now).c_str());
  fail_budget(text);
}

void ScenarioPlayer::dac_sample(const DacSample& sample) {
  // Samples outside an expect-tone step are dropped, so tone_ holds the span being judged and does
  // not grow through the run.
  if (state_ == State::kTone && !sample.channel_b) tone_.push_back(sample);
}

void ScenarioPlayer::judge_tone() {
  const Step& s = step();
  const double seen = tone_frequency(tone_);
  tone_.clear();
  tone_.shrink_to_fit();
  // 438.9 with a tolerance of 0.5 takes 438.4 to 439.4. Silence counts as 0 Hz and goes through
  // the same test.
  if (std::fabs(seen - s.frequency) <= s.tolerance) return next();
  fail("expected " + hz(s.frequency) + " within " + hz(s.tolerance) + " over " + duration_text(s.duration) +
       ", seen " + (seen == 0 ? std::string("no tone") : hz(seen)));
}

void ScenarioPlayer::take_screenshot() {
  const Step& s = step();
  std::string error;
  // Saved before the comparison, so the file is there even when the comparison fails.
  if (!s.save_to.empty() && !hooks_.screenshot(s.save_to, &error)) return fail(error);
  if (s.compare_with.empty()) return next();

  const int width = Panel::kWidth, height = Panel::kHeight;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  panel_rgb(board_.panel, rgb.data(), 3);
  const Picture& ref = s.reference;  // of the panel's size: the reader refuses any other
  long differ = 0;
  const int last = s.last_row < 0 ? height - 1 : s.last_row;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  // Offsets in bytes: rows 10 to 19 run from 10 x row_bytes up to but not including 20 x
  // row_bytes, three bytes a pixel.
  for (std::size_t i = s.first_row * row_bytes; i < (last + 1) * row_bytes; i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Bytes are widened to int, so the difference may be negative and abs applies. With a
      // tolerance of 8, 100 against 108 passes and 100 against 109 does not. The break counts a
      // pixel once, however many of its channels differ.
      if (std::abs(rgb[i + c] - ref.rgb[i + c]) > s.channel_tolerance) {
        ++differ;
        break;
      }
    }
  }
  if (differ == 0) return next();
  const std::string actual = actual_path(s.compare_with);
  // The whole panel is written, even when 'rows' narrowed the comparison. If the writing fails,
  // its reason takes the place of the path, and the step still fails for the picture.
  std::string saved = write_rgb_png(rgb.data(), width, height, actual, &error) ? "the panel is in " + actual : error;
  std::string rows = s.first_row == 0 && last == height - 1
                         ? ""
                         : ", rows " + std::to_string(s.first_row) + " to " + std::to_string(last);
  fail("expected the picture of " + s.compare_with + " (tolerance " + std::to_string(s.channel_tolerance) + rows +
       "), seen " + std::to_string(differ) + " pixels that differ (" + saved + ")");
}

}  // namespace sim::runner
