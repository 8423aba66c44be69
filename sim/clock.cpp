#include "sim/clock.h"

#include <cstddef>

namespace sim {

Event::Event(Clock& clock, const char* name, Handler handler, void* context)
    : clock_(clock), name_(name), handler_(handler), context_(context) {
  clock_.add(this);
}

Event::~Event() { cancel(); }

void Event::schedule_at(Cycles when) {
  when_ = when < clock_.now() ? clock_.now() : when;
  pending_ = true;
  clock_.armed(this);
}

void Event::schedule_in(Cycles delay) { schedule_at(clock_.now() + delay); }

void Event::disarm() {
  pending_ = false;
  clock_.disarmed(this);
}

void Clock::armed(Event* e) {
  if (e->slot_ < 0) {
    e->slot_ = static_cast<int>(pending_.size());
    pending_.push_back(e);
  }
  if (firing_) return;
  if (e == next_event_) {
    recompute();  // it may have moved later
  } else if (!next_event_ || earlier(e, next_event_)) {
    next_ = e->when_;
    next_event_ = e;
  }
}

void Clock::disarmed(Event* e) {
  unlist(e);
  if (!firing_ && e == next_event_) recompute();
}

void Clock::unlist(Event* e) {
  if (e->slot_ < 0) return;
  Event* last = pending_.back();
  pending_[static_cast<std::size_t>(e->slot_)] = last;
  last->slot_ = e->slot_;
  pending_.pop_back();
  e->slot_ = -1;
}

void Clock::recompute() {
  Event* best = nullptr;
  Cycles when = kNever;
  std::uint64_t order = ~std::uint64_t{0};
  for (Event* e : pending_) {
    if (e->when_ < when || (e->when_ == when && e->order_ < order)) best = e, when = e->when_, order = e->order_;
  }
  next_event_ = best;
  next_ = when;
}

void Clock::fire_next() {
  Event* e = next_event_;
  now_ = e->when_;
  e->pending_ = false;
  unlist(e);
  // Most handlers arm an event again (the next period, the next frame): one
  // scan after the handler finds the next event, not one before and one in it.
  next_event_ = nullptr;
  next_ = kNever;
  firing_ = true;
  e->handler_(e->context_);
  firing_ = false;
  recompute();
}

}  // namespace sim
