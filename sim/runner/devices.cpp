#include "sim/runner/devices.h"

#include "sim/runner/keys.h"
#include "sim/runner/restart.h"
#include "sim/probes/screenshot.h"

namespace sim::runner {

// The panel (screenshot) and keypad (press_keys) hooks, each behind its
// ProgramTraits flag. Reset starts the runner again (or, for the image, the
// board from power-on in the same process), so every program has it.
void attach_devices(const ProgramTraits& program, Board& board, DeviceHooks& hooks) {
  if (program.has_display) {
    hooks.screenshot = [&board](const std::string& path, std::string* error) {
      return write_panel_png(board.panel, path, error);
    };
  }
  if (program.has_keypad) hooks.press_keys = keypad_press_hook(board);
  hooks.reset = power_on_reset_hook();
}

}  // namespace sim::runner
