// Timer2 (type B) and Timer5 (type C): a 16-bit count on the peripheral clock
// through a prescaler, matched against PR. When the count has reached PR, the
// next prescaled clock returns it to 0 and raises the timer's interrupt flag,
// so one period is PR + 1 prescaled counts. Offsets from the timer's base:
// 0x00 TxCON, 0x10 TMRx, 0x20 PRx, each with CLR/SET/INV at +4/+8/+C.
//
// The count is worked out from the clock when read; the model arms one Event
// per period match, never one per count.
//
// Deliberate inaccuracies:
// - TCS (external clock), TGATE (gated accumulation) and T32 (32-bit pair) are
//   stored but not modelled: the write is reported and the timer goes on
//   counting the peripheral clock as a plain 16-bit timer.
// - SIDL is stored; the CPU never sleeps here.
// - A write to TMRx, or a change of TCKPS while running, restarts the
//   prescaler (its phase is lost); other writes keep it.
// - PRx = 0 gives a match on every prescaled count, as the arithmetic says.
#pragma once

#include <cstdint>

#include "board/sfr.h"
#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/peripherals/intc.h"

namespace sim {

class State;

class Timer : public Device {
 public:
  enum class Type { kB, kC };  // type B carries T32; type C does not

  Timer(const char* name, Type type, int irq, Clock& clock, Intc& intc, Diagnostics& diag);

  const char* name() const override { return name_; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  bool running() const { return (tcon_ & kOn) != 0; }
  std::uint32_t count() const;           // TMRx now
  std::uint32_t period() const { return pr_; }
  Cycles prescale() const;               // peripheral clocks per count
  Cycles period_cycles() const { return (Cycles{pr_} + 1) * prescale(); }
  std::uint64_t matches() const { return matches_; }

 private:
  static constexpr std::uint32_t kOn = TxCON_ON;
  static constexpr std::uint32_t kCountMask = 0xFFFF;

  void write_tcon(std::uint32_t next);
  void report_unmodelled(std::uint32_t old_tcon, std::uint32_t new_tcon);
  void restart(std::uint32_t from_count, Cycles at);
  void update();  // re-arms the match event from the current state
  void on_match();
  static void match_event(void* self) { static_cast<Timer*>(self)->on_match(); }

  const char* name_;
  Type type_;
  int irq_;
  Clock& clock_;
  Intc& intc_;
  Diagnostics& diag_;
  Event match_;

  std::uint32_t tcon_ = 0, pr_ = 0, tmr_ = 0;  // tmr_ holds the count while stopped
  // While running: the count was start_count_ at cycle start_, at a prescaler edge.
  Cycles start_ = 0;
  std::uint32_t start_count_ = 0;
  std::uint64_t matches_ = 0;
};

}  // namespace sim
