// What a scenario's budget steps (expect-cycles, expect-load) measure: for
// each function or interrupt vector they name, its calls and the cycles
// from each one's entry to its return (what it calls, and interrupts taken
// meanwhile, included), over the whole run and since the window under way
// began. The chip image's profile tells it of functions and vectors, the
// host build of vectors (sim/probes/call_listener.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/probes/call_listener.h"

namespace sim::runner {

struct CallFigures {
  std::uint64_t calls = 0;  // that have returned
  Cycles cycles = 0;        // theirs, together
  Cycles longest = 0;
  Cycles longest_at = 0;  // when the longest began
};

class BudgetMeter : public CallListener {
 public:
  // The profile's id of a function by name, or -1 with why in *why; none
  // set: the build measures no function.
  using FunctionIds = std::function<int(const std::string& name, std::string* why)>;
  // `functions`: the build measures functions (the chip image), and gives
  // their ids before the run starts.
  explicit BudgetMeter(bool functions) : functions_(functions) {}
  void set_function_ids(FunctionIds ids) { ids_ = std::move(ids); }
  bool measures_functions() const { return functions_; }

  // The subject for a function or a vector (function "" ), or -1 with why.
  int subject(const std::string& function, int vector, std::string* why);

  // A window starts now: window() and busy() count from here.
  void start_window(Cycles now);
  const CallFigures& run(int subject) const { return subjects_[static_cast<std::size_t>(subject)].run; }
  const CallFigures& window(int subject) const { return subjects_[static_cast<std::size_t>(subject)].window; }
  // Cycles inside the subject since the window began, a call under way counted so far.
  Cycles busy(int subject, Cycles now) const;

  // CallListener
  void entered(int function, int vector, Cycles at) override;
  void left(int function, int vector, Cycles entered, Cycles at) override;

 private:
  struct Subject {
    CallFigures run, window;
    int depth = 0;        // calls under way (a function that calls itself)
    Cycles outer_at = 0;  // when the outermost began
    Cycles busy = 0;      // in the window, of the outermost calls that returned
  };
  void enter(Subject& s, Cycles at);
  void leave(Subject& s, Cycles entered, Cycles at);

  bool functions_;
  FunctionIds ids_;
  std::vector<Subject> subjects_;
  std::unordered_map<int, int> by_function_;
  std::unordered_map<int, int> by_vector_;
  Cycles window_start_ = 0;
};

}  // namespace sim::runner
