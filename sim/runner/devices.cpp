#include "sim/runner/devices.h"

#include "sim/runner/keys.h"

namespace sim::runner {

// The panel (screenshot) and keypad (press_keys) hooks go here, each behind
// its ProgramTraits flag, once the board carries those models. Reset needs the
// firmware restarted from its main and is left empty for every program so far.
void attach_devices(const ProgramTraits& program, Board& board, DeviceHooks& hooks) {
  (void)program;
  (void)board;
  (void)hooks;
  if (program.has_keypad) hooks.press_keys = keypad_press_hook(board);
}

}  // namespace sim::runner
