/*
 * Follows the core's events and tells the probe when a scheduler turn or an interrupt begins and
 * ends. A call out of the scheduler's address range opens a turn, and a register jump to the
 * remembered return address closes it. Interrupts and exceptions share one stack, which tells an
 * eret which kind of entry it ends.
 */
#include "sim/debug/timeline_observer.h"

namespace sim::debug {
namespace {
constexpr const char* kScheduler = "protothread_sched";  // the kernel's scheduler thread
constexpr std::size_t kMaxNesting = 16;
}  // namespace

TimelineObserver::TimelineObserver(const m4k::Core& core, Symbols symbols, CpuProbe& probe)
    : core_(core), symbols_(std::move(symbols)), probe_(probe) {
  std::string why;
  int scheduler = symbols_.one_named(kScheduler, &why);
  // Both bounds stay 0, an empty range that no call can come from.
  if (scheduler < 0) return;  // an image without the kernel's scheduler has no turns
  scheduler_lo_ = symbols_.function(scheduler).address;
  scheduler_hi_ = scheduler_lo_ + symbols_.function(scheduler).size;
}

std::string TimelineObserver::name_of(std::uint64_t address) {
  int symbol = symbols_.find(static_cast<std::uint32_t>(address));
  return symbol >= 0 ? symbols_.function(symbol).name : std::string();
}

void TimelineObserver::on_call(std::uint32_t from, std::uint32_t target, Cycles now) {
  // One unsigned comparison tests both bounds: an address below scheduler_lo_ wraps to a large
  // offset.
  if (from - scheduler_lo_ >= scheduler_hi_ - scheduler_lo_) return;
  // A call made again (its delay slot was interrupted) starts the turn anew.
  if (turn_returns_to_ != kNoTurn) probe_.turn_ended(now);
  // The call returns past its delay slot: a call at 0x100 returns to 0x108.
  turn_returns_to_ = from + 8;
  probe_.turn_started(target, now);
}

void TimelineObserver::on_register_jump(std::uint32_t, std::uint32_t target, Cycles now) {
  // Outside a turn this compares with the odd kNoTurn, which no return address equals.
  if (target != turn_returns_to_) return;
  turn_returns_to_ = kNoTurn;
  probe_.turn_ended(now);
}

void TimelineObserver::on_interrupt(int vector, std::uint32_t handler, Cycles now) {
  if (entered_.size() >= kMaxNesting) return;
  entered_.push_back(true);
  // The jump is decoded only when the handler changes; an entry that does not start with a plain
  // jump counts as the routine itself.
  if (handler != last_handler_) last_handler_ = handler, last_routine_ = jump_at(core_, handler).value_or(handler);
  probe_.interrupt_entered(vector, last_routine_, now);
}

void TimelineObserver::on_exception(std::uint32_t, Cycles) {
  // Recorded but not told to the probe, so that its eret does not end the interrupt beneath it.
  if (entered_.size() < kMaxNesting) entered_.push_back(false);
}

void TimelineObserver::on_eret(std::uint32_t, Cycles now) {
  if (entered_.empty()) return;
  bool interrupt = entered_.back();
  entered_.pop_back();
  if (interrupt) probe_.interrupt_returned(now);
}

}  // namespace sim::debug
