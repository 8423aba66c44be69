// The MIPS core timer, CP0 Count: counts at SYSCLK / 2 (20 counts per
// microsecond at 40 MHz), wraps at 32 bits, and is set by mtc0 (WriteCoreTimer).
// It is not a memory-mapped register; board/'s host back end reaches it. The
// emulated core stops it while Cause.DC is 1.
//
// Compare and the core-timer interrupt (IRQ 0) are left out: no firmware here
// uses them, so Compare reads as nothing and no request is ever raised.
#pragma once

#include <cstdint>

#include "sim/engine/clock.h"
#include "sim/engine/state.h"
#include "sim/engine/time_model.h"

namespace sim {

class CoreTimer {
 public:
  explicit CoreTimer(const Clock& clock) : clock_(clock) { reset(); }

  std::uint32_t count() const { return count_at(clock_.now()); }
  // Count at `now`, no earlier than the clock and before anything changes it
  // (the emulated core's reads between two events, the clock left behind).
  std::uint32_t count_at(Cycles now) const {
    if (stopped_) return base_count_;
    return static_cast<std::uint32_t>(base_count_ + (now - base_) / kCoreTimerDivider);
  }
  // The next increment comes a full count period after the write.
  void set_count(std::uint32_t value) {
    base_ = clock_.now();
    base_count_ = value;
  }
  // Cause.DC: Count holds its value while stopped and goes on from it, a
  // full count period after the start.
  void set_stopped(bool stopped) {
    if (stopped == stopped_) return;
    set_count(count());
    stopped_ = stopped;
  }
  bool stopped() const { return stopped_; }
  void reset() {
    stopped_ = false;
    set_count(0);
  }
  void carry(State& state) { state.fields(base_, base_count_, stopped_); }

 private:
  const Clock& clock_;
  Cycles base_ = 0;
  std::uint32_t base_count_ = 0;
  bool stopped_ = false;
};

}  // namespace sim
