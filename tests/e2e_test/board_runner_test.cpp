// The board runner on images that go wrong (tests/guests/wild.S) and on files
// that are no image for this chip: a guest's fault or stop is a `sim:` note
// naming where the core was, with exit status 1; an image's exit is the
// process's exit status; a bad file is refused with exit status 2 before
// anything runs. The four programs' images are tested end to end (e2e_*).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"

namespace {

e2e::Run board(const std::vector<std::string>& args) { return e2e::run_command({BOARD_RUNNER_PATH}, args); }

std::string guest(int which) { return std::string(GUEST_DIR) + "/wild_" + std::to_string(which) + ".elf"; }

struct Guest {
  int which;
  const char* what;
  int status;
  std::vector<std::string> note;  // pieces of the one note on standard error
};
void PrintTo(const Guest& g, std::ostream* os) { *os << g.what; }

class BoardRunnerGuest : public ::testing::TestWithParam<Guest> {};

TEST_P(BoardRunnerGuest, EndsWithItsNote) {
  const Guest& g = GetParam();
  e2e::Run run = board({guest(g.which), "--run-for=1"});
  EXPECT_EQ(run.status, g.status) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<std::string> notes;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) notes.push_back(line);
  ASSERT_EQ(notes.size(), 1u) << run.err;
  for (const std::string& piece : g.note) EXPECT_NE(notes[0].find(piece), std::string::npos) << notes[0];
}

// The cases in a table of their own: INSTANTIATE_TEST_SUITE_P compiles its
// arguments twice.
const Guest kGuests[] = {
    Guest{1, "jump into RAM", 1, {"sim: general exception, cause 6", "PC 0xa0000100"}},
    Guest{2, "jump to nowhere", 1, {"sim: general exception, cause 6", "PC 0x00400000"}},
    Guest{3, "stack out of RAM", 1, {"sim: general exception, cause 7", "address 0x9ffffffc", "PC 0xbfc00"}},
    Guest{4, "reserved instruction", 1, {"sim: general exception, cause 10", "PC 0xbfc00000, EPC 0xbfc00000"}},
    Guest{5, "unaligned load", 1, {"sim: general exception, cause 4", "address 0xa0000001"}},
    Guest{6, "wait with interrupts off", 1, {"sim: the core stopped at PC 0xbfc00"}},
    Guest{7, "exit(3)", 3, {"the firmware stopped with exit(3)"}},
    Guest{8, "exit(256), which a process cannot carry", 1,
          {"the firmware stopped with exit(256), a status the process cannot carry: exit status 1"}},
};

INSTANTIATE_TEST_SUITE_P(Wild, BoardRunnerGuest, ::testing::ValuesIn(kGuests),
                         [](const ::testing::TestParamInfo<Guest>& info) { return "case" + std::to_string(info.param.which); });

// Images that check one thing each that the core and the board do together
// (tests/guests/checks.S): status 0 when the chip behaves as documented,
// otherwise the number of the step that did not.
TEST(BoardRunner, TheCoreAndTheBoardWorkTogether) {
  const struct {
    int which;
    const char* what;
  } cases[] = {
      {1, "a function copied to RAM runs once BMXDKPBA makes it program memory"},
      {2, "swl and swr store their bytes into a register"},
      {3, "Cause.IP0 and IP1 raise IFS0.CS0IF and CS1IF"},
      {4, "Cause.DC stops Count"},
      {5, "code in RAM runs as rewritten, its delay slot too, after many runs"},
  };
  for (const auto& c : cases) {
    e2e::Run run = board({std::string(GUEST_DIR) + "/checks_" + std::to_string(c.which) + ".elf", "--run-for=1"});
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
  }
}

// --core-stats: the instructions and cycles of the whole run, counted alike
// whether the polls of the firmware's busy-waits are passed over or spun.
TEST(BoardRunner, CoreStatsCountTheRunWhetherTheWaitsAreSpunOrNot) {
  const std::vector<std::string> run = {std::string(CHIP_IMAGE_DIR) + "/basic_console.elf", "--run-for=0.3",
                                        "--send=0:f 440\\r", "--core-stats"};
  e2e::Run passed = board(run);
  std::vector<std::string> spun_args = run;
  spun_args.push_back("--spin-waits");
  e2e::Run spun = board(spun_args);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(passed.err, m, std::regex(R"(board: the core ran (\d+) instructions in (\d+) cycles)")))
      << passed.err;
  EXPECT_GT(std::stoull(m[1]), 1000000u);
  EXPECT_EQ(m[2], "12000000");  // 0.3 s at 40 MHz
  EXPECT_NE(spun.err.find(m[0].str()), std::string::npos) << spun.err;
}

struct BadFile {
  const char* what;
  std::string path;
  const char* reason;
};

std::string truncated_guest() {
  std::string path = e2e::temp_path("truncated.elf");
  std::string bytes = e2e::read_file(guest(7));
  std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  return path;
}

TEST(BoardRunner, RefusesFilesThatAreNoImageForThisChip) {
  std::string text = e2e::temp_path("text.elf"), truncated = truncated_guest(), fifo = e2e::temp_path("image-fifo");
  std::ofstream(text) << "not an image\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const BadFile cases[] = {
      {"a directory", GUEST_DIR, "a directory, not a chip image"},
      {"a device that never ends", "/dev/zero", "a device, not a chip image"},
      {"a file that fails to read", "/proc/self/mem", "cannot read: Input/output error"},
      {"a FIFO that nothing writes", fifo, "nothing was written to it"},
      {"missing", "/nonexistent-dir/image.elf", "No such file"},
      {"text", text, "not an ELF file"},
      {"the host's own program", BOARD_RUNNER_PATH, "not a 32-bit ELF"},
      {"a segment outside the chip's memory", std::string(GUEST_DIR) + "/wild_outside.elf", "is outside boot flash"},
      {"truncated", truncated, "truncated"},
  };
  for (const BadFile& c : cases) {
    e2e::Run run = board({c.path, "--run-for=1"});
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err.rfind("board: " + c.path + ": ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
  }
  std::remove(text.c_str());
  std::remove(truncated.c_str());
  std::remove(fifo.c_str());
}

TEST(BoardRunner, WantsAnImage) {
  e2e::Run run = board({"--run-for=1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("image"), std::string::npos) << run.err;
}

}  // namespace
