// What the CPU side did, for a probe that draws it in time (the timeline):
// interrupt routines from entry to return, and the scheduler's turns from the
// call of a thread to its return. The host build tells it from its dispatch
// and the kernel's turn hints; the chip image from the emulated core. Code is
// named by its address in the side's own address space, which the probe's
// owner knows how to name.
#pragma once

#include <cstdint>

#include "sim/engine/time_model.h"

namespace sim {

class CpuProbe {
 public:
  virtual ~CpuProbe() = default;
  virtual void interrupt_entered(int vector, std::uint64_t routine, Cycles at) = 0;
  virtual void interrupt_returned(Cycles at) = 0;
  virtual void turn_started(std::uint64_t thread, Cycles at) = 0;
  virtual void turn_ended(Cycles at) = 0;
};

}  // namespace sim
