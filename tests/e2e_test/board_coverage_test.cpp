// `board IMAGE --coverage=FILE.info` against what the run did, read back as
// LCOV's own tools read it: a command typed n times covers its line n times,
// the download path stays uncovered when nothing is downloaded, a branch is
// seen both ways, a function's count is the profile's calls of it; lcov
// summarizes the file and genhtml renders it without a warning.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"

namespace {

const std::string kImage = std::string(CHIP_IMAGE_DIR) + "/basic_console.elf";
const std::string kConsoleSource = std::string(SOURCE_DIR) + "/apps/basic2/basic2.cpp";

e2e::Run run_covered(const std::vector<std::string>& args) { return e2e::run_command({BOARD_RUNNER_PATH}, args); }

// The line of `path` that holds `text` (1-based), 0 when none does.
int line_of(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (++n, line.find(text) != std::string::npos) return n;
  return 0;
}

// One source file's record of a tracefile.
struct Record {
  std::map<int, long> lines;                           // DA
  std::map<int, std::vector<std::string>> branches;    // BRDA counts by line, in order
  std::map<std::string, long> functions;               // FNDA by name
};

std::map<std::string, Record> read_tracefile(const std::string& text) {
  std::map<std::string, Record> files;
  Record* r = nullptr;
  std::smatch m;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SF:", 0) == 0) r = &files[line.substr(3)];
    else if (r && std::regex_match(line, m, std::regex(R"(DA:(\d+),(\d+))"))) r->lines[std::stoi(m[1])] = std::stol(m[2]);
    else if (r && std::regex_match(line, m, std::regex(R"(BRDA:(\d+),\d+,\d+,(\d+|-))")))
      r->branches[std::stoi(m[1])].push_back(m[2]);
    else if (r && std::regex_match(line, m, std::regex(R"(FNDA:(\d+),(.+))"))) r->functions[m[2]] = std::stol(m[1]);
  }
  return files;
}

struct Covered {
  e2e::Run run;
  std::string file;
  std::map<std::string, Record> records;
};

Covered covered(const std::string& name, std::vector<std::string> args) {
  Covered c;
  c.file = e2e::temp_path(name + ".info");
  args.insert(args.begin(), {kImage, "--coverage=" + c.file});
  c.run = run_covered(args);
  c.records = read_tracefile(e2e::read_file(c.file));
  return c;
}

TEST(BoardCoverage, ACommandTypedNTimesCoversItsLineNTimesAndTheDownloadStaysUncovered) {
  const int time_line = line_of(kConsoleSource, "\"time = %d \"");
  const int download_line = line_of(kConsoleSource, "PT_terminate_char = console_download::kEnd;");
  ASSERT_GT(time_line, 0);
  ASSERT_GT(download_line, 0);
  const struct {
    const char* typed;
    long times;
  } cases[] = {{"--send=0.5:f 440\\r", 0}, {"--send=0.5:t\\r", 1}, {"--send=0.5:t\\rt\\rt\\r", 3}};
  for (const auto& c : cases) {
    Covered run = covered("typed", {"--run-for=2", c.typed});
    ASSERT_EQ(run.run.status, 0) << run.run.err;
    const Record& console = run.records[kConsoleSource];
    ASSERT_TRUE(console.lines.count(time_line)) << c.typed;
    EXPECT_EQ(console.lines.at(time_line), c.times) << c.typed;
    ASSERT_TRUE(console.lines.count(download_line));
    EXPECT_EQ(console.lines.at(download_line), 0) << c.typed;
    // The uptime's wait is a branch taken and not taken.
    const std::vector<std::string>& wait = console.branches.at(line_of(kConsoleSource, "PT_YIELD_MSEC(pt, 1000);"));
    ASSERT_EQ(wait.size() % 2, 0u);
    bool both_ways = false;
    for (std::size_t k = 0; k < wait.size(); k += 2)
      both_ways = both_ways || (wait[k] != "-" && wait[k] != "0" && wait[k + 1] != "0");
    EXPECT_TRUE(both_ways) << c.typed;
  }
}

// Counting changes nothing the run does: the same console output, and the
// same cycles in each interrupt routine, as the run without it.
TEST(BoardCoverage, ACountedRunIsTheRunUncounted) {
  const std::vector<std::string> args = {"--run-for=1.5", "--send=0.3:f 440\\rt\\r", "--isr-cycles"};
  Covered counted = covered("counted", args);
  std::vector<std::string> plain_args = args;
  plain_args.insert(plain_args.begin(), kImage);
  e2e::Run plain = run_covered(plain_args);
  ASSERT_EQ(counted.run.status, 0) << counted.run.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(counted.run.out, plain.out);
  EXPECT_EQ(counted.run.err, plain.err);
  EXPECT_NE(plain.err.find("vector 8: "), std::string::npos) << plain.err;
}

// lcov -a adds the counts of two runs line by line.
TEST(BoardCoverage, LcovMergesRunsAddingTheirCounts) {
  const int time_line = line_of(kConsoleSource, "\"time = %d \"");
  Covered once = covered("once", {"--run-for=1.5", "--send=0.5:t\\r"});
  Covered thrice = covered("thrice", {"--run-for=1.5", "--send=0.5:t\\rt\\rt\\r"});
  ASSERT_EQ(once.run.status, 0) << once.run.err;
  std::string merged = e2e::temp_path("merged.info");
  e2e::Run merge = e2e::run_command({"/usr/bin/lcov"}, {"--quiet", "--rc", "lcov_branch_coverage=1", "-a", once.file,
                                                        "-a", thrice.file, "-o", merged});
  ASSERT_EQ(merge.status, 0) << merge.err;
  std::map<std::string, Record> records = read_tracefile(e2e::read_file(merged));
  EXPECT_EQ(records[kConsoleSource].lines.at(time_line), 4);
  EXPECT_EQ(records[kConsoleSource].functions.at("main"), 2);
}

// A run whose busy-waits are passed over counts as the run that spins them.
TEST(BoardCoverage, PassedOverPollsCountAsSpunOnes) {
  Covered passed = covered("passed", {"--run-for=1", "--send=0.2:f 440\\r"});
  Covered spun = covered("spun", {"--run-for=1", "--send=0.2:f 440\\r", "--spin-waits"});
  ASSERT_EQ(passed.run.status, 0) << passed.run.err;
  EXPECT_EQ(e2e::read_file(passed.file), e2e::read_file(spun.file));
}

// The tone routine's count is its entries as --isr-cycles and the profile see them.
TEST(BoardCoverage, AFunctionsCountIsTheProfilesCalls) {
  std::string profile = e2e::temp_path("coverage.callgrind");
  Covered run = covered("profiled", {"--run-for=1.5", "--send=0.2:f 440\\r", "--profile=" + profile, "--isr-cycles"});
  ASSERT_EQ(run.run.status, 0) << run.run.err;
  std::string text = e2e::read_file(profile);
  for (const char* name : {"Timer2Handler", "tft_drawChar"}) {
    long counted = -1;
    for (const auto& [file, record] : run.records)
      for (const auto& [function, count] : record.functions)
        if (function.find(name) != std::string::npos) counted = count;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(text, id, std::regex(std::string(R"(\((\d+)\) )") + name))) << name;
    long calls = 0;
    std::regex call("cfn=\\(" + id[1].str() + "\\)[^\\n]*\\ncalls=(\\d+)");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) calls += std::stol((*it)[1]);
    EXPECT_GT(calls, 0) << name;
    EXPECT_EQ(counted, calls) << name;
  }
  std::smatch entries;
  ASSERT_TRUE(std::regex_search(run.run.err, entries, std::regex(R"(vector 8: (\d+) entries)"))) << run.run.err;
  // --isr-cycles counts the entries that have reached their eret: one may still run.
  for (const auto& [file, record] : run.records) {
    if (!record.functions.count("Timer2Handler")) continue;
    EXPECT_GE(record.functions.at("Timer2Handler"), std::stol(entries[1]));
    EXPECT_LE(record.functions.at("Timer2Handler"), std::stol(entries[1]) + 1);
  }
}

TEST(BoardCoverage, LcovSummarizesItAndGenhtmlRendersItWithoutAWarning) {
  Covered run = covered("rendered", {"--run-for=1", "--send=0.2:t\\r"});
  ASSERT_EQ(run.run.status, 0) << run.run.err;
  e2e::Run summary = e2e::run_command({"/usr/bin/lcov"}, {"--summary", run.file, "--rc", "lcov_branch_coverage=1"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  std::string said = summary.out + summary.err;
  for (const char* kind : {"lines......: ", "functions..: ", "branches...: "})
    EXPECT_TRUE(std::regex_search(said, std::regex(std::string(kind) + R"([0-9.]+% \(\d+ of \d+)"))) << said;
  std::string html = e2e::temp_path("coverage-html");
  e2e::Run rendered = e2e::run_command(
      {"/usr/bin/genhtml"}, {"--quiet", "--branch-coverage", "--demangle-cpp", "-o", html, run.file});
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(rendered.err.find("WARNING"), std::string::npos) << rendered.err;
  EXPECT_NE(e2e::read_file(html + "/index.html").find("headerCovTableEntry"), std::string::npos);
}

// Coverage beside a scenario's budgets, which the profile measures: both
// hold on one run, and no profile is written that was not asked for.
TEST(BoardCoverage, GoesWithABudgetScenario) {
  Covered run = covered("budgeted", {"--scenario=" + std::string(EXAMPLES_DIR) + "/scenarios/basic_console.budget.yaml"});
  EXPECT_EQ(run.run.status, 0) << run.run.err;
  EXPECT_EQ(run.run.err.find("profile"), std::string::npos) << run.run.err;
  EXPECT_GT(run.records[kConsoleSource].lines.size(), 0u);
}

TEST(BoardCoverage, AnImageWithoutALineTableIsRefusedBeforeTheRun) {
  std::string file = e2e::temp_path("none.info");
  e2e::Run run = run_covered({std::string(GUEST_DIR) + "/wild_7.elf", "--coverage=" + file, "--run-for=1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("board: --coverage: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(build it with -g)"), std::string::npos) << run.err;
  e2e::Run wrong = run_covered({kImage, "--coverage=" + e2e::temp_path("x.txt"), "--run-for=1"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("give a name ending in .info"), std::string::npos) << wrong.err;
}

}  // namespace
