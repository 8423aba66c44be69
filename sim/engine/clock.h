// The virtual clock, counted in SYSCLK cycles, and its events: one-shot
// deadlines that models arm and re-arm (a timer's period match, the end of a
// UART bit time or an SPI frame, a DMA cell). Events fire in time order; two
// events due at the same cycle fire in the order they were created.
#pragma once

#include <cstdint>
#include <vector>

#include "board/work.h"
#include "sim/engine/time_model.h"

namespace sim {

class Clock;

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

  Cycles now() const { return time_.now; }
  // When the earliest armed event is due (kNever when none is).
  Cycles next_deadline() const { return time_.next; }
  // The time in the form the firmware's work hints move it (board/work.h):
  // a hint adds to `now` and calls in only once `now` reaches `next`.
  board::HostTime& time() { return time_; }

  // Moves time forward, firing every event that falls due on the way.
  // Inline and short: it runs at every costed point, and most find no event due.
  void advance(Cycles delta) {
    Cycles target = time_.now + delta;
    if (__builtin_expect(time_.next <= target, 0)) fire_until(target);
    time_.now = target;  // never behind: events fire at or before the target
  }
  void advance_to(Cycles target) {
    if (time_.next <= target) fire_until(target);
    if (target > time_.now) time_.now = target;
  }

 private:
  friend class Event;
  void add(Event* e) { e->order_ = created_++; }
  void insert(Event* e);
  void remove(Event* e);
  [[gnu::noinline]] void fire_until(Cycles target);
  void fire_next();
  void note_next() { time_.next = queue_.empty() ? kNever : queue_.back()->when_; }
  static bool earlier(const Event* a, const Event* b) {
    return a->when_ < b->when_ || (a->when_ == b->when_ && a->order_ < b->order_);
  }

  board::HostTime time_{0, kNever};
  // Only the armed events, a handful at any time, the earliest last: firing
  // takes the back, and a re-armed period usually goes in near it.
  std::vector<Event*> queue_;
  std::uint64_t created_ = 0;
};

}  // namespace sim
