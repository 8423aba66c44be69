// The process's own standard input and output as the console's far end: raw
// mode for a terminal (restored on every way out), reads that never block the
// simulation, and unbuffered writes of the bytes that leave the UART. Nothing
// but UART bytes ever goes to standard output; notes go to standard error.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace sim::runner {

// The signals that end a run (main.cpp installs their handler): INT, TERM
// and HUP, and PIPE for a standard output whose reader went away.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

class HostConsole {
 public:
  // Looks at stdin; a terminal is switched to raw mode at once.
  void open();
  // Puts the terminal back as it was, its title too; safe to call more than
  // once and from a signal handler.
  void restore();
  // At a terminal, the window's title while the run lasts (the terminal's
  // own title is saved and put back by restore()).
  void show_title(const std::string& title);

  bool is_terminal() const { return terminal_; }
  bool at_end() const { return eof_; }

  // Called before every wait for input and when a signal interrupts one; the
  // wait goes on if it returns (the runner ends the run here when a signal
  // has come).
  void set_interrupt_handler(std::function<void()> handler) { on_interrupt_ = std::move(handler); }

  // Up to one chunk (4 KB), waiting for it (a pipe or file in fast mode);
  // empty at end of file.
  std::string read_chunk();
  // At most one chunk of what can be read now without waiting; sets
  // at_end() on end of file.
  std::string read_available();
  // One byte, waiting for it (the escape menu); -1 at end of file.
  int read_byte_blocking();
  // Bytes that came in one read with Ctrl-]: the menu reads them first, and
  // what it leaves is taken back afterwards.
  void unread(std::string_view bytes) { unread_.insert(0, bytes); }
  std::string take_unread() { return std::exchange(unread_, std::string()); }

  // One byte of UART output to standard output, written through at once.
  static void write_output(char byte);
  // Why writing standard output failed first (empty while it works). A
  // reader that went away is no failure: SIGPIPE ends the run instead.
  static const char* output_error();
  // A note for the person at the console on standard error; in raw mode each
  // line end is written as CR LF.
  void note(const std::string& text) const;

 private:
  void interrupted() const {
    if (on_interrupt_) on_interrupt_();
  }
  // Waits until standard input can be read without blocking.
  void wait_readable() const;

  bool terminal_ = false;
  bool eof_ = false;
  std::function<void()> on_interrupt_;
  std::string unread_;
};

}  // namespace sim::runner
