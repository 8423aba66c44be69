// A probe of where a run's cycles go: told when a function or an interrupt
// routine is entered and when it ends. The chip image's profile tells it of
// every call (sim/debug/profiler.h); the host build of each interrupt
// routine it dispatches (Board::set_routine_listener). Budgets in scenarios
// measure through it (sim/runner/budget_meter.h).
#pragma once

#include "sim/engine/clock.h"

namespace sim {

class CallListener {
 public:
  virtual ~CallListener() = default;
  // `function` is the profile's id of the function (-1 where the build knows
  // none); `vector` the interrupt vector of a routine entered by an
  // interrupt, -1 for a call.
  virtual void entered(int function, int vector, Cycles at) = 0;
  virtual void left(int function, int vector, Cycles entered, Cycles at) = 0;
};

}  // namespace sim
