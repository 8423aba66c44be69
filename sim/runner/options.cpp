/*
 * Turns a command line into Options, or into one line that says what is wrong. parse_options
 * declares the rows of the option table to CLI11, which gathers each value as plain text; the
 * rows' own checks then convert the texts in the table's order, and the output files are compared
 * last. The first mistake ends the work. The parsers of times, keys, sends and snapshots are
 * called back from those checks, so control goes from here into the table and returns. The
 * result's error field also carries the help or version text, with the help flag set to tell them
 * from a mistake.
 */
#include "sim/runner/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "sim/runner/command_line.h"
#include "sim/runner/option_table.h"
#include "sim/runner/scenario.h"

namespace sim::runner {
namespace {

constexpr Cycles kDefaultHold = seconds_to_cycles(0.100);  // a key press lasts 100 ms unless told
constexpr double kMaxSeconds = 1e9;                        // far beyond any run, well inside Cycles

// -1 marks a character that is no hex digit, and also serves decode_escapes for one that is
// missing.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no empty part after a closing separator, so it is added here: "1:5:" becomes
  // "1", "5" and "", and the empty hold time is refused instead of being overlooked. An empty text
  // gives no parts at all.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

bool is_key(const std::string& name) {
  return name.size() == 1 && ((name[0] >= '0' && name[0] <= '9') || name[0] == '*' || name[0] == '#');
}

// KEY := ["shift+"] key {"+" key}
bool parse_key_chord(const std::string& text, KeyItem& item) {
  std::vector<std::string> names = split(text, '+');
  size_t first = 0;
  // "shift" counts as the first name alone: "shift+1+2" gives shift with the keys 1 and 2, while
  // "1+shift" fails in is_key. "shift" with nothing after it leaves first equal to the size and is
  // refused next.
  if (!names.empty() && names[0] == "shift") item.shift = true, first = 1;
  if (first >= names.size()) return false;
  for (size_t i = first; i < names.size(); ++i) {
    if (!is_key(names[i])) return false;
    // The item is filled as the names are read, so after a false answer it may hold some of the
    // keys; both callers drop it then.
    item.keys.push_back(names[i][0]);
  }
  return true;
}

// ITEM := T ":" KEY [":" MS]
std::optional<KeyItem> parse_key_item(const std::string& text, std::string& why) {
  // For "1.5:shift+3:200" the fields are the time 1.5 s, the chord shift+3 and a hold of 200 ms,
  // that is 0.2 s. Without a third field the hold stays at 100 ms.
  std::vector<std::string> fields = split(text, ':');
  if (fields.size() < 2 || fields.size() > 3) {
    why = "'" + text + "' is not T:KEY[:MS]";
    return std::nullopt;
  }
  KeyItem item{};
  std::optional<Cycles> at = parse_seconds(fields[0]);
  if (!at) {
    why = "'" + fields[0] + "' is not a time in seconds";
    return std::nullopt;
  }
  item.at = *at;
  if (!parse_key_chord(fields[1], item)) {
    why = "'" + fields[1] + "' is not a key (0-9, *, #, shift+KEY, KEY+KEY)";
    return std::nullopt;
  }
  item.hold = kDefaultHold;
  if (fields.size() == 3) {
    double seconds = 0;  // a bare number is milliseconds
    // A hold of zero would press and release in the same cycle, so it is refused along with what
    // is no duration.
    if (!parse_duration(fields[2], 1e-3, 3600, &seconds) || seconds == 0) {
      why = "'" + fields[2] + "' is not a hold time in milliseconds";
      return std::nullopt;
    }
    item.hold = seconds_to_cycles(seconds);
  }
  return item;
}

// One line: "PROGRAM: --option: what is wrong".
std::string usage_error(const ProgramTraits& program, const std::string& what) {
  return std::string(program.name) + ": " + what;
}

// An option of the table that this program does not take, given anyway:
// refused by name with the reason, before its form is looked at.
std::string refused_option(const ProgramTraits& program, int argc, const char* const* argv) {
  // Has to come before CLI11 sees the words: declare leaves out what the program does not take,
  // and CLI11 could say no more than that the option is unknown. The name is cut at the "=", so
  // "--keys=1:5" is looked up as "--keys"; words after a bare "--" are not options and end the
  // search.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    const OptionEntry* entry = find_option(arg.substr(0, arg.find('=')));
    if (entry && entry->kind != ValueKind::kImage && !takes_option(program, *entry))
      return std::string(entry->name) + ": " + refusal(*entry);
  }
  return {};
}

// "PNG" for "FILE.png": the format an output file's value names ("" for
// FILE: any name will do).
std::string file_format(std::string_view value) {
  if (value.find('.') == std::string_view::npos) return {};
  std::string format(value.substr(value.rfind('.') + 1));
  // toupper is defined for values of unsigned char and EOF, so a char that may be negative is cast
  // first.
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return format;
}

// The CLI11 app of the options `program` takes, each value kept as text for
// its entry's check.
struct Declared {
  CLI::App app;
  std::vector<std::pair<const OptionEntry*, std::vector<std::string>>> values;
  std::string image;  // the image word, when the program takes one
};

void declare(const ProgramTraits& program, Declared& d) {
  // CLI11 keeps a reference to each vector declared below and fills it during the parse. Room for
  // the whole table is reserved so that emplace_back does not move the earlier elements and leave
  // those references dangling.
  d.values.reserve(option_table().end() - option_table().begin());
  for (const OptionEntry& entry : option_table()) {
    if (!takes_option(program, entry)) continue;
    if (entry.name == std::string_view("--help")) continue;  // CLI11's own, laid out below
    d.values.emplace_back(&entry, std::vector<std::string>());
    std::vector<std::string>& values = d.values.back().second;
    if (entry.kind == ValueKind::kFlag) {
      // Nothing is bound to a flag; check_values asks the app how often it was given.
      d.app.add_flag(entry.name, entry.help);
      continue;
    }
    // The image is required, so leaving it out raises CLI11's RequiredError, which parse_options
    // uses to answer --version without an image.
    if (entry.kind == ValueKind::kImage) {  // one word: a second is not expected
      d.app.add_option("image", d.image, entry.help)->type_name(entry.value)->required();
      continue;
    }
    // Every use is kept, so that a second one is refused by name; each takes
    // its one value, never the word after it (a stray word is refused as one).
    d.app.add_option(entry.name, values, entry.help)
        ->type_name(entry.value)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  lay_out_help(d.app, find_option("--help")->help);
  d.app.footer(exit_status_help() + "At a terminal, " + kHowToLeave + ".\n");
}

// Each entry's values through its check, in the table's order; then the
// output files together. *at_place: the message points into a file the run
// reads ("FILE:LINE:COLUMN: what"), as compilers do, and stands alone.
std::string check_values(Declared& d, Options& o, bool* at_place) {
  std::vector<OutputFile> outputs, inputs;
  for (auto& [entry, values] : d.values) {
    if (entry->kind == ValueKind::kImage) values = {d.image};
    std::size_t given = entry->kind == ValueKind::kFlag ? d.app.count(entry->name) : values.size();
    if (given == 0) continue;
    // A flag given twice says the same thing twice and passes; a second value for an option that
    // takes one would silently displace the first, so it is an error.
    if (given > 1 && !entry->repeatable && entry->kind != ValueKind::kFlag)
      return std::string(entry->name) + ": given more than once";
    // A flag has no text of its own, and one empty value makes its check run exactly once.
    if (entry->kind == ValueKind::kFlag) values = {""};
    for (const std::string& value : values) {
      std::string why = entry->check(value, o);
      if (why.empty()) continue;
      *at_place = entry->kind == ValueKind::kInputFile && why.rfind(value + ":", 0) == 0;
      // With the value "a.yaml", a message "a.yaml:3:5: ..." is already a place an editor can jump
      // to and goes out bare; other messages get the option's name in front.
      if (*at_place) return why;
      return std::string(entry->kind == ValueKind::kImage ? entry->value : entry->name) + ": " + why;
    }
    // The first value is enough, as no output file row of the table is repeatable.
    if (entry->kind == ValueKind::kOutputFile) outputs.push_back({entry->name, values.front(), file_format(entry->value)});
    if (entry->kind == ValueKind::kImage) inputs.push_back({entry->name, values.front(), "the image"});
    if (entry->kind == ValueKind::kInputFile)
      inputs.push_back({entry->name, values.front(), std::string("the file of ") + entry->name});
  }
  // Concerns two options at once, so it waits until the loop has run the checks of both.
  if (!o.trace_pins.empty() && o.trace_vcd.empty()) return "--trace-pins: it chooses the pins of --trace, which is not given";
  for (const SnapshotAt& item : o.snapshots_at) outputs.push_back({"--snapshot-at", item.path, "SNAP"});
  if (o.scenario) {
    for (const Step& step : o.scenario->steps) {
      if (step.save_to.empty()) continue;
      // The name given to a step's output starts with the scenario's path and line, as in
      // "s.yaml:12: save-to", so that a complaint about it begins with that place and the test
      // below recognises it.
      outputs.push_back({o.scenario->path + ":" + std::to_string(step.line) + ": save-to", step.save_to, "PNG", true});
    }
  }
  std::string why = check_output_files(outputs, inputs);
  *at_place = o.scenario && why.rfind(o.scenario->path + ":", 0) == 0;  // a step's output: its place leads
  return why;
}

}  // namespace

// A chord alone, with neither time nor hold: the hold is the usual 100 ms, and the time is left
// for the caller to set.
std::optional<KeyItem> parse_key(const std::string& chord) {
  KeyItem item{};
  item.hold = kDefaultHold;
  if (!parse_key_chord(chord, item)) return std::nullopt;
  return item;
}

std::optional<Cycles> parse_seconds(const std::string& text) {
  double seconds = 0;
  if (!parse_seconds_value(text, kMaxSeconds, &seconds)) return std::nullopt;
  return seconds_to_cycles(seconds);
}

std::optional<std::string> decode_escapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash and tests for the end in one go: a backslash
    // that closes the text is refused, not kept.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // Takes exactly two digits: "\x41" is 4 * 16 + 1 = 65, an A, and "\x414" is an A followed
        // by a 4. The bounds are tested before each read, so "\x4" at the end gives -1 and is
        // refused.
        int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<SendItem> parse_send(const std::string& item, std::string& why) {
  // The first colon parts time from text, so the text may hold more of them: "2:A:B" types "A:B"
  // at 2 s.
  size_t colon = item.find(':');
  if (colon == std::string::npos) {
    why = "'" + item + "' is not T:TEXT";
    return std::nullopt;
  }
  std::optional<Cycles> at = parse_seconds(item.substr(0, colon));
  if (!at) {
    why = "'" + item.substr(0, colon) + "' is not a time in seconds";
    return std::nullopt;
  }
  std::optional<std::string> text = decode_escapes(item.substr(colon + 1));
  if (!text) {
    why = "'" + item.substr(colon + 1) + "' has a bad escape (" + kEscapesTaken + ")";
    return std::nullopt;
  }
  return SendItem{*at, *text};
}

std::optional<SnapshotAt> parse_snapshot_at(const std::string& item, std::string& why) {
  size_t colon = item.find(':');
  std::optional<Cycles> at = colon == std::string::npos ? std::nullopt : parse_seconds(item.substr(0, colon));
  // With no colon, at is empty and the first half of the test already holds, so colon + 1 is not
  // worked out from npos.
  if (!at || colon + 1 == item.size()) {
    why = "'" + item + "' is not T:FILE (a time in seconds and a file)";
    return std::nullopt;
  }
  return SnapshotAt{*at, item.substr(colon + 1)};
}

std::optional<std::vector<KeyItem>> parse_keys(const std::string& script, std::string& why) {
  std::vector<KeyItem> items;
  for (const std::string& text : split(script, ',')) {
    std::optional<KeyItem> item = parse_key_item(text, why);
    // An empty item, as a comma at the end leaves, has too few fields and stops the list here too.
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  return items;
}

ParseResult parse_options(const ProgramTraits& program, int argc, const char* const* argv) {
  ParseResult result;
  Declared d{CLI::App{std::string(program.name) +
                          ": the firmware on the simulated board; UART2 is standard input and output",
                      program.name},
             {},
             {}};
  declare(program, d);

  // Both looks at the raw words come before the parse, so their messages win over CLI11's. What
  // follows relies on declare having run.
  std::string wrong = refused_option(program, argc, argv);
  if (wrong.empty()) wrong = check_option_forms(d.app, argc, argv);
  if (!wrong.empty()) {
    result.error = usage_error(program, wrong);
    return result;
  }
  try {
    d.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.help = true;
    result.error = d.app.help();
    return result;
  } catch (const CLI::RequiredError&) {
    if (d.app.count("--version")) {  // needs no image, as --help does not
      result.help = true;
      result.error = version_text(program.name);
      return result;
    }
    result.error = usage_error(program, "IMAGE.elf: give the chip image to run");
    return result;
  } catch (const CLI::ExtrasError& e) {
    std::string what = describe_parse_error(e);  // CLI11's "...not expected: WORD ..."
    std::vector<std::string> extras = split(what.substr(what.rfind(": ") + 2), ' ');
    std::string extra = extras.empty() ? what : extras.front();
    for (int i = argc - 1; i > 0; --i)  // the first in the command line's order
      if (std::find(extras.begin(), extras.end(), argv[i]) != extras.end()) extra = argv[i];
    result.error = usage_error(program, "'" + extra + "': one chip image only, and that is no option");
    return result;
  } catch (const CLI::ParseError& e) {
    result.error = usage_error(program, describe_parse_error(e));
    return result;
  }
  bool at_place = false;
  std::string why = check_values(d, result.options, &at_place);
  if (!why.empty()) {
    result.error = at_place ? why : usage_error(program, why);
    return result;
  }
  if (result.options.version) {
    result.help = true;
    result.error = version_text(program.name);
  }
  return result;
}

}  // namespace sim::runner
