// The escape menu a person at a terminal opens with Ctrl-]: quit, screenshot,
// reset, press a key, upload a file (typed on the console at line rate), a
// snapshot of the image's board, or type Ctrl-] itself. The simulated clock stands still while it is open.
#pragma once

#include <string>

#include "sim/runner/devices.h"
#include "sim/runner/host_console.h"
#include "sim/devices/terminal.h"

namespace sim::runner {

constexpr char kEscapeKey = 0x1D;  // Ctrl-]

class EscapeMenu {
 public:
  enum class Outcome { kResume, kQuit };

  EscapeMenu(const ProgramTraits& program, HostConsole& console, DeviceHooks& hooks, Terminal& terminal)
      : program_(program), console_(console), hooks_(hooks), terminal_(terminal) {}

  // Shows the menu, reads one choice and carries it out.
  Outcome open();
  // The line a person at a terminal reads before raw mode: how to leave and
  // how to reach the menu.
  static std::string how_to_leave(const ProgramTraits& program);

 private:
  void screenshot();
  void snapshot();
  void press_key();
  void reset();
  void upload();
  void not_available(const char* what);
  // A line typed at the menu with echo and backspace; empty on Escape or end
  // of input, which also set `cancelled` when given.
  std::string read_line(const std::string& prompt, bool* cancelled = nullptr);

  const ProgramTraits& program_;
  HostConsole& console_;
  DeviceHooks& hooks_;
  Terminal& terminal_;
};

}  // namespace sim::runner
