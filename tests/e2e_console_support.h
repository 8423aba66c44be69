// Running a built firmware program as the user would: a subprocess of the
// runner with its options, standard input from /dev/null or a file (so the
// runner paces fast), standard output (the console line) and standard error caught
// whole, and the exit status. Compiled once, in e2e_console_support.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  std::string out;  // every byte the firmware put on the line
  std::string err;
  int status = -1;  // exit status, or -1 when the process did not exit
};

// `command` (a program and its lead arguments) with `args` after it; `input`
// is the file standard input reads.
Run run_command(const std::vector<std::string>& command, const std::vector<std::string>& args,
                const std::string& input = "/dev/null");

Run run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input = "/dev/null");

// The lines of standard error in which a model reports a guest mistake of
// one of the kinds named by their prefix (e.g. "uart2.", "spi2.").
std::string reports(const std::string& err, const std::vector<std::string>& kinds);

// The runner's own notes on standard error: every line not from a model.
std::vector<std::string> runner_notes(const std::string& err);

// TEXT in the escaped form of --send: printable ASCII as it is, the rest as
// \r, \n or \xHH, and the backslash doubled.
std::string send_escaped(const std::string& text);

// --send=T:TEXT for text typed at simulated second `at`.
std::string send_at(double at, const std::string& text);

// What a person sees of a console line, for failure messages: control bytes
// spelled out.
std::string visible(const std::string& bytes);

// The times (in simulated seconds) at which the VCD signal named `signal`
// changed level after the initial dump, with the new levels.
struct Change {
  double at;
  int level;
};

std::vector<Change> vcd_changes(const std::string& vcd_text, const std::string& signal);

// One match of a regular expression in a text: where it starts, and the
// whole match ([0]) with its groups ([1] on).
struct Match {
  std::size_t at;
  std::vector<std::string> groups;
};

// Every match of `pattern` (std::regex's ECMAScript grammar) in `text`, in order.
std::vector<Match> matches(const std::string& text, const std::string& pattern);

// `text` with every match of `pattern` replaced by `with` (std::regex_replace's format).
std::string replace_all(const std::string& text, const std::string& pattern, const std::string& with);

std::string read_file(const std::string& path);

// A fresh path in the test's temporary directory.
std::string temp_path(const std::string& name);

// A PNG as 8-bit RGB triples, row by row; empty when it cannot be read.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::vector<unsigned char> rows(int first, int count) const {
    auto from = rgb.begin() + static_cast<long>(first) * width * 3;
    return {from, from + static_cast<long>(count) * width * 3};
  }
};

Picture read_png(const std::string& path);

}  // namespace e2e
