// What the host runner knows of the program it runs: its name, the devices
// its board carries and how it takes a download. firmware_program() generates
// the one definition of kProgramTraits for each program from its FEATURES and
// DOWNLOAD; the `board` runner makes its own for the image it is given.
#pragma once

namespace sim::runner {

// How a program takes a file over the console as one download (the menu's
// upload): the command, the text, the end character; the text may not hold
// the end and has at most `capacity` characters.
struct Download {
  const char* command;
  char end;
  int capacity;
};

struct ProgramTraits {
  const char* name;
  bool has_display;  // the TFT panel: --screenshot, the menu's screenshot
  bool has_keypad;   // the expander's keypad: --keys, the menu's key press
  bool takes_image = false;  // the first argument is a chip image (the `board` runner)
  const Download* download = nullptr;  // set for a program that takes downloads
};

extern const ProgramTraits kProgramTraits;

}  // namespace sim::runner

// The firmware's own main, renamed by firmware_program().
int firmware_main();
