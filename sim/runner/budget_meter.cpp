/*
 * Keeps call counts and cycles for registered functions and vectors. subject hands out an index
 * into subjects_, entered and left look the same index up by id, and the figures are read back
 * through it. Calls that are not registered are ignored.
 */
#include "sim/runner/budget_meter.h"

#include <algorithm>

namespace sim::runner {

int BudgetMeter::subject(const std::string& function, int vector, std::string* why) {
  std::unordered_map<int, int>* table = &by_vector_;
  int key = vector;
  if (!function.empty()) {
    if (!ids_) return *why = "this build measures no function's cycles (the chip image does: board IMAGE.elf)", -1;
    if ((key = ids_(function, why)) < 0) return -1;
    table = &by_function_;
  }
  // A repeated request gets the index it had before; an index also stays valid when subjects_
  // grows.
  auto [it, added] = table->emplace(key, static_cast<int>(subjects_.size()));
  if (added) subjects_.emplace_back();
  return it->second;
}

void BudgetMeter::start_window(Cycles now) {
  window_start_ = now;
  // depth and outer_at are kept, so a call under way still counts from the window's start.
  for (Subject& s : subjects_) s.window = {}, s.busy = 0;
}

Cycles BudgetMeter::busy(int subject, Cycles now) const {
  const Subject& s = subjects_[static_cast<std::size_t>(subject)];
  // Entered at 100, window from 150, now 180: 30 cycles.
  return s.busy + (s.depth > 0 ? now - std::max(s.outer_at, window_start_) : 0);
}

void BudgetMeter::enter(Subject& s, Cycles at) {
  if (s.depth++ == 0) s.outer_at = at;
}

void BudgetMeter::leave(Subject& s, Cycles entered, Cycles at) {
  const Cycles took = at - entered;
  for (CallFigures* f : {&s.run, &s.window}) {
    if (f == &s.window && entered < window_start_) continue;  // a call begun before the window
    ++f->calls;
    f->cycles += took;
    if (took > f->longest) f->longest = took, f->longest_at = entered;
  }
  // Only the outermost return adds busy time, so recursion is not counted twice: entries at 10 and
  // 20 returning at 50 and 30 give 40 busy cycles, while f->cycles gets 10 + 40.
  if (s.depth > 0 && --s.depth == 0) s.busy += at - std::max(s.outer_at, window_start_);
}

void BudgetMeter::entered(int function, int vector, Cycles at) {
  if (auto it = by_function_.find(function); function >= 0 && it != by_function_.end()) enter(subjects_[it->second], at);
  if (auto it = by_vector_.find(vector); vector >= 0 && it != by_vector_.end()) enter(subjects_[it->second], at);
}

void BudgetMeter::left(int function, int vector, Cycles entered, Cycles at) {
  if (auto it = by_function_.find(function); function >= 0 && it != by_function_.end())
    leave(subjects_[it->second], entered, at);
  if (auto it = by_vector_.find(vector); vector >= 0 && it != by_vector_.end()) leave(subjects_[it->second], entered, at);
}

}  // namespace sim::runner
