// The chip's power-on reset in the process that runs the image: the page's
// reset button, and the runner's (the menu's, a debugger's `monitor reset`,
// a recording's reset). The state of a board and core just made, the image
// placed (flash, and RAM as the loader leaves it) and the core at its reset
// vector, is kept once and put back at each reset, so that every model
// starts again exactly as its constructor makes it and no model needs a
// reset of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"

namespace sim::emulated {

class PowerOn {
 public:
  // The state is taken on a board of its own, whatever the runner has done
  // to the one it runs on so far (inputs queued, events armed).
  explicit PowerOn(const ElfImage& image);

  // `cpu` and its board at power-on: the image placed again, every model,
  // the core and RAM as kept, the clock at 0 (events of others on it are
  // theirs to arm again), no pause pending and no stretch being replayed.
  void reset(EmulatedCpu& cpu) const;

 private:
  const ElfImage& image_;
  std::vector<std::uint8_t> state_;
};

}  // namespace sim::emulated
