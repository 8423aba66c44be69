// The escape menu a person at a terminal opens with Ctrl-]: quit, screenshot,
// reset, press a key, upload a file (typed on the console at line rate), a
// snapshot of the image's board, or type Ctrl-] itself. The simulated clock stands still while it is open.
#pragma once

#include <string>

#include "sim/runner/devices.h"
#include "sim/runner/host_console.h"
#include "sim/runner/last_program.h"
#include "sim/devices/terminal.h"

namespace sim::runner {

constexpr char kEscapeKey = 0x1D;  // Ctrl-]

class EscapeMenu {
 public:
  enum class Outcome { kResume, kQuit };

  EscapeMenu(const ProgramTraits& program, HostConsole& console, DeviceHooks& hooks, Terminal& terminal,
             LastProgram& last_program)
      : program_(program), console_(console), hooks_(hooks), terminal_(terminal), last_program_(last_program) {}

  // Shows the menu, reads one choice and carries it out.
  Outcome open();
  // The line a person at a terminal reads before raw mode: how to leave and
  // how to reach the menu.
  static std::string how_to_leave(const ProgramTraits& program);
  // The runner's line after the firmware's output when Ctrl-C, which the
  // firmware takes, is pressed twice within a second.
  static std::string interrupt_hint(const ProgramTraits& program);
  // In the runner a reset started: types the last program again when the
  // menu was asked to.
  void retype_after_reset();

 private:
  void screenshot();
  void snapshot();
  void press_key();
  void reset();
  void upload();
  // What the menu types for the file's text, with its note; false with a note when it cannot.
  bool type_program(const std::string& name, const std::string& text);
  void not_available(const char* what);
  // A line typed at the menu with echo and backspace; empty on Escape or end
  // of input, which also set `cancelled` when given.
  std::string read_line(const std::string& prompt, bool* cancelled = nullptr);
  std::string output_file(const char* what, const char* stem, const char* extension, const char* format);

  const ProgramTraits& program_;
  HostConsole& console_;
  DeviceHooks& hooks_;
  Terminal& terminal_;
  LastProgram& last_program_;
};

}  // namespace sim::runner
