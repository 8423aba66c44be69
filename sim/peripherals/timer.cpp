#include "sim/peripherals/timer.h"

#include <array>

#include "sim/engine/state.h"

namespace sim {
namespace {

enum Reg : std::uint32_t { kTcon = 0x00, kTmr = 0x10, kPr = 0x20 };

// The fields of board/sfr.h; SIDL is the one the firmware has no use for.
constexpr std::uint32_t kTcs = TxCON_TCS, kT32 = TxCON_T32, kTgate = TxCON_TGATE, kSidl = 1u << 13;
constexpr std::uint32_t kTckpsShift = TxCON_TCKPS_SHIFT, kTckpsMask = TxCON_TCKPS_MASK;
constexpr std::uint32_t kWritableC = TxCON_ON | kSidl | kTgate | kTckpsMask | kTcs;
constexpr std::uint32_t kWritableB = kWritableC | kT32;
constexpr std::uint32_t kPrReset = 0xFFFF;

// TCKPS: 1:1, 1:2, 1:4, 1:8, 1:16, 1:32, 1:64, 1:256.
constexpr std::array<Cycles, 8> kPrescale = {1, 2, 4, 8, 16, 32, 64, 256};

}  // namespace

Timer::Timer(const char* name, Type type, int irq, Clock& clock, Intc& intc, Diagnostics& diag)
    : name_(name),
      type_(type),
      irq_(irq),
      clock_(clock),
      intc_(intc),
      diag_(diag),
      match_(clock, name, &Timer::match_event, this) {
  reset();
}

void Timer::reset() {
  tcon_ = 0, tmr_ = 0, pr_ = kPrReset;
  start_ = 0, start_count_ = 0, matches_ = 0;
  match_.cancel();
}

Cycles Timer::prescale() const { return kPrescale[(tcon_ & kTckpsMask) >> kTckpsShift] * kPbclkDivider; }

// Counts since the start go up to PR, return to 0 on the next count, and
// wrap at 16 bits when the start was above PR (no match on the way up).
std::uint32_t Timer::count() const {
  if (!running()) return tmr_;
  Cycles ticks = (clock_.now() - start_) / prescale();
  Cycles reach = Cycles{start_count_} + ticks;
  if (start_count_ > pr_) {
    if (reach <= kCountMask) return static_cast<std::uint32_t>(reach);
    reach -= kCountMask + 1;  // rolled over to 0
  }
  return static_cast<std::uint32_t>(reach % (Cycles{pr_} + 1));
}

std::uint32_t Timer::read(std::uint32_t offset) {
  switch (offset & ~0xFu) {
    case kTcon: return tcon_;  // TxCON
    case kTmr: return count();  // TMRx
    case kPr: return pr_;  // PRx
  }
  diag_.report("timer.bad_offset", "%s: read of offset 0x%03X", name_, offset);
  return 0;
}

void Timer::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t alias = offset & 0xF;
  switch (offset & ~0xFu) {
    case kTcon:  // TxCON
      write_tcon(apply_alias(tcon_, alias, value, type_ == Type::kB ? kWritableB : kWritableC));
      return;
    case kTmr: {  // TMRx: the count restarts from the value written
      std::uint32_t next = apply_alias(count(), alias, value, kCountMask);
      if (running()) {
        restart(next, clock_.now());
      } else {
        tmr_ = next;
      }
      return;
    }
    case kPr: {  // PRx: the count and the prescaler phase carry on
      std::uint32_t now_count = count();
      pr_ = apply_alias(pr_, alias, value, kCountMask);
      if (running()) {
        Cycles phase = (clock_.now() - start_) % prescale();
        restart(now_count, clock_.now() - phase);
      }
      return;
    }
  }
  diag_.report("timer.bad_offset", "%s: write of 0x%08X to offset 0x%03X", name_, value, offset);
}

void Timer::write_tcon(std::uint32_t next) {
  report_unmodelled(tcon_, next);
  std::uint32_t held = count();
  bool was_running = running();
  Cycles old_prescale = prescale();
  tcon_ = next;
  if (running()) {
    Cycles at = clock_.now();
    if (was_running && prescale() == old_prescale) at -= (at - start_) % old_prescale;
    restart(held, at);
  } else {
    tmr_ = held;
    if (was_running) update();
  }
}

void Timer::report_unmodelled(std::uint32_t old_tcon, std::uint32_t new_tcon) {
  std::uint32_t raised = new_tcon & ~old_tcon;
  if (raised & kTcs) diag_.report("timer.tcs", "%s: external clock (TCS) not modelled; counting PBCLK", name_);
  if (raised & kTgate) diag_.report("timer.tgate", "%s: gated mode (TGATE) not modelled; counting ungated", name_);
  if (raised & kT32) diag_.report("timer.t32", "%s: 32-bit pair (T32) not modelled; counting 16 bits", name_);
}

void Timer::restart(std::uint32_t from_count, Cycles at) {
  start_ = at;
  start_count_ = from_count;
  update();
}

void Timer::update() {
  if (!running()) {
    match_.cancel();
    return;
  }
  // Counts from the start to the next return to 0 that is a match.
  Cycles to_match = start_count_ <= pr_ ? Cycles{pr_} - start_count_ + 1
                                        : (Cycles{kCountMask} + 1 - start_count_) + pr_ + 1;
  match_.schedule_at(start_ + to_match * prescale());
}

void Timer::on_match() {
  ++matches_;
  restart(0, clock_.now());
  intc_.raise(irq_);
}

void Timer::carry(State& state) {
  state.fields(tcon_, pr_, tmr_, start_, start_count_, matches_, match_);
}

}  // namespace sim
