// What the host runner knows of the program it runs: its name and the devices
// its board carries. firmware_program() generates the one definition of
// kProgramTraits for each program from its FEATURES list; the `board` runner
// makes its own for the image it is given.
#pragma once

namespace sim::runner {

struct ProgramTraits {
  const char* name;
  bool has_display;  // the TFT panel: --screenshot, the menu's screenshot
  bool has_keypad;   // the expander's keypad: --keys, the menu's key press
  bool takes_image = false;  // the first argument is a chip image (the `board` runner)
};

extern const ProgramTraits kProgramTraits;

}  // namespace sim::runner

// The firmware's own main, renamed by firmware_program().
int firmware_main();
