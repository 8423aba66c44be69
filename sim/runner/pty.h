// UART2 on a pseudo-terminal (--pty), so that picocom, screen or minicom can
// attach to the simulated board as to a real one. The runner keeps the pty's
// far end open itself: a terminal program may come and go, and what the
// firmware sends before one attaches waits in the pty (up to the kernel's
// buffer; beyond it, bytes are dropped as on a line nobody listens to). Input
// is read only as the line takes it, so a fast writer is held back by the
// pty rather than piling up in the runner.
#pragma once

#include <string>

#include "sim/runner/host_console.h"
#include "sim/devices/terminal.h"

namespace sim::runner {

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Makes the pty (or, after a reset, takes over the one the process had
  // before); false with a message in *error.
  bool open(std::string* error);
  bool is_open() const { return master_ >= 0; }
  // The path a terminal program opens, e.g. /dev/pts/3.
  const std::string& path() const { return path_; }

  // One byte of UART output; never blocks.
  void write_output(char byte);
  // At most one chunk (4 KB) of what the terminal program has typed, without
  // waiting; the rest waits in the pty, which holds its writer back.
  std::string read_available();

 private:
  bool take_over_from_reset();
  bool make_new(std::string* error);
  bool hold_far_end(std::string* error);

  int master_ = -1;
  int far_end_ = -1;  // the runner's own descriptor of the pty's terminal side
  std::string path_;
};

// Opens `pty` to be the far end of UART2 in place of standard input and
// output; the path goes to standard error. The session writes the console's
// output there and feeds what read_available() gives to the terminal's
// input. False with a message in *error.
bool attach_pty(PtyLine& pty, const HostConsole& console, std::string* error);

}  // namespace sim::runner
