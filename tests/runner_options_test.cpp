// The runner's command line as a user meets it: every wrong use is one line
// naming the program and the option, before anything runs; --help lines up;
// --version says what was built.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/options.h"

namespace {

using sim::runner::parse_options;
using sim::runner::ParseResult;

// The two programs differ in both flags, so an option the console accepts can be refused for the
// bench, as --screenshot is below.
const sim::runner::ProgramTraits kConsole{"basic_console", true, true};
const sim::runner::ProgramTraits kBench{"sched_bench", false, false};

// Calls the parser as main would, with the program's name as argv[0]. The pointers borrow the
// strings in args, which have to outlive the call. No null pointer ends the array, so argc is its
// only bound.
ParseResult parse(const sim::runner::ProgramTraits& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv{program.name};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_options(program, static_cast<int>(argv.size()), argv.data());
}

// The process id keeps test processes running side by side apart. Within one process both tests
// get the same path, so each has to empty and remove the directory when it is done.
std::string temp_dir() {
  std::string dir = ::testing::TempDir() + "runner_options_" + std::to_string(getpid());
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

TEST(RunnerOptions, EveryWrongUseIsOneLineNamingTheOption) {
  const std::string dir = temp_dir();
  // The error is written without the program's name, which the loop below puts in front. The rows
  // also cover an option standing where a value belongs, a number beyond a double's range (1e400)
  // and one file spelled by two paths: with dir /tmp/d, the --trace value /tmp/d/../d/a is the
  // --wav file /tmp/d/a.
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
      {{"--wav=" + dir + "/a", "--trace=" + dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/a"},
       "--trace: '" + dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/a' is already the file of --wav"},
      {{"--screenshot=" + dir + "/s", "--wav=" + dir + "/s"}, "--wav: '" + dir + "/s' is already the file of --screenshot"},
  };
  for (const Row& row : rows) {
    ParseResult r = parse(kConsole, row.args);
    // Help and version text travels in error too, so help has to be false for the text to count as
    // a refusal.
    EXPECT_FALSE(r.help);
    EXPECT_EQ(r.error, "basic_console: " + row.error) << row.args[0];
  }
  EXPECT_EQ(parse(kBench, {"--screenshot=x.png"}).error, "sched_bench: --screenshot: this program has no display");
  // The fourth flag makes the chip image a required argument, exactly one of them: none and two
  // are both refused.
  const sim::runner::ProgramTraits board{"board", true, true, true};
  EXPECT_EQ(parse(board, {"--run-for=1"}).error, "board: IMAGE.elf: give the chip image to run");
  EXPECT_EQ(parse(board, {"a.elf", "b.elf"}).error, "board: IMAGE.elf: one chip image only");
  // The checks leave nothing behind.
  EXPECT_EQ(::rmdir(dir.c_str()), 0) << "the directory should be empty again";
}

TEST(RunnerOptions, GoodOutputFilesPassAndAreNotTouched) {
  const std::string dir = temp_dir();
  const std::string old = dir + "/old.vcd";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // parser looks at it.
  std::ofstream(old) << "kept";
  ParseResult r = parse(kConsole, {"--screenshot", dir + "/new.png", "--wav=" + dir + "/new.wav", "--trace=" + old,
                                   "--run-for", "2.5", "--send=1:b\\r"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.options.screenshot_png, dir + "/new.png");
  std::stringstream kept;
  kept << std::ifstream(old).rdbuf();
  EXPECT_EQ(kept.str(), "kept");
  EXPECT_NE(::access((dir + "/new.png").c_str(), F_OK), 0) << "a file that was not there is not left behind";
  // The ending is compared without regard to case, and a name with no ending is accepted.
  EXPECT_EQ(parse(kConsole, {"--screenshot=" + dir + "/SHOT.PNG", "--wav=" + dir + "/tone"}).error, "");
  // rmdir removes only an empty directory, so the file goes first.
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
    if (line.rfind("  -", 0) != 0) continue;
    ++options;
    // The description starts after the first run of two or more blanks past the indent: in "
    // --fast   text" the run starts at 8 and the description at 11. The single blank in --run-for
    // SECONDS does not end the option part.
    std::size_t description = line.find_first_not_of(' ', line.find("  ", 2));
    if (column == 0) column = description;
    EXPECT_EQ(description, column) << line;
  }
  // Without this, a help text in which no line looked like an option would pass the column check.
  EXPECT_GE(options, 10);
  for (const char* shown : {"--run-for SECONDS", "--screenshot FILE", "--wav FILE", "--trace FILE", "--keys T:KEY[:MS]",
                            "--send T:TEXT", "--version"}) {
    EXPECT_NE(r.error.find(shown), std::string::npos) << shown;
  }
  // The first TEXT has to be the one inside T:TEXT, two characters in. If neither occurs, npos + 2
  // wraps to 1 and still differs from npos.
  EXPECT_EQ(r.error.find("TEXT "), r.error.find("T:TEXT ") + 2) << "no TEXT where a number is meant";

  r = parse(kConsole, {"--version"});
  ASSERT_TRUE(r.help);
  EXPECT_EQ(r.error.rfind("basic_console ", 0), 0u) << r.error;
  EXPECT_NE(r.error.find("(built from git "), std::string::npos) << r.error;
}

}  // namespace
