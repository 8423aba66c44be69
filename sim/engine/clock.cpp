#include "sim/engine/clock.h"

#include <algorithm>
#include <cstddef>

#include "sim/engine/state.h"

namespace sim {

Event::Event(Clock& clock, const char* name, Handler handler, void* context)
    : clock_(clock), name_(name), handler_(handler), context_(context) {
  clock_.add(this);
}

Event::~Event() { cancel(); }

void Event::schedule_at(Cycles when) {
  const Cycles now = clock_.now();
  when_ = when < now ? now : when;
  clock_.place(this, now);
}

void Event::schedule_in(Cycles delay) { schedule_at(clock_.now() + delay); }

void Event::disarm() {
  pending_ = false;
  clock_.remove(this);
}

// An armed event moves from where it was, toward the back if it is due
// sooner now, or toward the front if later (a period re-armed); a new one
// comes in at the back.
void Clock::place(Event* e, Cycles t) {
  Event** at;
  if (e->pending_) {
    Event** last = queue_.data() + queue_.size() - 1;
    for (at = last; *at != e;) --at;
    for (; at < last && earlier(e, at[1]); ++at) at[0] = at[1];
  } else {
    e->pending_ = true;
    queue_.push_back(e);
    at = queue_.data() + queue_.size() - 1;
  }
  for (Event** first = queue_.data(); at > first && earlier(at[-1], e); --at) at[0] = at[-1];
  *at = e;
  note_next(t);
}

void Clock::remove(Event* e) {
  std::size_t i = queue_.size();
  while (i > 0 && queue_[i - 1] != e) --i;
  if (i == 0) return;
  for (; i < queue_.size(); ++i) queue_[i - 1] = queue_[i];
  queue_.pop_back();
  note_next(now());
}

// Each event fires at its own time, even one the present has passed.
void Clock::fire_until(Cycles target) {
  while (next_ <= target) {
    Event* e = queue_.back();
    queue_.pop_back();
    e->pending_ = false;
    note_next(e->when_);
    e->handler_(e->context_);
  }
  const Cycles t = now();
  note_next(target > t ? target : t);  // past the horizon with nothing armed: a new one
}

void Clock::carry(State& state) {
  Cycles t = now();
  state(t);
  if (!state.loading() || state.failed()) return;
  for (Event* e : queue_) e->when_ = std::max(e->when_, t);
  std::sort(queue_.begin(), queue_.end(), [](const Event* a, const Event* b) { return earlier(b, a); });
  note_next(t);
}

}  // namespace sim
