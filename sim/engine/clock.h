// The virtual clock, counted in SYSCLK cycles, and its events: one-shot
// deadlines that models arm and re-arm (a timer's period match, the end of a
// UART bit time or an SPI frame, a DMA cell). Events fire in time order; two
// events due at the same cycle fire in the order they were created.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/time_model.h"

namespace sim {

class Clock;
class State;

class Event {
 public:
  using Handler = void (*)(void* context);

  Event(Clock& clock, const char* name, Handler handler, void* context);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  void schedule_at(Cycles when);
  void schedule_in(Cycles delay);
  void cancel() {
    if (pending_) disarm();
  }
  bool pending() const { return pending_; }
  Cycles when() const { return when_; }
  const char* name() const { return name_; }

 private:
  friend class Clock;
  void disarm();

  Clock& clock_;
  const char* name_;
  Handler handler_;
  void* context_;
  Cycles when_ = 0;
  bool pending_ = false;     // in the clock's queue
  std::uint64_t order_ = 0;  // creation order, for events due at the same cycle
};

class Clock {
 public:
  static constexpr Cycles kNever = ~Cycles{0};

  Clock() = default;
  ~Clock() { release_countdown(); }
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  Cycles now() const { return deadline_ - 1 - static_cast<Cycles>(*left_); }
  // When the earliest armed event is due (kNever when none is).
  Cycles next_deadline() const { return next_; }

  // Moves time forward, firing every event that falls due on the way.
  // Inline and short: it runs at every costed point, and most find no event due.
  void advance(Cycles delta) {
    std::int64_t& left = *left_;
    left -= static_cast<std::int64_t>(delta);
    if (__builtin_expect(left < 0, 0)) fire_until(now());
  }
  void advance_to(Cycles target) {
    Cycles t = now();
    if (target > t) advance(target - t);
    else if (next_deadline() <= target) fire_until(target);
  }

  // Work charged past the next event before it fired (a work hint counts
  // the countdown down itself): the time goes back to that event, and the
  // cycles charged past it are returned, to be charged again after it.
  Cycles take_back_past_next_event() {
    Cycles t = now(), next = next_deadline();
    if (next >= t) return 0;
    set_now(next);
    return t - next;
  }

  // The time is kept as a countdown: the cycles left until the next event's
  // deadline, less one, so that an event is due as soon as it goes below
  // zero. The firmware's work hints (board/work.h) count it down themselves;
  // the current board's clock keeps it where they find it, `where`, until it
  // is released (then in the clock again).
  void hold_countdown_at(std::int64_t* where) {
    *where = *left_;
    left_ = where;
  }
  void release_countdown() {
    own_left_ = *left_;
    left_ = &own_left_;
  }

  // The time, for a snapshot. Loaded, it is set without firing anything; the
  // models' events are armed again by their own carry(), and an event still
  // armed for a time before it (a runner's, from before the load) falls due
  // at once instead of moving the time back.
  void carry(State& state);

 private:
  friend class Event;
  // With nothing armed the countdown runs to a horizon this far ahead, where
  // a costed point finds nothing due and starts it again.
  static constexpr Cycles kHorizon = Cycles{1} << 40;

  void add(Event* e) { e->order_ = created_++; }
  // Puts `e`, armed or not, where its when_ now sorts it; the time is `t`.
  void place(Event* e, Cycles t);
  void remove(Event* e);
  // Fires the events due at or before `target`, then holds the time at the
  // later of `target` and the present.
  [[gnu::noinline]] void fire_until(Cycles target);
  void set_now(Cycles t) { *left_ = static_cast<std::int64_t>(deadline_ - 1 - t); }
  // The next event noted after the queue changed, and the time set to `t`.
  void note_next(Cycles t) {
    const bool none = queue_.empty();
    next_ = none ? kNever : queue_.back()->when_;
    deadline_ = none ? t + kHorizon : next_;
    set_now(t);
  }
  static bool earlier(const Event* a, const Event* b) {
    return a->when_ < b->when_ || (a->when_ == b->when_ && a->order_ < b->order_);
  }

  Cycles deadline_ = kHorizon;  // the next event's, or the horizon
  Cycles next_ = kNever;        // the next event's, or kNever: next_deadline() in one load
  std::int64_t own_left_ = static_cast<std::int64_t>(kHorizon - 1);
  std::int64_t* left_ = &own_left_;
  // Only the armed events, a handful at any time, the earliest last: firing
  // takes the back, and a re-armed period usually goes in near it.
  std::vector<Event*> queue_;
  std::uint64_t created_ = 0;
};

}  // namespace sim
