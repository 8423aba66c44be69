/*
 * Holds the table of the runner's options and the functions that read it. Each row joins an
 * option's name, kind, help line and takers with a small check that turns the value's text into a
 * field of Options; a check answers with a string, and an empty one means the value was taken. The
 * command line's parser finds rows with find_option, asks takes_option whether the program has a
 * use for them and words a no with refusal, while the help and Markdown builders print from the
 * same rows. The exit statuses form a second table, of text alone.
 */
#include "sim/runner/option_table.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "sim/runner/command_line.h"
#include "sim/runner/recording.h"
#include "sim/runner/scenario.h"

namespace sim::runner {
namespace {

constexpr int kMaxWindowScale = 8;  // 1920 x 2560 panel pixels already
// The literal lies beyond 2^31 - 1, so it needs a long of 64 bits, as 64-bit Linux has.
constexpr long kMaxTimelineLimit = 10'000'000'000L;  // some 800 GB: no real bound lies beyond

// The value is quoted so that an empty or blank one can still be seen in the message.
std::string not_seconds(const std::string& value) { return "'" + value + "' is not a number of seconds"; }

// A whole number from lo to hi, or nothing.
bool whole_number(const std::string& text, long lo, long hi, long* n) {
  // strtol leaves end at the first character it did not use, so "12x" stops at the x and is
  // refused below. For an empty text end points at the closing NUL, just as after a good number,
  // which is why emptiness is tested on its own. Blanks or a plus sign before the digits pass, as
  // strtol skips them.
  char* end = nullptr;
  *n = std::strtol(text.c_str(), &end, 10);
  // A number too large for long comes back from strtol as LONG_MAX, which is above each hi used in
  // this table, so the range test refuses it without a look at errno. *n is written even when the
  // answer is false; callers use it after a true one.
  return !text.empty() && *end == '\0' && *n >= lo && *n <= hi;
}

// Reads the whole scenario now, with its pictures to compare with (the files
// it writes are checked with the other outputs): a mistake is exit status 2
// before anything runs.
std::string take_scenario(const std::string& path, Options& o) {
  std::string why;
  std::optional<Scenario> scenario = load_scenario(path, &why);
  // The loader's message goes back unchanged. When it begins with the path and a colon,
  // check_values prints it alone as a place in the file; otherwise the option's name is put before
  // it.
  if (!scenario) return why;
  // Held as shared and const: copies of the Options point at the one parsed scenario, and nobody
  // can change it through them.
  o.scenario = std::make_shared<const Scenario>(std::move(*scenario));
  return {};
}

// Reads the whole recording now and checks it: a damaged, cut or foreign
// file is exit status 2 before anything runs (the program it names is
// checked when the session starts).
std::string take_recording(const std::string& path, Options& o) {
  std::string why;
  std::optional<Recording> recording = read_recording(path, &why);
  if (!recording) return why;
  // Stored already parsed, so the run that replays it works from what was checked here and not
  // from a second reading of the file.
  o.replay = std::make_shared<const Recording>(std::move(*recording));
  return {};
}

using K = ValueKind;
using T = Takers;

// The order of the rows matters beyond the help: declare walks them into the list check_values
// goes through, so the checks run in this order whatever the command line's. The lambdas capture
// nothing, which is what lets them stand as plain function pointers in a constexpr array. In
// "return o.wav = v, std::string();" the comma operator stores the value first and then returns
// the empty string, meaning no complaint. Text in a row serves --help and the Markdown table
// alike.
constexpr OptionEntry kTable[] = {
    {"--help", K::kFlag, "", "print this help and exit", T::kAll, false,
     [](const std::string&, Options&) { return std::string(); }},
    {"--version", K::kFlag, "", "print the version and the git description it was built from", T::kAll, false,
     [](const std::string&, Options& o) { return o.version = true, std::string(); }},
    {"--fast", K::kFlag, "", "run as fast as the host can (the default unless stdin is a terminal)", T::kAll, false,
     [](const std::string&, Options& o) { return o.pacing = Pacing::kFast, std::string(); }},
    {"--realtime", K::kFlag, "", "hold the simulated clock to the wall clock", T::kAll, false,
     [](const std::string&, Options& o) {
       // This works because the row of --fast comes earlier and its check has run by now:
       // "--realtime --fast" is refused just like "--fast --realtime". Moved above --fast, this
       // test would find the pacing not yet set and let the pair through.
       if (o.pacing == Pacing::kFast) return std::string("cannot be given with --fast");
       return o.pacing = Pacing::kRealTime, std::string();
     }},
    {"--run-for", K::kSeconds, "SECONDS", "stop after SECONDS of simulated time: exit status 0, or the timeout status while --expect-text or a scenario still waits",
     T::kAll, false,
     [](const std::string& v, Options& o) {
       // The optional is stored before it is tested: after a bad value run_for is empty and the
       // message is returned, so the caller drops the options anyway.
       o.run_for = parse_seconds(v);
       return o.run_for ? std::string() : not_seconds(v);
     }},
    {"--send", K::kForm, "T:TEXT",
     "type TEXT on the console at simulated time T seconds, at line rate (\\r, \\n, \\t, \\xHH escapes); repeatable",
     T::kAll, true,
     [](const std::string& v, Options& o) {
       // parse_send writes to why just when it returns nothing, so the empty why of a good item
       // doubles as the answer "taken". The option is repeatable, hence push_back: the check runs
       // once per use and the items pile up in the order given.
       std::string why;
       std::optional<SendItem> item = parse_send(v, why);
       if (item) o.sends.push_back(*item);
       return why;
     }},
    {"--screenshot", K::kOutputFile, "FILE.png", "write the panel as a 240 x 320 PNG when the run ends", T::kWithDisplay,
     false, [](const std::string& v, Options& o) { return o.screenshot_png = v, std::string(); }},
    {"--wav", K::kOutputFile, "FILE.wav",
     "record the DAC as 16-bit mono WAV at the tone timer's rate (40 MHz / 401, written as 99751 Hz)", T::kAll, false,
     [](const std::string& v, Options& o) { return o.wav = v, std::string(); }},
    {"--trace", K::kOutputFile, "FILE.vcd",
     "record the pin levels (RA0, RB1 panel select, RB4 DAC select, RB9 expander select, RB0 D/C, RB2 reset) as VCD",
     T::kAll, false, [](const std::string& v, Options& o) { return o.trace_vcd = v, std::string(); }},
    {"--trace-pins", K::kForm, "PIN,...",
     "the pins --trace records, of those it names (e.g. RA0,RB1: the DAC select's 200 000 changes a second left out)",
     T::kAll, false,
     [](const std::string& v, Options& o) {
       // Walks the names between commas. For "RA0,RB1" the passes take 0 to 3 and 4 to 7, then
       // from is 8, past the size of 7, and the loop ends. The test is <= and not < so that a
       // comma at the end still gives a pass, with an empty name to look up, instead of being
       // passed over in silence.
       for (std::size_t from = 0; from <= v.size();) {
         // find gives npos when no comma is left; min turns that into the end of the text, so that
         // end - from is the last name's length and end + 1 ends the loop.
         std::size_t end = std::min(v.find(',', from), v.size());
         const TracedPin* traced = traced_pin(v.substr(from, end - from));
         if (!traced) return "'" + v.substr(from, end - from) + "' is no pin the trace records (" + traced_pin_names() + ")";
         // Compares the pins found and not the words typed, so two spellings of one pin, should
         // the lookup know such, count as a repeat.
         for (const TracedPin& taken : o.trace_pins)
           if (taken.pin == traced->pin) return "'" + v.substr(from, end - from) + "' is named twice";
         o.trace_pins.push_back(*traced);
         from = end + 1;
       }
       return std::string();
     }},
    {"--keys", K::kForm, "T:KEY[:MS]",
     "keypad presses at simulated times, items separated by commas: KEY is 0-9, * or #, or shift+KEY, or keys "
     "joined by +; MS is the hold (default 100)",
     T::kWithKeypad, false,
     [](const std::string& v, Options& o) {
       std::string why;
       // One value carries the whole list, so it replaces o.keys where --send appends. A single
       // bad item makes parse_keys return nothing, and no part of the list is taken.
       std::optional<std::vector<KeyItem>> items = parse_keys(v, why);
       if (items) o.keys = *items;
       return why;
     }},
    {"--expect-text", K::kText, "TEXT", "end the run with status 0 once the console has shown TEXT, at the end of its line", T::kAll,
     false, [](const std::string& v, Options& o) { return o.expect_text = v, std::string(); }},
    {"--fail-text", K::kText, "TEXT",
     "end the run with status 1 once the console shows TEXT, at the end of its line (standard error says when); ' at line ' catches every BASIC error", T::kAll, false,
     [](const std::string& v, Options& o) { return o.fail_text = v, std::string(); }},
    {"--timeout", K::kSeconds, "SECONDS",
     "end the run with the timeout status after SECONDS of simulated time, unless --expect-text or the scenario "
     "came first",
     T::kAll, false,
     [](const std::string& v, Options& o) {
       o.timeout = parse_seconds(v);
       return o.timeout ? std::string() : not_seconds(v);
     }},
    {"--timeout-exit-code", K::kNumber, "N", "the exit status of a timeout, 0 to 255 (default 42)", T::kAll, false,
     [](const std::string& v, Options& o) {
       long n = 0;
       // The range is what a process can hand to its parent on a POSIX system, where eight bits of
       // the status survive: 256 would arrive as 0 and make a timeout look like success.
       if (!whole_number(v, 0, 255, &n)) return "'" + v + "' is not a whole number from 0 to 255";
       return o.timeout_exit_code = static_cast<int>(n), std::string();
     }},
    {"--serial-log-file", K::kOutputFile, "FILE", "write the console's output to FILE too, as it comes", T::kAll,
     false, [](const std::string& v, Options& o) { return o.serial_log = v, std::string(); }},
    {"--scenario", K::kInputFile, "FILE.yaml",
     "follow the steps of a YAML scenario (see examples/scenarios/); a failing step ends the run with status 1",
     T::kAll, false, take_scenario},
    {"--record", K::kOutputFile, "FILE",
     "write every input of the run to FILE as the board takes it (console bytes, key presses and releases, the "
     "menu's resets), each at its cycle, for --replay; the host programs and board alike",
     T::kAll, false, [](const std::string& v, Options& o) { return o.record = v, std::string(); }},
    {"--replay", K::kInputFile, "FILE",
     "play the inputs --record wrote, each at its cycle: the same run byte for byte (console, screenshot, WAV, "
     "VCD), ending where it ended; stdin is not read; refused for another program or image; host and board alike",
     T::kAll, false, take_recording},
    {"--record-scenario", K::kOutputFile, "FILE.yaml",
     "write the session since the last power-on as a scenario for --scenario: write-serial and press-key at their "
     "times, then wait-serial for the last line the console showed",
     T::kAll, false, [](const std::string& v, Options& o) { return o.record_scenario = v, std::string(); }},
    {"--pty", K::kFlag, "", "UART2 on a pseudo-terminal for picocom, screen or minicom (path on stderr)", T::kAll,
     false, [](const std::string&, Options& o) { return o.pty = true, std::string(); }},
    {"--window", K::kFlag, "", "show the board in a window: panel, keypad, LED, tone (real-time pacing)", T::kAll,
     false, [](const std::string&, Options& o) { return o.window = true, std::string(); }},
    {"--scale", K::kNumber, "N", "window pixels per panel pixel, 1 to 8 (default 2); also for a window opened later",
     T::kAll, false,
     [](const std::string& v, Options& o) {
       long n = 0;
       // The message takes its bound from the constant, but the help line above has its "1 to 8"
       // written out, so a new kMaxWindowScale needs that line changed too.
       if (!whole_number(v, 1, kMaxWindowScale, &n))
         return "'" + v + "' is not a whole number from 1 to " + std::to_string(kMaxWindowScale);
       return o.window_scale = static_cast<int>(n), std::string();
     }},
    {"--mute", K::kFlag, "", "the window plays no sound (M in the window toggles it)", T::kAll, false,
     [](const std::string&, Options& o) { return o.mute = true, std::string(); }},
    {"--spin-waits", K::kFlag, "",
     "spin every pass of the firmware's busy-waits instead of passing over the passes that must find the same: the "
     "same run cycle for cycle, only slower",
     T::kAll, false, [](const std::string&, Options& o) { return o.spin_waits = true, std::string(); }},
    {"--timeline", K::kOutputFile, "FILE.json",
     "write the run's timeline in the Chrome trace format (Perfetto, about:tracing): interrupts, thread turns, "
     "decoded SPI transactions, console bytes and lines, keys, pins and the run's own events (docs/timeline.md)",
     T::kAll, false, [](const std::string& v, Options& o) { return o.timeline = v, std::string(); }},
    {"--timeline-limit", K::kNumber, "N",
     "the timeline's events at most, 1 to 10^10 (default 25000000, some 60 s of basic_console); later ones are "
     "counted, not written",
     T::kAll, false,
     [](const std::string& v, Options& o) {
       long n = 0;
       // Here both the message and the help line spell the bound as 10^10; keep them in step with
       // kMaxTimelineLimit. The test before the cast keeps n at 1 or more, so no negative number
       // wraps round into a huge unsigned limit.
       if (!whole_number(v, 1, kMaxTimelineLimit, &n)) return "'" + v + "' is not a whole number from 1 to 10^10";
       return o.timeline_limit = static_cast<std::uint64_t>(n), std::string();
     }},
    {"--timeline-dac", K::kFlag, "",
     "the timeline shows each DAC word as a slice, and the DAC select's pin, instead of the words per second",
     T::kAll, false, [](const std::string&, Options& o) { return o.timeline_dac = true, std::string(); }},
    {"IMAGE.elf", K::kImage, "IMAGE.elf", "the chip image to run (ELF), the one word that is no option",
     T::kImageRunner, false, [](const std::string& v, Options& o) { return o.image = v, std::string(); }},
    {"--isr-cycles", K::kFlag, "",
     "at the end, each interrupt vector's entries and cycles from entry to eret (standard error)", T::kImageRunner,
     false, [](const std::string&, Options& o) { return o.isr_cycles = true, std::string(); }},
    {"--core-stats", K::kFlag, "",
     "at the end, the instructions the core ran and the cycles they took (standard error)", T::kImageRunner, false,
     [](const std::string&, Options& o) { return o.core_stats = true, std::string(); }},
    {"--gdb", K::kNumber, "PORT",
     "hold the image at its reset vector for GDB on 127.0.0.1:PORT (gdb-multiarch IMAGE.elf -ex 'target remote "
     ":PORT'); the clock stands still while it is halted",
     T::kImageRunner, false,
     [](const std::string& v, Options& o) {
       long port = 0;
       // Port 0 is left out because a socket bound to it gets a port of the system's choosing,
       // which the user could not name to GDB beforehand.
       if (!whole_number(v, 1, 65535, &port)) return "'" + v + "' is not a port number from 1 to 65535";
       return o.gdb_port = static_cast<int>(port), std::string();
     }},
    {"--snapshot-at", K::kForm, "T:FILE.snap",
     "write a snapshot of the image's whole board at simulated time T seconds to FILE.snap, for --from-snapshot; "
     "repeatable",
     T::kImageRunner, true,
     [](const std::string& v, Options& o) {
       std::string why;
       // The row's kind is kForm, since the value is a time and a file together, so the general
       // handling of output files passes it by. check_values adds the path of each item collected
       // here to the outputs by itself.
       std::optional<SnapshotAt> item = parse_snapshot_at(v, why);
       if (item) o.snapshots_at.push_back(*item);
       return why;
     }},
    {"--from-snapshot", K::kInputFile, "FILE.snap",
     "start from a snapshot of this image: the rest of the run it was taken of, with this run's options (their "
     "times count from power-on) and outputs from its time on",
     T::kImageRunner, false, [](const std::string& v, Options& o) { return o.from_snapshot = v, std::string(); }},
    {"--profile", K::kOutputFile, "FILE",
     "write the run's cycles by function when it ends, in the callgrind format (callgrind_annotate, KCachegrind)",
     T::kImageRunner, false, [](const std::string& v, Options& o) { return o.profile = v, std::string(); }},
    {"--coverage", K::kOutputFile, "FILE.info",
     "write the lines, functions and branches of the image's sources that the run ran, with their counts, when it "
     "ends: an LCOV tracefile (lcov -a merges runs, genhtml renders them; scripts/coverage.sh)",
     T::kImageRunner, false, [](const std::string& v, Options& o) { return o.coverage = v, std::string(); }},
};

// The status is text and not a number because one row can stand for a whole range, as "128 + N"
// does.
struct ExitStatus {
  const char* status;  // "0", "128 + N"
  const char* meaning;
};

// These rows are words for the help and the document and decide nothing: a changed row does not
// change what a run exits with, so the two must be kept in step by hand. The rows come out in this
// order.
constexpr ExitStatus kExitStatuses[] = {
    {"0", "the run ended: --run-for, --expect-text, a scenario that passed, a replay played to its end, or the "
          "firmware's exit(0)"},
    {"1",
     "the firmware stopped with exit(1) or with a status outside 0..255, the image's core stopped for good, "
     "--fail-text was seen, a scenario step failed or a replay went another way than its recording (one line says "
     "which)"},
    {"2", "bad usage (the message names the option), a bad scenario file (FILE:LINE:COLUMN: what is wrong), a "
          "recording that is damaged, cut short, of another version or of another program, or a snapshot that is "
          "damaged or of another image, build or format version"},
    {"3", "an output could not be written (the message names it)"},
    {"42", "--timeout passed first (--timeout-exit-code sets another status)"},
    {"128 + N", "after signal N"},
};

// Words for the last column of the Markdown table. The switch has no default, so a compiler that
// warns of unhandled enumerators points here when Takers grows.
const char* takers_text(Takers takers) {
  switch (takers) {
    case Takers::kAll: return "all";
    case Takers::kWithDisplay: return "with a display";
    case Takers::kWithKeypad: return "with a keypad";
    case Takers::kImageRunner: return "`board`";
  }
  // Reached by no named enumerator; it gives the function a value on the path that the compiler
  // cannot rule out.
  return "";
}

}  // namespace

// The pair of pointers leads into kTable, which lives as long as the process, so callers may keep
// the list and pointers to its entries.
OptionList option_table() { return {std::begin(kTable), std::end(kTable)}; }


// Compares whole names, one row after another: "--run" does not find "--run-for", and a word with
// "=VALUE" on it must be cut by the caller first. The image row has a name without dashes and is
// found like the others, so callers that mean options alone have to look at the kind.
const OptionEntry* find_option(std::string_view name) {
  for (const OptionEntry& entry : kTable)
    if (name == entry.name) return &entry;
  return nullptr;
}

// Turns the row's Takers into the one trait of the program that answers it. A program may well
// have both a display and a keypad; each row asks about one of them.
bool takes_option(const ProgramTraits& program, const OptionEntry& entry) {
  switch (entry.takers) {
    case Takers::kAll: return true;
    case Takers::kWithDisplay: return program.has_display;
    case Takers::kWithKeypad: return program.has_keypad;
    case Takers::kImageRunner: return program.takes_image;
  }
  return false;
}

// Meant to be asked after takes_option has said no. For a kAll row there is no reason to give, and
// the text is empty.
std::string refusal(const OptionEntry& entry) {
  switch (entry.takers) {
    case Takers::kWithDisplay: return "this program has no display";
    case Takers::kWithKeypad: return "this program has no keypad";
    case Takers::kImageRunner: return "only board, the image runner, takes it";
    case Takers::kAll: break;
  }
  return {};
}

std::string exit_status_help() {
  std::size_t widest = 0;
  // The widest status sets the column: "128 + N" has 7 characters, so the meanings start 9
  // characters after the indent, and "0" is followed by 8 blanks. As widest is at least each size,
  // the subtraction in the padding below cannot go under zero.
  for (const ExitStatus& s : kExitStatuses) widest = std::max(widest, std::string_view(s.status).size());
  std::string text = "Exit status:\n";
  for (const ExitStatus& s : kExitStatuses) {
    std::string status = s.status;
    text += "  " + status + std::string(widest + 2 - status.size(), ' ') + s.meaning + "\n";
  }
  return text;
}

std::string readme_option_section() {
  std::string text = "| option | meaning | programs |\n|---|---|---|\n";
  for (const OptionEntry& e : kTable) {
    std::string shown = e.name;
    // Gives "--run-for=SECONDS" for an option with a value and the bare name for a flag. The image
    // row is left out as its name and value are the same word.
    if (e.kind != ValueKind::kFlag && e.kind != ValueKind::kImage) shown += std::string("=") + e.value;
    // Help texts go into the cell as they are, so a vertical bar or a line break written in a row
    // of kTable would break the Markdown table apart.
    text += "| `" + shown + "` | " + e.help + " | " + takers_text(e.takers) + " |\n";
  }
  text += "\nExit status:\n\n| status | when |\n|---|---|\n";
  for (const ExitStatus& s : kExitStatuses) text += "| " + std::string(s.status) + " | " + s.meaning + " |\n";
  return text;
}

}  // namespace sim::runner
