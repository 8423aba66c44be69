#include "sim/runner/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "sim/runner/command_line.h"

namespace sim::runner {
namespace {

constexpr Cycles kDefaultHold = seconds_to_cycles(0.100);  // a key press lasts 100 ms unless told
constexpr double kMaxSeconds = 1e9;                        // far beyond any run, well inside Cycles
constexpr int kMaxWindowScale = 8;                         // 1920 x 2560 panel pixels already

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
  if (!names.empty() && names[0] == "shift") item.shift = true, first = 1;
  if (first >= names.size()) return false;
  for (size_t i = first; i < names.size(); ++i) {
    if (!is_key(names[i])) return false;
    item.keys.push_back(names[i][0]);
  }
  return true;
}

// ITEM := T ":" KEY [":" MS]
std::optional<KeyItem> parse_key_item(const std::string& text, std::string& why) {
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
    char* end = nullptr;
    long ms = std::strtol(fields[2].c_str(), &end, 10);
    if (fields[2].empty() || *end != '\0' || ms <= 0 || ms > 3'600'000) {
      why = "'" + fields[2] + "' is not a hold time in milliseconds";
      return std::nullopt;
    }
    item.hold = seconds_to_cycles(static_cast<double>(ms) / 1000.0);
  }
  return item;
}

// One line: "PROGRAM: --option: what is wrong".
std::string usage_error(const ProgramTraits& program, const std::string& what) {
  return std::string(program.name) + ": " + what;
}

constexpr const char* kExitStatuses =
    "Exit status: 0 at the end of the run, 1 when the firmware stops with exit(1), 2 for bad usage,\n"
    "128 + N after signal N.";

// The two options that need a device this program does not have.
std::string missing_device(const ProgramTraits& program, bool screenshot, bool keys) {
  if (screenshot && !program.has_display) return usage_error(program, "--screenshot: this program has no display");
  if (keys && !program.has_keypad) return usage_error(program, "--keys: this program has no keypad");
  return {};
}

}  // namespace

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
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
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
    why = "'" + item.substr(colon + 1) + "' has a bad escape (use \\r, \\n, \\t, \\\\ or \\xHH)";
    return std::nullopt;
  }
  return SendItem{*at, *text};
}

std::optional<std::vector<KeyItem>> parse_keys(const std::string& script, std::string& why) {
  std::vector<KeyItem> items;
  for (const std::string& text : split(script, ',')) {
    std::optional<KeyItem> item = parse_key_item(text, why);
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  return items;
}

ParseResult parse_options(const ProgramTraits& program, int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  bool fast = false, realtime = false, version = false;
  std::string scale;
  std::string run_for, keys, gdb_port;
  std::vector<std::string> sends;

  CLI::App app{std::string(program.name) + ": the firmware on the simulated board; UART2 is standard input and output",
               program.name};
  // One line per option; the type name is what --help shows and what an
  // error message says is wanted.
  app.add_flag("--version", version, "print the version and the git description it was built from");
  app.add_flag("--fast", fast, "run as fast as the host can (the default unless stdin is a terminal)");
  app.add_flag("--realtime", realtime, "hold the simulated clock to the wall clock");
  app.add_option("--run-for", run_for, "stop after SECONDS of simulated time, exit status 0")->type_name("SECONDS");
  app.add_option("--send", sends, "type TEXT at simulated time T seconds (\\r \\n \\xHH escapes); repeatable")
      ->type_name("T:TEXT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--wav", o.wav, "record the DAC as 16-bit mono WAV")->type_name("FILE");
  app.add_option("--trace", o.trace_vcd, "record the board's pin levels as VCD")->type_name("FILE");
  app.add_option("--screenshot", o.screenshot_png, "write the panel as PNG when the run ends")->type_name("FILE");
  app.add_flag("--pty", o.pty, "UART2 on a pseudo-terminal for picocom, screen or minicom (path on stderr)");
  app.add_flag("--window", o.window, "show the board in a window: panel, keypad, LED, tone (real-time pacing)");
  app.add_option("--scale", scale, "window pixels per panel pixel (default 2); also for a window opened from the menu")
      ->type_name("N");
  app.add_flag("--mute", o.mute, "the window plays no sound (M in the window toggles it)");
  app.add_option("--keys", keys, "keypad presses at simulated times, separated by commas")->type_name("T:KEY[:MS]");
  if (program.takes_image) {
    app.add_option("image", o.image, "the chip image to run (ELF)")->type_name("IMAGE.elf")->required();
    app.add_flag("--isr-cycles", o.isr_cycles,
                 "at the end, each interrupt vector's entries and cycles from entry to eret (standard error)");
    app.add_option("--gdb", gdb_port, "wait at reset for GDB on 127.0.0.1:PORT (target remote :PORT)")
        ->type_name("PORT");
    app.add_option("--profile", o.profile, "write the run's cycles by function for callgrind_annotate or KCachegrind")
        ->type_name("FILE");
  }
  app.footer(kExitStatuses);
  lay_out_help(app);

  std::string wrong_form = check_option_forms(app, argc, argv);
  if (!wrong_form.empty()) {
    result.error = usage_error(program, wrong_form);
    return result;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.help = true;
    result.error = app.help();
    return result;
  } catch (const CLI::RequiredError&) {
    result.error = usage_error(program, "IMAGE.elf: give the chip image to run");
    return result;
  } catch (const CLI::ParseError& e) {
    result.error = usage_error(program, describe_parse_error(e));
    return result;
  }
  if (version) {
    result.help = true;
    result.error = version_text(program.name);
    return result;
  }
  if (fast && realtime) {
    result.error = usage_error(program, "--realtime: cannot be given with --fast");
    return result;
  }

  if (app.count("--scale")) {
    char* end = nullptr;
    long n = std::strtol(scale.c_str(), &end, 10);
    if (*end != '\0' || n < 1 || n > kMaxWindowScale) {
      result.error = usage_error(program, "--scale: '" + scale + "' is not a whole number from 1 to " +
                                              std::to_string(kMaxWindowScale));
      return result;
    }
    o.window_scale = static_cast<int>(n);
  }

  if (fast) o.pacing = Pacing::kFast;
  if (realtime) o.pacing = Pacing::kRealTime;
  if (!run_for.empty() || app.count("--run-for")) {
    o.run_for = parse_seconds(run_for);
    if (!o.run_for) {
      result.error = usage_error(program, "--run-for: '" + run_for + "' is not a number of seconds");
      return result;
    }
  }
  for (const std::string& item : sends) {
    std::string why;
    std::optional<SendItem> send = parse_send(item, why);
    if (!send) {
      result.error = usage_error(program, "--send: " + why);
      return result;
    }
    o.sends.push_back(*send);
  }
  result.error = missing_device(program, app.count("--screenshot") > 0, app.count("--keys") > 0);
  if (!result.error.empty()) return result;
  if (app.count("--keys")) {
    std::string why;
    std::optional<std::vector<KeyItem>> items = parse_keys(keys, why);
    if (!items) {
      result.error = usage_error(program, "--keys: " + why);
      return result;
    }
    o.keys = *items;
  }
  if (app.count("--gdb")) {
    char* end = nullptr;
    long port = std::strtol(gdb_port.c_str(), &end, 10);
    if (gdb_port.empty() || *end != '\0' || port < 1 || port > 65535) {
      result.error = usage_error(program, "--gdb: '" + gdb_port + "' is not a port number from 1 to 65535");
      return result;
    }
    o.gdb_port = static_cast<int>(port);
  }
  std::string unwritable = check_output_files(
      {{"--screenshot", o.screenshot_png}, {"--wav", o.wav}, {"--trace", o.trace_vcd}, {"--profile", o.profile}});
  if (!unwritable.empty()) result.error = usage_error(program, unwritable);
  return result;
}

}  // namespace sim::runner
