// What the runner can do with the devices a program's board carries, for the
// options and the escape menu. An empty hook means "not in this program".
#pragma once

#include <functional>
#include <string>

#include "sim/board.h"
#include "sim/runner/options.h"
#include "sim/runner/program.h"

namespace sim::runner {

struct DeviceHooks {
  // Writes the panel as a 240 x 320 PNG; false with a message in *error.
  std::function<bool(const std::string& path, std::string* error)> screenshot;
  // Presses the keys of `item` now and releases them after its hold time.
  std::function<void(const KeyItem& item)> press_keys;
  // Resets the board and starts the firmware again.
  std::function<void()> reset;
  // Writes a snapshot of the board to `path` at the core's next instruction
  // and says so (the image runner only).
  std::function<void(const std::string& path)> snapshot;
  // Opens the board's window (the run's session fills it in).
  std::function<void()> open_window;
};

// Fills the hooks the program's devices allow (see sim/runner/devices.cpp).
void attach_devices(const ProgramTraits& program, Board& board, DeviceHooks& hooks);

}  // namespace sim::runner
