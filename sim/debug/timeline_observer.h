// The chip image's side of the timeline: the core's interrupt entries and
// erets, and the scheduler's turns, told to the timeline as the host build's
// dispatch and turn hints tell it. A turn is a call made from the kernel's
// scheduler function (protothread_sched, found by the image's symbols),
// ended by the jump back to its return address; the image's symbols name
// the threads and routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/debug/symbols.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/m4k/core.h"
#include "sim/probes/cpu_probe.h"

namespace sim::debug {

class TimelineObserver : public m4k::Observer, public emulated::Supervisor {
 public:
  TimelineObserver(const m4k::Core& core, Symbols symbols, CpuProbe& probe);

  // emulated::Supervisor: it only watches.
  m4k::Observer& observer() override { return *this; }
  Cycles look_at(Cycles) override { return ~Cycles{0}; }
  bool look(m4k::Stop) override { return false; }

  // The function's name for an address of the image ("" outside every symbol).
  std::string name_of(std::uint64_t address);

  void on_call(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_register_jump(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_interrupt(int vector, std::uint32_t handler, Cycles now) override;
  void on_exception(std::uint32_t handler, Cycles now) override;
  void on_eret(std::uint32_t resumes_at, Cycles now) override;

 private:
  static constexpr std::uint32_t kNoTurn = 1;  // no return address is odd

  const m4k::Core& core_;
  Symbols symbols_;
  CpuProbe& probe_;
  std::uint32_t scheduler_lo_ = 0, scheduler_hi_ = 0;  // its code, [lo, hi)
  std::uint32_t turn_returns_to_ = kNoTurn;
  std::vector<bool> entered_;
  // The routine the last vector entry taken jumps to (the code is the image's, loaded once).
  std::uint32_t last_handler_ = 1, last_routine_ = 0;  // 1: no entry yet (entries are word-aligned)  // per level of nesting: an interrupt (true) or an exception
};

}  // namespace sim::debug
