#include "sim/clock.h"

#include <algorithm>

namespace sim {

Event::Event(Clock& clock, const char* name, Handler handler, void* context)
    : clock_(clock), name_(name), handler_(handler), context_(context) {
  clock_.add(this);
}

Event::~Event() { clock_.remove(this); }

void Event::schedule_at(Cycles when) {
  when_ = when < clock_.now() ? clock_.now() : when;
  pending_ = true;
  clock_.armed(this);
}

void Event::schedule_in(Cycles delay) { schedule_at(clock_.now() + delay); }

void Event::cancel() {
  if (!pending_) return;
  pending_ = false;
  clock_.disarmed(this);
}

void Clock::remove(Event* e) {
  events_.erase(std::remove(events_.begin(), events_.end(), e), events_.end());
  if (next_event_ == e) recompute();
}

void Clock::armed(Event* e) {
  if (e != next_event_ && e->when_ < next_) {
    next_ = e->when_;  // strictly the earliest: no scan needed
    next_event_ = e;
  } else if (e == next_event_ || e->when_ == next_) {
    recompute();  // keeps creation order among events due at the same cycle
  }
}

void Clock::disarmed(Event* e) {
  if (e == next_event_) recompute();
}

void Clock::recompute() {
  next_ = kNever;
  next_event_ = nullptr;
  for (Event* e : events_) {
    if (e->pending_ && e->when_ < next_) {
      next_ = e->when_;
      next_event_ = e;
    }
  }
}

void Clock::fire_next() {
  Event* e = next_event_;
  now_ = e->when_;
  e->pending_ = false;
  recompute();
  e->handler_(e->context_);
}

}  // namespace sim
