// basic-run end to end: what it prints, its exit statuses and its messages.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the basic-run executable through the shell, once per case, and compares its standard
// output, standard error and exit status with what is expected. basic_run() feeds the program text
// in from a temporary file, takes standard output through a pipe and standard error through a
// second file, and packs all three results together. The cases expect status 0 for a completed
// run, 1 for an error in the BASIC program, 2 for bad usage and 3 for the time limit. The last
// test takes its programs and expected output from the language reference instead of from tables
// here.
struct Result {
  int status;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs basic-run with `args`, the program text on standard input.
Result basic_run(const std::string& args, const std::string& program) {
  // ctest runs the cases of this file as parallel processes: names of their own.
  static int calls = 0;
  // The process number keeps parallel processes apart, and the counter keeps apart the calls
  // within one process.
  std::string base = ::testing::TempDir() + "basic_run_" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  std::string in = base + ".bas", err = base + ".err";
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // shell opens it.
  std::ofstream(in) << program;
  // The shell splits `args` into words, so one string can carry several options. popen captures
  // only standard output, hence the file for standard error.
  std::string command = std::string(BASIC_RUN) + " " + args + " <" + in + " 2>" + err;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // pclose waits for the command to end, so the error file is complete when slurp reads it in the
  // next statement.
  int status = pclose(pipe);
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, slurp(err)};
  std::remove(in.c_str());
  std::remove(err.c_str());
  return result;
}

// Variables start at 0, so a single k=k-1 leaves k at -1 and the others untouched.
const char* kVarsKDecremented =
    "a=0 b=0 c=0 d=0 e=0 f=0 g=0 h=0 i=0 j=0 k=-1 l=0 m=0 n=0 o=0 p=0 q=0 r=0 s=0 t=0 u=0 v=0 w=0 x=0 y=0 z=0\n";

TEST(BasicRunTool, PrintsExactlyWhatTheProgramPrints) {
  Result r = basic_run("-", "print 'Use d command to download a program'; end; ;");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Use d command to download a program\n");
  EXPECT_EQ(r.err, "");

  r = basic_run("--set a=5 --set b=-7 -", "print a, b ;");
  EXPECT_EQ(r.out, "5 -7\n");
}

// A program longer than the console's download holds runs whole here, with
// a warning that basic_console would keep only its first 999 characters.
TEST(BasicRunTool, AProgramTooLongForTheConsoleRunsWithAWarning) {
  std::string program;
  // Each line is 10 characters with its newline, and prints "1" and a newline: 100 lines make 1000
  // characters of program and 200 bytes of output.
  for (int k = 0; k < 100; ++k) program += "print 1 ;\n";  // 1000 characters
  Result r = basic_run("-", program);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 200u);
  EXPECT_EQ(r.err, "basic-run: warning: the program has 1000 characters; basic_console keeps the first 999 of a download\n");
  // The cut removes just the final newline, leaving a complete program exactly at the limit.
  r = basic_run("-", program.substr(0, 999));
  EXPECT_EQ(r.err, "") << "999 characters fit";
  r = basic_run("--early -", program);
  EXPECT_EQ(r.err, "") << "the earlier console takes no downloads";
}

TEST(BasicRunTool, AnErrorSaysWhatAndWhereAndExitsOne) {
  struct Row {
    const char *args, *program, *out, *err;
  } rows[] = {
      {"-", "print 'a' ;\n  y = ;\n", "a\n",
       "basic-run: syntax error at line 2, column 7: expected a number, a variable or '(', found ';'\n"},
      {"-", "print 1/0 ;", "", "basic-run: division by zero at line 1, column 8\n"},
      {"--vars -", "k = 2 ; k = k / 0 ;", "a=0 b=0 c=0 d=0 e=0 f=0 g=0 h=0 i=0 j=0 k=2 l=0 m=0 n=0 o=0 p=0 q=0 r=0 s=0 t=0 u=0 v=0 w=0 x=0 y=0 z=0\n",
       "basic-run: division by zero at line 1, column 15\n"},
  };
  // Columns count from 1 and include leading blanks: in "  y = ;" the semicolon is at column 7. A
  // division by zero is placed at its slash, column 8 in "print 1/0 ;". Output made before the
  // error still appears, and --vars still prints the variables, with k keeping the 2 it had before
  // the failed assignment.
  for (const Row& row : rows) {
    Result r = basic_run(row.args, row.program);
    EXPECT_EQ(r.status, 1) << row.program;
    EXPECT_EQ(r.out, row.out) << row.program;
    EXPECT_EQ(r.err, row.err) << row.program;
  }
  Result r = basic_run("--early --vars -", "k=k-1 ;");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kVarsKDecremented);
}

TEST(BasicRunTool, EarlierBuildRunsItsBuiltInProgram) {
  // The loop body runs 40000 times, so k ends at 40000, while j ends one past its limit at 40001.
  Result r = basic_run("--early --vars -",
                       "print 'start' ;delay(3000) ; for j = 1 to 40000 {     k=k+1 ;   }; print 'done' ;end; ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "start\ndone\na=0 b=0 c=0 d=0 e=0 f=0 g=0 h=0 i=0 j=40001 k=40000 l=0 m=0 n=0 o=0 p=0 "
            "q=0 r=0 s=0 t=0 u=0 v=0 w=0 x=0 y=0 z=0\n");
}

TEST(BasicRunTool, WallTimeLimit) {
  // The BASIC loop has no end of its own, so only the limit can stop it; what was printed before
  // then must still come out.
  Result r = basic_run("--max-seconds=0.2 -", "print 'a' ; while 1 { x = 1 ; } ;");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "a\n");
  EXPECT_NE(r.err.find("wall time"), std::string::npos) << r.err;
}

TEST(BasicRunTool, BadUsageIsOneLineAndExitsTwo) {
  struct Row {
    const char *args, *err;
  } rows[] = {
      {"", "FILE: give the program file, or - for standard input"},
      {"--set A=1 -", "--set: 'A=1' is not VAR=N (VAR one of a..z, N a 32-bit integer)"},
      {"--set a=x -", "--set: 'a=x' is not VAR=N (VAR one of a..z, N a 32-bit integer)"},
      {"--set a=99999999999 -", "--set: 'a=99999999999' is not VAR=N (VAR one of a..z, N a 32-bit integer)"},
      {"--set= -", "--set: needs VAR=N, not an empty value"},
      {"--bogus -", "--bogus: no such option (see --help)"},
      {"--vars=1 -", "--vars: takes no value"},
      {"--max-seconds=0 -", "--max-seconds: '0' is not a number of seconds above 0"},
      {"--max-seconds=abc -", "--max-seconds: 'abc' is not a number of seconds above 0"},
      {"- extra.bas", "FILE: one program file only"},
      {"/nonexistent/file.bas", "/nonexistent/file.bas: cannot read it: No such file or directory"},
      {"/tmp", "/tmp: is a directory, not a program file"},
      {"/proc/self/mem", "/proc/self/mem: cannot read it: Input/output error"},  // a read that fails is no empty program
  };
  // The rows leave out the "basic-run: " prefix and the newline, which are added here. Empty
  // output shows that the program on standard input was not run, since it would have printed 1.
  for (const Row& row : rows) {
    Result r = basic_run(row.args, "print 1 ;");
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_EQ(r.err, std::string("basic-run: ") + row.err + "\n") << row.args;
    EXPECT_EQ(r.out, "") << row.args;
  }
  Result r = basic_run("--version", "");
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("basic-run ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("(built from git "), std::string::npos) << r.out;
}

// The language reference: each ```basic block (its info string may preset
// variables, "a=3") is run, and what it prints, with the error line if it
// stops, must be the ```text block that follows it.
TEST(BasicRunTool, EveryExampleOfTheLanguageReferenceRunsAsShown) {
  // If the document cannot be read, the loop finds no examples and the count at the end fails the
  // test.
  std::istringstream doc(slurp(DOCS_DIR "/basic.md"));
  std::string line;
  int examples = 0;
  while (std::getline(doc, line)) {
    if (line.rfind("```basic", 0) != 0) continue;
    std::string args;
    // Skips the 8 characters of "```basic"; what is left, such as "a=3", becomes "--set a=3 ".
    std::istringstream presets(line.substr(8));
    for (std::string set; presets >> set;) args += "--set " + set + " ";
    std::string program, shown;
    while (std::getline(doc, line) && line != "```") program += line + "\n";
    // Passes over blank lines between the two blocks, leaving `line` on the first one with text,
    // which must open the output block.
    while (std::getline(doc, line) && line.empty()) {
    }
    ASSERT_EQ(line, "```text") << "an example needs its output after it:\n" << program;
    while (std::getline(doc, line) && line != "```") shown += line + "\n";
    Result r = basic_run(args + "-", program);
    const std::string prefix = "basic-run: ";
    // The reference shows error lines without the tool's prefix, so it is removed before
    // comparing. The error text is appended after the output, and an example that shows an error
    // must also exit with 1.
    std::string err = r.err.rfind(prefix, 0) == 0 ? r.err.substr(prefix.size()) : r.err;
    EXPECT_EQ(r.out + err, shown) << program;
    EXPECT_EQ(r.status, err.empty() ? 0 : 1) << program;
    ++examples;
  }
  // Without a minimum, a change in how the blocks are fenced could leave the loop with nothing to
  // check and the test would still pass.
  EXPECT_GE(examples, 10) << "the examples were not found";
}

}  // namespace
