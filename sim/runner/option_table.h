// The runner's options, declared once. Each entry is one option: its name,
// the kind of value it takes, its help line, which runners take it, and the
// check that takes its value into the Options. The command line (CLI11),
// --help and the option table of docs/running.md are all made from this list, and so
// is the list of exit statuses that --help and that table end with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/runner/options.h"
#include "sim/runner/program.h"

namespace sim::runner {

enum class ValueKind : std::uint8_t {
  kFlag,        // no value
  kSeconds,     // simulated seconds
  kText,        // any text but an empty one
  kNumber,      // a whole number
  kForm,        // a form of the option's own (T:TEXT, T:KEY[:MS]), named by `value`
  kOutputFile,  // a file the run writes: checked writable, no two options name one file
  kInputFile,   // a file the run reads
  kImage,       // the chip image, the one word that is no option (`board` only)
};

// Which runners take an option; the others refuse it, saying why.
enum class Takers : std::uint8_t { kAll, kWithDisplay, kWithKeypad, kImageRunner };

struct OptionEntry {
  const char* name;  // "--run-for"
  ValueKind kind;
  const char* value;  // the value as --help and messages call it ("SECONDS"); "" for a flag
  const char* help;   // the one line of --help and of the documented table
  Takers takers;
  bool repeatable;
  // Takes one value (a flag's is "") into the options; returns "" or what is
  // wrong with it, which the caller puts after "PROGRAM: --name: ".
  std::string (*check)(const std::string& value, Options& options);
};

struct OptionList {
  const OptionEntry* first;
  const OptionEntry* last;
  const OptionEntry* begin() const { return first; }
  const OptionEntry* end() const { return last; }
};

// Every option, in the order --help and the documented table list them.
OptionList option_table();
// The entry of "--name" (or of the image word "IMAGE.elf"), or nullptr.
const OptionEntry* find_option(std::string_view name);
bool takes_option(const ProgramTraits& program, const OptionEntry& entry);
// Why a program refuses an entry it does not take ("this program has no display").
std::string refusal(const OptionEntry& entry);

// The end of --help: every exit status, one a line.
std::string exit_status_help();
// The option table and exit status list of docs/running.md, in Markdown.
std::string readme_option_section();

}  // namespace sim::runner
