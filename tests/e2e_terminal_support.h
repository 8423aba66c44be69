// A firmware program at a terminal: RunnerAtTerminal with a pseudo-terminal
// as its standard input and output, as a person runs it (raw mode, real-time
// pacing unless told otherwise, the Ctrl-] menu; standard error caught
// apart); RunnerOnPty with UART2 on its --pty line, as picocom attaches.
// Compiled once, in e2e_terminal_support.cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

class RunnerAtTerminal {
 public:
  explicit RunnerAtTerminal(const std::string& program, std::vector<std::string> args = {"--run-for=60"});
  ~RunnerAtTerminal();

  void type(const std::string& text);
  // Reads the terminal and standard error until `wanted` has arrived on the
  // terminal `times` times in all, or the wall-clock limit passes.
  bool wait_for(const std::string& wanted, int times = 1) { return wait(seen_, wanted, times); }
  // The same for a note of the runner's on standard error.
  bool wait_for_note(const std::string& wanted, int times = 1) { return wait(notes_, wanted, times); }
  // Opens the menu and makes a choice, each when the runner asks for it.
  bool choose(const std::string& choice);
  // The exit status, or -1 if the process does not end within the limit.
  int finish();
  const std::string& seen() const { return seen_; }
  pid_t pid() const { return pid_; }
  // Whether the terminal is back in its ordinary (canonical, echoing) mode.
  bool line_is_cooked() const;
  const std::string& notes() const { return notes_; }

 private:
  static constexpr int kLimitSeconds = 20;
  static constexpr char kMenuKey = 0x1D;  // Ctrl-]

  static int count(const std::string& text, const std::string& wanted);
  bool wait(const std::string& text, const std::string& wanted, int times);
  void drain(int timeout_ms);

  std::vector<std::string> args_;
  std::string slave_;
  pid_t pid_ = -1;
  int master_ = -1, err_ = -1;
  std::string seen_, notes_;
};


class RunnerOnPty {
 public:
  RunnerOnPty(const std::string& program, const std::vector<std::string>& options);
  ~RunnerOnPty();

  // The path noted on standard error, then the line opened as picocom would.
  bool attach();
  void type(const std::string& text);
  // Reads until `wanted` has arrived or the wall-clock limit passes.
  std::string read_until(const std::string& wanted, std::chrono::seconds limit);
  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }
  // The exit status once the run has ended by itself, or -1 if it does not
  // within the limit.
  int finish(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
  int err_ = -1, line_ = -1;
  std::string path_, seen_;
};

}  // namespace e2e
