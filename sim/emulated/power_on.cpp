/*
 * Snapshots a throwaway board just after reset, then restores that state on demand.
 */
#include "sim/emulated/power_on.h"

namespace sim::emulated {

// Only a reference is kept, so the image must outlive this object.
PowerOn::PowerOn(const ElfImage& image) : image_(image) {
  Board board;
  EmulatedCpu cpu(board);
  cpu.load(image_);
  cpu.reset();
  state_ = cpu.save_state();
}

void PowerOn::reset(EmulatedCpu& cpu) const {
  cpu.load(image_);
  cpu.load_state(state_);
  cpu.cancel_pause();
  cpu.board().set_replaying(false);
}

}  // namespace sim::emulated
