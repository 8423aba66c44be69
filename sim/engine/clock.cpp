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
  if (pending_) clock_.remove(this);
  when_ = when < clock_.now() ? clock_.now() : when;
  pending_ = true;
  clock_.insert(this);
}

void Event::schedule_in(Cycles delay) { schedule_at(clock_.now() + delay); }

void Event::disarm() {
  pending_ = false;
  clock_.remove(this);
}

void Clock::insert(Event* e) {
  queue_.push_back(e);
  std::size_t i = queue_.size() - 1;
  for (; i > 0 && earlier(queue_[i - 1], e); --i) queue_[i] = queue_[i - 1];
  queue_[i] = e;
  note_next();
}

void Clock::remove(Event* e) {
  std::size_t i = queue_.size();
  while (i > 0 && queue_[i - 1] != e) --i;
  if (i == 0) return;
  for (; i < queue_.size(); ++i) queue_[i - 1] = queue_[i];
  queue_.pop_back();
  note_next();
}

void Clock::fire_until(Cycles target) {
  while (next_deadline() <= target) fire_next();
  if (target > now()) set_now(target);
  note_next();  // past the horizon with nothing armed: a new one
}

void Clock::fire_next() {
  Event* e = queue_.back();
  queue_.pop_back();
  note_next();
  set_now(e->when_);
  e->pending_ = false;
  e->handler_(e->context_);
}

void Clock::carry(State& state) {
  Cycles t = now();
  state(t);
  if (!state.loading() || state.failed()) return;
  for (Event* e : queue_) e->when_ = std::max(e->when_, t);
  std::sort(queue_.begin(), queue_.end(), [](const Event* a, const Event* b) { return earlier(b, a); });
  set_now(t);
  note_next();
}

}  // namespace sim
