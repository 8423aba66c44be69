// Plays a scenario on the board of a run, step after step, all in simulated
// time: events on the board's clock for delays, holds, timeouts and the
// tone's measuring time; the console's output, the pins and the DAC's
// samples for what the waits and checks look at. The first step that fails
// ends the scenario with one line, "FILE:LINE: STEP: what was expected, what
// was seen"; the session decides what the end of the scenario ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/dac.h"
#include "sim/runner/budget_meter.h"
#include "sim/runner/console_watch.h"
#include "sim/runner/devices.h"
#include "sim/runner/scenario.h"

namespace sim::runner {

class ScenarioPlayer : public PinListener, public PixelListener {
 public:
  // Budget steps measure through `meter`, which the run's CPU side feeds.
  ScenarioPlayer(const Scenario& scenario, Board& board, const DeviceHooks& hooks, ConsoleWatch& console,
                 BudgetMeter& meter);
  ~ScenarioPlayer() override;
  ScenarioPlayer(const ScenarioPlayer&) = delete;
  ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

  // The first step this board cannot carry out (a key press on a board
  // without a keypad), as "FILE:LINE: STEP: why"; "" when all can be.
  std::string unsupported() const;

  // Starts the first step now; `passed` is called after the last one,
  // `failed` with the line for the first that fails.
  void start(std::function<void()> passed, std::function<void(const std::string& line)> failed);

  // After each byte of console output the watch has taken.
  void console_output();
  // Every DAC sample; kept only while a tone is measured.
  void dac_sample(const DacSample& sample);
  bool listens_to_dac() const { return uses_dac_; }

  bool finished() const { return state_ == State::kDone; }
  // The step under way, "FILE:LINE: wait-serial", for a note when the run
  // ends before the scenario has.
  std::string current_step() const;

  void pin_changed(Pin pin, bool level, Cycles at) override;
  void pixel_changed(int x, int y) override;
  // Whether a budget step measures cycles (expect-cycles, expect-load).
  bool has_budgets() const;

  // Told as each step starts, with the step as current_step() names it.
  void set_step_tap(std::function<void(const std::string& step)> tap) { step_tap_ = std::move(tap); }

 private:
  // kBudget: a budget's window; kLatencyEvent: waiting for a latency's
  // event (a line typed in full, a pin change), kLatency for its response.
  enum class State { kIdle, kStarting, kTimed, kTone, kWaitSerial, kWaitPin, kBudget, kLatencyEvent, kLatency, kDone };

  const Step& step() const { return scenario_.steps[index_]; }
  void begin();
  void next();
  void fail(const std::string& what);
  void fail_budget(const std::string& what);
  void fail_line(const std::string& line);
  void take_screenshot();
  void judge_tone();
  bool resolve_subjects();
  void begin_budget();
  void judge_budget();
  void judge_cycles(const CallFigures& figures);
  void judge_load();
  void begin_latency();
  void latency_event();
  void respond();
  void input_taken();
  std::string budget_name() const;
  void on_step_event();
  void on_deadline();
  static void step_event(void* self) { static_cast<ScenarioPlayer*>(self)->on_step_event(); }
  static void deadline_event(void* self) { static_cast<ScenarioPlayer*>(self)->on_deadline(); }

  const Scenario& scenario_;
  Board& board_;
  const DeviceHooks& hooks_;
  ConsoleWatch& console_;
  Event step_event_, deadline_;
  std::size_t index_ = 0;
  State state_ = State::kIdle;
  bool uses_dac_ = false;
  std::vector<DacSample> tone_;  // the samples of the measuring time
  BudgetMeter& meter_;
  std::vector<int> subjects_;  // each step's in the meter (budget steps only), from the first step on
  Cycles window_at_ = 0;       // when the budget's window began
  Cycles event_at_ = 0;        // when the latency's event came
  std::uint64_t shown_since_event_ = 0;  // console bytes since then
  std::function<void()> passed_;
  std::function<void(const std::string&)> failed_;
  std::function<void(const std::string&)> step_tap_;
};

}  // namespace sim::runner
