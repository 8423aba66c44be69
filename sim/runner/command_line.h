// What every program and tool of the project does with its command line
// before a run: the forms of the options checked in the project's own words
// (one line, "--option: what is wrong"), --help laid out in one column with
// the value types as users read them, --version, and the output files
// checked before anything is written. The options themselves are declared on
// a CLI11 app as usual; these helpers read them from there.
#pragma once

#include <string>
#include <vector>

// Declared, not included: CLI11's header is most of the compile of every
// file that reads it, and most users of these helpers need none of it.
namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace sim::runner {

// Every "--name" is an option of `app`; a flag has no "=value"; an option
// with a value has one that is not empty and is not the next option.
// Returns "" or "--name: what is wrong" (or "'word': ..." for a stray word
// when `app` takes no positional words).
std::string check_option_forms(const CLI::App& app, int argc, const char* const* argv);

// A parse error that the check above lets through, in our words.
std::string describe_parse_error(const CLI::ParseError& error);

// Our --help flag with its help line, and one column for the options and
// their value types, wide enough for all. Call it once every option is declared.
void lay_out_help(CLI::App& app, const std::string& help_line = "print this help and exit");

// "PROGRAM VERSION (built from git DESCRIPTION)", with a line end.
std::string version_text(const std::string& program);

struct OutputFile {
  std::string option;  // "--wav"
  std::string path;
  std::string format;  // "WAV"; a name's extension, if it has one, is the format's in lower case
  // Written whole at moments of its own (a scenario's screenshots): another
  // such output may name the same file, the later picture replacing it.
  bool rewritten = false;
};
// Each file can be written (created or replaced), none is a directory, a
// FIFO or a socket, none is named for another format, no two options name the
// same file, and none is one of the `inputs` the run reads (by device and
// inode; an input's `format` names it: "the image"). Nothing is left behind
// by the check. Returns "" or "--option: what is wrong".
std::string check_output_files(const std::vector<OutputFile>& files, const std::vector<OutputFile>& inputs = {});

// The one grammar of durations, for the options and the scenarios alike: a
// number followed by its unit, ms or s ("300ms", "2s", "1.5s"), or a number
// alone, taken in `bare_unit` seconds (0: the unit must be written). Finite,
// not negative, at most `max` seconds; false for anything else.
bool parse_duration(const std::string& text, double bare_unit, double max, double* seconds);
// A number of seconds from text, as the options take it: a duration whose
// bare number is seconds.
inline bool parse_seconds_value(const std::string& text, double max, double* seconds) {
  return parse_duration(text, 1.0, max, seconds);
}

}  // namespace sim::runner
