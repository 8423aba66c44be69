// The virtual clock, counted in SYSCLK cycles, and its events: one-shot
// deadlines that models arm and re-arm (a timer's period match, the end of a
// UART bit time or an SPI frame, a DMA cell). Events fire in time order; two
// events due at the same cycle fire in the order they were created.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/time_model.h"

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
  bool pending_ = false;
  int slot_ = -1;           // index in the clock's pending list
  std::uint64_t order_ = 0;  // creation order, for events due at the same cycle
};

class Clock {
 public:
  static constexpr Cycles kNever = ~Cycles{0};

  Cycles now() const { return now_; }
  // Not known while an event's handler runs (it reads kNever then): the next
  // event is found once the handler has re-armed what it will.
  Cycles next_deadline() const { return next_; }

  // Moves time forward, firing every event that falls due on the way.
  void advance(Cycles delta) {
    Cycles target = now_ + delta;
    while (next_ <= target) fire_next();
    now_ = target;  // never behind: events fire at or before the target
  }
  void advance_to(Cycles target) {
    while (next_ <= target) fire_next();
    if (target > now_) now_ = target;
  }

 private:
  friend class Event;
  void add(Event* e) { e->order_ = created_++; }
  void armed(Event* e);
  void disarmed(Event* e);
  void unlist(Event* e);
  void recompute();
  void fire_next();
  static bool earlier(const Event* a, const Event* b) {
    return a->when_ < b->when_ || (a->when_ == b->when_ && a->order_ < b->order_);
  }

  Cycles now_ = 0;
  Cycles next_ = kNever;
  Event* next_event_ = nullptr;
  std::vector<Event*> pending_;  // only the armed events: a handful at any time
  std::uint64_t created_ = 0;
  bool firing_ = false;  // a handler runs; next_event_ waits until it returns
};

}  // namespace sim
