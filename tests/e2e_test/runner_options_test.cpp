// The runner's command line as a user meets it: every wrong use is one line
// naming the program and the option, before anything runs; --help lines up;
// --version says what was built; docs/running.md's option table is the one
// --help prints.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/command_line.h"
#include "sim/runner/option_table.h"
#include "sim/runner/options.h"
#include "tests/e2e_console_support.h"

namespace {

using sim::runner::parse_options;
using sim::runner::ParseResult;

// Feeds command lines to the option parser inside the test process and compares whole error texts,
// so wording, quoting and the program's name are all pinned. The traits stand for a program with
// display and keypad, one with neither, and one that also takes a chip image. Tests that need
// files share one directory per process, so each has to empty it for the next. Towards the end,
// the --help text and the table in docs/running.md are brought to one row form and compared, with
// --help taken from the built programs rather than from the parser call.
const sim::runner::ProgramTraits kConsole{"basic_console", true, true};
const sim::runner::ProgramTraits kBench{"sched_bench", false, false};
const sim::runner::ProgramTraits kImageRunner{"board", true, true, true};

// The pointers in argv borrow from program and args, which both outlive the call. The program's
// name takes the place of argv[0], and no null pointer closes the array, so the parser has to go
// by the count.
ParseResult parse(const sim::runner::ProgramTraits& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv{program.name};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_options(program, static_cast<int>(argv.size()), argv.data());
}

std::string temp_dir() {
  // The process id keeps test processes running side by side apart. Within one process each call
  // gives the same path, and mkdir's result is ignored, so a directory that is already there is
  // simply used again.
  std::string dir = ::testing::TempDir() + "runner_options_" + std::to_string(getpid());
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

TEST(RunnerOptions, EveryWrongUseIsOneLineNamingTheOption) {
  // The directory has to exist: one row gives it as the trace file itself, and others need paths
  // inside it that fail for the reason under test and not for a missing parent. The rmdir at the
  // end succeeds only on an empty directory, which shows that no check left a file there.
  const std::string dir = temp_dir();
  // When two outputs clash, the error names a fixed one of the pair and not the later argument:
  // the last row gives --serial-log-file first and it is still the one refused. The row with
  // "/../" spells one directory two ways: for /tmp/runner_options_42 it gives
  // /tmp/runner_options_42/../runner_options_42/a, so comparing the strings alone would miss the
  // clash.
  struct Row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"--run-for="}, "--run-for: needs SECONDS, not an empty value"},
      {{"--run-for"}, "--run-for: needs SECONDS"},
      {{"--keys=", "--run-for=1"}, "--keys: needs T:KEY[:MS], not an empty value"},
      {{"--run-for", "--fast"}, "--run-for: needs SECONDS"},
      {{"--run-for=abc"}, "--run-for: 'abc' is not a number of seconds"},
      {{"--run-for=1e400"}, "--run-for: '1e400' is not a number of seconds"},
      {{"--bogus"}, "--bogus: no such option (see --help)"},
      {{"--fast=yes"}, "--fast: takes no value"},
      {{"--fast", "--realtime"}, "--realtime: cannot be given with --fast"},
      {{"--realtime", "--fast"}, "--realtime: cannot be given with --fast"},
      {{"--run-for=1", "--run-for=2"}, "--run-for: given more than once"},
      {{"--isr-cycles"}, "--isr-cycles: only board, the image runner, takes it"},
      {{"screen.png"}, "'screen.png': not an option (options start with --)"},
      {{"--send=1"}, "--send: '1' is not T:TEXT"},
      {{"--keys=1:A"}, "--keys: 'A' is not a key (0-9, *, #, shift+KEY, KEY+KEY)"},
      {{"--scale=9"}, "--scale: '9' is not a whole number from 1 to 8"},
      {{"--scale=abc"}, "--scale: 'abc' is not a whole number from 1 to 8"},
      {{"--screenshot=/nonexistent/dir/x.png"},
       "--screenshot: cannot write '/nonexistent/dir/x.png': No such file or directory"},
      {{"--wav=/nonexistent/x.wav"}, "--wav: cannot write '/nonexistent/x.wav': No such file or directory"},
      {{"--screenshot=x.jpg"}, "--screenshot: 'x.jpg': the file is a PNG; give a name ending in .png"},
      {{"--wav=tone.mp3"}, "--wav: 'tone.mp3': the file is a WAV; give a name ending in .wav"},
      {{"--trace=" + dir + "/pins.txt"}, "--trace: '" + dir + "/pins.txt': the file is a VCD; give a name ending in .vcd"},
      {{"--trace=" + dir}, "--trace: '" + dir + "' is a directory"},
      {{"--trace-pins=RA0"}, "--trace-pins: it chooses the pins of --trace, which is not given"},
      {{"--trace=" + dir + "/p.vcd", "--trace-pins=RA0,RB7"},
       "--trace-pins: 'RB7' is no pin the trace records (RA0, RB1, RB4, RB9, RB0, RB2)"},
      {{"--trace=" + dir + "/p.vcd", "--trace-pins=RA0,"}, "--trace-pins: '' is no pin the trace records (RA0, RB1, RB4, RB9, RB0, RB2)"},
      {{"--trace=" + dir + "/p.vcd", "--trace-pins=RB1,RB1_tft_cs"}, "--trace-pins: 'RB1_tft_cs' is named twice"},
      {{"--wav=" + dir + "/a", "--trace=" + dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/a"},
       "--trace: '" + dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/a' is already the file of --wav"},
      {{"--screenshot=" + dir + "/s", "--wav=" + dir + "/s"}, "--wav: '" + dir + "/s' is already the file of --screenshot"},
      // Neither there yet, one spelt relative to the working directory.
      {{"--serial-log-file=./i36-out.vcd", "--trace=i36-out.vcd"},
       "--serial-log-file: './i36-out.vcd' is already the file of --trace"},
  };
  for (const Row& row : rows) {
    ParseResult r = parse(kConsole, row.args);
    // A help or version answer travels in the same error string, so this flag is what tells a
    // refusal from a page of text.
    EXPECT_FALSE(r.help);
    EXPECT_EQ(r.error, "basic_console: " + row.error) << row.args[0];
  }
  EXPECT_EQ(parse(kBench, {"--screenshot=x.png"}).error, "sched_bench: --screenshot: this program has no display");
  // The option is given without its value on purpose: the missing keypad is reported, not the
  // missing value.
  EXPECT_EQ(parse(kBench, {"--keys"}).error, "sched_bench: --keys: this program has no keypad");
  const sim::runner::ProgramTraits board{"board", true, true, true};
  // For the image runner a command line with good options is still incomplete without the image.
  EXPECT_EQ(parse(board, {"--run-for=1"}).error, "board: IMAGE.elf: give the chip image to run");
  // The second bare argument is the one named. Neither file has to exist for this answer.
  EXPECT_EQ(parse(board, {"a.elf", "b.elf"}).error, "board: 'b.elf': one chip image only, and that is no option");
  // The checks leave nothing behind.
  EXPECT_EQ(::rmdir(dir.c_str()), 0) << "the directory should be empty again";
}

// An output must not be a file the run reads (the image, by device and inode,
// through a link too), nor a FIFO, which would hold the run until something
// reads it. The image stays as it was.
// One grammar of durations for the options and the scenarios: a number and
// ms or s, or a bare number in the place's own unit (the options' seconds,
// a key's milliseconds; a scenario writes its unit).
TEST(RunnerOptions, DurationsAreOneGrammar) {
  // A bare_unit of 0 means that a number without a unit is refused, which is the scenarios' case.
  // Otherwise it is the seconds one bare unit stands for: "250" with 1e-3 is 250 * 0.001 = 0.25 s,
  // while "2" with 0 is refused.
  struct Case {
    const char* text;
    double bare_unit, seconds;  // seconds < 0: refused
  } cases[] = {
      {"2", 1.0, 2.0},       {"2s", 1.0, 2.0},   {"300ms", 1.0, 0.3}, {"1.5s", 0, 1.5}, {"300ms", 0, 0.3},
      {"250", 1e-3, 0.25},   {"2", 0, -1},       {"", 1.0, -1},       {"s", 1.0, -1},   {"ms", 0, -1},
      {"-1", 1.0, -1},       {"+2", 1.0, -1},    {" 2", 1.0, -1},     {"2 s", 0, -1},   {"2min", 1.0, -1},
      {"inf", 1.0, -1},      {"nan", 1.0, -1},   {"1e400", 1.0, -1},  {"7200s", 1.0, -1}, {"0x10", 1.0, -1},
  };
  for (const Case& c : cases) {
    double seconds = -1;
    // 3600 is the upper limit in seconds, so "7200s" is refused although it is well formed.
    // "1e400" is too large for a double and is refused as well.
    bool taken = sim::runner::parse_duration(c.text, c.bare_unit, 3600, &seconds);
    EXPECT_EQ(taken, c.seconds >= 0) << "'" << c.text << "'";
    // The value is looked at only after a success, and with a tolerance of a few units in the last
    // place, since 300 ms scaled to seconds need not be the very double that 0.3 is.
    if (taken) EXPECT_DOUBLE_EQ(seconds, c.seconds) << "'" << c.text << "'";
  }
  // The options and the scenario's steps take the same spellings.
  ParseResult r = parse(kConsole, {"--run-for=1500ms", "--keys=0.5s:5:0.2s"});
  // This has to stop the test on an error, because the next line dereferences run_for, which is
  // set only if the option was taken.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(*r.options.run_for, sim::seconds_to_cycles(1.5));
  // The key's value reads as time, key and hold: key 5 at 0.5 s, held for 0.2 s.
  EXPECT_EQ(r.options.keys.at(0).hold, sim::seconds_to_cycles(0.2));
}

TEST(RunnerOptions, AnOutputThatIsTheImageOrAFifoIsRefused) {
  // The link ends in .png and the FIFO has no ending, so neither can be turned down for its name;
  // what is left to refuse is the file behind it. The image ends in .elf, and the rows below still
  // expect to hear that it is the image, not that the ending is wrong.
  const std::string dir = temp_dir(), image = dir + "/c.elf", link = dir + "/link.png", fifo = dir + "/pins";
  // The unnamed stream closes at the end of the statement, so the text is on disk before any parse
  // looks at the file.
  std::ofstream(image) << "the image";
  ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);
  // Opening a FIFO for writing normally blocks until a reader comes, and none does here, so a
  // check that simply opened its outputs would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{image, "--wav=" + image}, "--wav: '" + image + "' is the image, which the run reads"},
      {{image, "--trace=" + image}, "--trace: '" + image + "' is the image, which the run reads"},
      {{image, "--screenshot=" + link}, "--screenshot: '" + link + "' is the image, which the run reads"},
      {{image, "--trace=" + fifo}, "--trace: '" + fifo + "' is a FIFO or socket; give a file (or a device such as /dev/null)"},
  };
  for (const auto& row : rows) EXPECT_EQ(parse(kImageRunner, row.args).error, "board: " + row.error);
  // A scenario's screenshot is checked as the options' outputs are: never the
  // image or the scenario itself, nor a link to either; two steps may save to one file.
  const std::string scenario = dir + "/s.yaml";
  auto saving_to = [&](const std::string& target, const std::string& also = "") {
    std::ofstream(scenario) << "name: t\nversion: 1\nsteps:\n  - delay: 1s\n  - take-screenshot: {save-to: " << target
                            << "}\n" << also;
    return parse(kImageRunner, {image, "--scenario=" + scenario}).error;
  };
  EXPECT_EQ(saving_to(image), scenario + ":5: save-to: '" + image + "' is the image, which the run reads");
  EXPECT_EQ(saving_to(link), scenario + ":5: save-to: '" + link + "' is the image, which the run reads");
  EXPECT_EQ(saving_to(scenario),
            scenario + ":5: save-to: '" + scenario + "' is the file of --scenario, which the run reads");
  // Both steps name the same file, the second through "/./", and that is accepted.
  EXPECT_EQ(saving_to(dir + "/p.png", "  - take-screenshot: {save-to: " + dir + "/./p.png}\n"), "");
  EXPECT_EQ(parse(kImageRunner, {image, "--scenario=" + scenario, "--screenshot=" + dir + "/p.png"}).error,
            scenario + ":5: save-to: '" + dir + "/p.png' is already the file of --screenshot");
  // Each refusal above must come without opening the image for writing, which would have cut it to
  // nothing.
  std::stringstream kept;
  kept << std::ifstream(image).rdbuf();
  EXPECT_EQ(kept.str(), "the image");
  // Removing the link takes away the link itself, not its target, so the order of the list does
  // not matter. The directory must be empty before rmdir, or the next test in this process starts
  // with leftovers.
  for (const std::string& f : {image, link, fifo, scenario}) std::remove(f.c_str());
  ::rmdir(dir.c_str());
}

TEST(RunnerOptions, GoodOutputFilesPassAndAreNotTouched) {
  const std::string dir = temp_dir();
  const std::string old = dir + "/old.vcd";
  std::ofstream(old) << "kept";
  // Mixes the two spellings of a value, as the next argument and after "=". The trace names a file
  // that already has content, the other outputs name files that do not exist. The doubled
  // backslash passes a backslash and an r, not a carriage return.
  ParseResult r = parse(kConsole, {"--screenshot", dir + "/new.png", "--wav=" + dir + "/new.wav", "--trace=" + old,
                                   "--run-for", "2.5", "--send=1:b\\r"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.options.screenshot_png, dir + "/new.png");
  std::stringstream kept;
  kept << std::ifstream(old).rdbuf();
  EXPECT_EQ(kept.str(), "kept");
  // Finding out whether a path can be written may involve creating it; if so, it has to be gone
  // again when parsing returns.
  EXPECT_NE(::access((dir + "/new.png").c_str(), F_OK), 0) << "a file that was not there is not left behind";
  // The ending is compared without regard to case, and a name with no ending at all passes too.
  EXPECT_EQ(parse(kConsole, {"--screenshot=" + dir + "/SHOT.PNG", "--wav=" + dir + "/tone"}).error, "");
  std::remove(old.c_str());
  ::rmdir(dir.c_str());
}

TEST(RunnerOptions, HelpIsOneColumnWithTheValueTypesAndVersionNamesTheBuild) {
  ParseResult r = parse(kConsole, {"--help"});
  ASSERT_TRUE(r.help);
  std::istringstream lines(r.error);
  std::string line;
  std::size_t column = 0;
  int options = 0;
  while (std::getline(lines, line)) {
    // rfind with position 0 can match only at the start of the line, so this keeps the lines that
    // begin with two spaces and a dash.
    if (line.rfind("  -", 0) != 0) continue;
    ++options;
    // The first double space after the indent ends the option's name and value, and the next
    // non-space starts the description. For "  --fast  Run" the gap is at 8 and the description at
    // 10.
    std::size_t description = line.find_first_not_of(' ', line.find("  ", 2));
    // Zero stands for not yet known: the first option sets the column and the later ones have to
    // meet it.
    if (column == 0) column = description;
    EXPECT_EQ(description, column) << line;
  }
  // Without a lower bound the loop would pass on a help text in which it recognised no option at
  // all.
  EXPECT_GE(options, 10);
  for (const char* shown : {"--run-for SECONDS", "--screenshot FILE.png", "--wav FILE.wav", "--trace FILE.vcd", "--keys T:KEY[:MS]",
                            "--send T:TEXT", "--version"}) {
    EXPECT_NE(r.error.find(shown), std::string::npos) << shown;
  }
  // The first "TEXT " must be the one inside "T:TEXT ", which starts two characters earlier. If
  // "T:TEXT " were missing altogether, the sum would wrap and the comparison would fail as well.
  EXPECT_EQ(r.error.find("TEXT "), r.error.find("T:TEXT ") + 2) << "no TEXT where a number is meant";

  // The image runner asks for no image to say its version.
  for (const sim::runner::ProgramTraits* program : {&kConsole, &kImageRunner}) {
    r = parse(*program, {"--version"});
    // For the image runner this shows that the version answer comes ahead of the demand for an
    // image; otherwise the parse would end in that error with help unset.
    ASSERT_TRUE(r.help) << r.error;
    EXPECT_EQ(r.error.rfind(std::string(program->name) + " ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("(built from git "), std::string::npos) << r.error;
  }
}

// docs/running.md's section between its markers.
std::string readme_option_section() {
  std::string readme = e2e::read_file(OPTIONS_DOC_PATH);
  std::size_t begin = readme.find("<!-- options: begin");
  std::size_t end = readme.find("<!-- options: end");
  // The message stands in for the section, so a document without markers fails the comparison with
  // a readable reason.
  if (begin == std::string::npos || end == std::string::npos) return "(no option markers in docs/running.md)";
  // Moves past the whole marker line, so text after "begin" in the marker is not compared. The
  // section then runs up to the end marker and keeps its last newline.
  begin = readme.find('\n', begin) + 1;
  return readme.substr(begin, end - begin);
}

TEST(RunnerOptions, TheReadmeTableIsMadeFromTheOptionTable) {
  EXPECT_EQ(readme_option_section(), sim::runner::readme_option_section())
      << "docs/running.md's option table is out of date: run scripts/readme-options.sh";
}

// One option as --help shows it, in the table's form: "`--run-for=SECONDS` | help".
std::vector<std::string> help_rows(const std::string& help) {
  // A line "  --run-for SECONDS  help" has its gap after SECONDS. The part before it splits at its
  // first space into name and value, which are joined again with "=" to give the form the table
  // uses.
  std::vector<std::string> rows;
  std::istringstream lines(help);
  std::string line, pending;
  while (std::getline(lines, line)) {
    if (!pending.empty()) {  // a name too wide for the column has its help on the next line
      rows.push_back(pending + line.substr(line.find_first_not_of(' ')));
      pending.clear();
      continue;
    }
    // The image is a bare argument without a dash, so its line has to be let in by name.
    if (line.rfind("  -", 0) != 0 && line.rfind("  image ", 0) != 0) continue;
    std::size_t gap = line.find("  ", 2);
    std::string left = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
    std::string name = left.substr(0, left.find(' '));
    std::string value = left.find(' ') == std::string::npos ? "" : left.substr(left.find(' ') + 1);
    if (name == "-h,--help") name = "--help";
    std::string shown = name == "image" ? "IMAGE.elf" : value.empty() ? name : name + "=" + value;
    std::string head = "`" + shown + "` | ";
    // No double space means the name filled the column; the head waits here for the next line,
    // which is then taken as its help whatever it begins with.
    if (gap == std::string::npos) pending = head;
    else rows.push_back(head + line.substr(line.find_first_not_of(' ', gap)));
  }
  return rows;
}

// The table's rows that a runner takes, by the table's "programs" column.
std::vector<std::string> readme_rows(bool display, bool keypad, bool image) {
  std::vector<std::string> rows;
  std::istringstream lines(readme_option_section());
  std::string line;
  while (std::getline(lines, line)) {
    // Option rows open with a backquote in the first cell, which leaves out the heading and the
    // rule below it.
    if (line.rfind("| `", 0) != 0) continue;
    std::size_t last = line.rfind(" | ");
    // The last column starts 3 after the separator and ends 2 before the end of the line. In "|
    // `--fast` | Run | all |", 24 characters long, last is 16, so this takes 24 - 16 - 5 = 3
    // characters from 19: "all". The row kept below is then "`--fast` | Run", as help_rows builds
    // it.
    std::string takers = line.substr(last + 3, line.size() - last - 5);
    // A wording not listed here counts as not taken, so a new kind of entry in that column shows
    // up as a mismatch in the test below.
    bool taken = takers == "all" || (takers == "with a display" && display) ||
                 (takers == "with a keypad" && keypad) || (takers == "`board`" && image);
    if (taken) rows.push_back(line.substr(2, last - 2));
  }
  return rows;
}

TEST(RunnerOptions, EachProgramsHelpListsExactlyItsReadmeRowsAndEveryExitStatus) {
  struct Row {
    std::vector<std::string> command;
    bool display, keypad, image;
  } rows[] = {
      {{BASIC_CONSOLE_PATH}, true, true, false},
      {{SCHED_BENCH_PATH}, false, false, false},
      {{BOARD_RUNNER_PATH}, true, true, true},
  };
  for (const Row& row : rows) {
    e2e::Run run = e2e::run_command(row.command, {"--help"});
    ASSERT_EQ(run.status, 0) << row.command[0];
    std::vector<std::string> shown = help_rows(run.out), documented = readme_rows(row.display, row.keypad, row.image);
    // The order may differ between the two, so both are sorted; a row that is missing, extra or
    // doubled still makes them unequal.
    std::sort(shown.begin(), shown.end());
    std::sort(documented.begin(), documented.end());
    EXPECT_EQ(shown, documented) << row.command[0] << " --help and docs/running.md disagree";
    // The newline ties each number to the start of a line, and the space after it keeps "1" from
    // being found in "128 + N".
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  42 ", "\n  128 + N "})
      EXPECT_NE(run.out.find(status), std::string::npos) << row.command[0] << " lists no exit status" << status;
  }
}

}  // namespace
