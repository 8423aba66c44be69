// basic-run's command line: its options read and checked, and the one form
// of a usage error (a line on standard error, exit status 2). Compiled with
// the runner's command lines (sim/CMakeLists.txt), which pay for CLI11 once.
#pragma once

#include <string>
#include <vector>

namespace basic_run {

struct Options {
  bool early = false;
  bool vars = false;
  double max_seconds = 10;
  std::vector<std::string> sets;  // VAR=N, as given
  std::string file;               // "-" for standard input
};

// Prints "basic-run: MESSAGE" and exits with the usage status.
[[noreturn]] void usage_error(const std::string& message);

// The options of the command line; --help and --version answer and exit, a
// bad option is a usage error.
Options parse_options(int argc, char** argv);

}  // namespace basic_run
