// The process's own standard input and output as the console's far end: raw
// mode for a terminal (restored on every way out), reads that never block the
// simulation, and unbuffered writes of the bytes that leave the UART. Nothing
// but UART bytes ever goes to standard output; notes go to standard error.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace sim::runner {

class HostConsole {
 public:
  // Looks at stdin; a terminal is switched to raw mode at once.
  void open();
  // Puts the terminal back as it was; safe to call more than once and from a
  // signal handler.
  void restore();

  bool is_terminal() const { return terminal_; }
  bool at_end() const { return eof_; }

  // Everything up to end of file (for a pipe or file in fast mode).
  std::string read_to_end();
  // What can be read now without waiting; sets at_end() on end of file.
  std::string read_available();
  // One byte, waiting for it (the escape menu); -1 at end of file.
  int read_byte_blocking();
  // Bytes that came in one read with Ctrl-]: the menu reads them first, and
  // what it leaves is taken back afterwards.
  void unread(std::string_view bytes) { unread_.insert(0, bytes); }
  std::string take_unread() { return std::exchange(unread_, std::string()); }

  // One byte of UART output to standard output, written through at once.
  static void write_output(char byte);
  // A note for the person at the console on standard error; in raw mode each
  // line end is written as CR LF.
  void note(const std::string& text) const;

 private:
  bool terminal_ = false;
  bool eof_ = false;
  std::string unread_;
};

}  // namespace sim::runner
