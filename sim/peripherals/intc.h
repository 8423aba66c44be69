// Interrupt controller: flags (IFS), enables (IEC), priorities (IPC), the
// multi-vector mode bit and INTSTAT. It works out the highest request that is
// flagged, enabled and of non-zero priority; the CPU (sim/board.h) takes it
// when that priority is above the current level and interrupts are enabled.
// Among equal priorities the higher sub-priority wins, then the lower vector.
#pragma once

#include <cstdint>

#include "sim/engine/bus.h"

namespace sim {

class State;

// A source that holds a request as a level (a UART's transmit request while
// its FIFO has room). The IFS flag is sticky and says only that the condition
// arose once; a consumer that starts on a request already up (DMA at enable)
// asks the source whether it holds now.
class RequestLevel {
 public:
  virtual ~RequestLevel() = default;
  virtual bool drives(int irq) const = 0;  // the request lines it holds as levels
  virtual bool asserted(int irq) const = 0;
};

class Intc : public Device {
 public:
  explicit Intc(Diagnostics& diag) : diag_(diag) { reset(); }

  const char* name() const override { return "intc"; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // Request lines, used by the models.
  // Every raise, even of a flag already set, is also an event for the raise
  // observer: the DMA controller starts its cells on request events.
  using RaiseObserver = void (*)(void* context, int irq);
  void observe_raises(RaiseObserver observer, void* context) {
    raise_observer_ = observer;
    raise_context_ = context;
  }
  void raise(int irq);
  void clear(int irq);
  bool flagged(int irq) const { return (ifs_[irq >> 5] >> (irq & 31)) & 1u; }
  bool enabled(int irq) const { return (iec_[irq >> 5] >> (irq & 31)) & 1u; }

  // Highest deliverable request: its priority (0 = none) and vector.
  int top_priority() const { return top_priority_; }
  int top_vector() const { return top_vector_; }
  bool multi_vector() const { return (intcon_ & (1u << 12)) != 0; }
  int priority_of_vector(int vector) const;
  void note_taken(int vector, int priority);  // INTSTAT
  // A taken vector with no routine bound is masked so that it is not taken again.
  void mask_vector(int vector);

  static int vector_of(int irq);

 private:
  void update();
  void consider(int irq);
  int sub_priority_of_vector(int vector) const;

  Diagnostics& diag_;
  std::uint32_t intcon_ = 0, intstat_ = 0, iptmr_ = 0;
  std::uint32_t ifs_[2] = {}, iec_[2] = {}, ipc_[11] = {};
  int top_priority_ = 0, top_sub_ = -1, top_vector_ = -1;
  RaiseObserver raise_observer_ = nullptr;
  void* raise_context_ = nullptr;
};

}  // namespace sim
