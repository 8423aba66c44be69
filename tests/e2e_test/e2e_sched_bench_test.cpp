// sched_bench as a user runs it: the built program with its input piped in,
// paced fast, and the exact bytes it puts on the line, on both targets. The
// counts themselves differ between the two (the host build's scheduler turns
// are costed estimates, the image's are instructions): the tests check what
// the program promises of them, the rates 4:2:1 and the sum.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_targets.h"

namespace {

const e2e::Program kSchedBench{"sched_bench", SCHED_BENCH_PATH};
const e2e::Program kSchedBenchTone{"sched_bench_tone", SCHED_BENCH_TONE_PATH};

const std::string kBenchBanner =
    "\x1b[2J\x1b[H\x1b[0m\x1b[7m...protothreads 1_3_0 07/18/18...\x1b[0m"
    "\r\n\r";  // LF CR through the standard output, which puts a CR before the LF

struct Outcome {
  std::string out, err;
  int status = -1;
};

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "e2e_sched_bench_" + std::to_string(getpid()) + "_" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `printf INPUT | PROGRAM ARGS` on a target, with standard output and error
// caught whole.
Outcome run(const e2e::Program& program, e2e::Target target, const std::string& input, const std::string& args) {
  std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  std::ofstream(in, std::ios::binary) << input;
  std::string command;
  for (const std::string& word : e2e::command(program, target)) command += "'" + word + "' ";
  command += args + " <'" + in + "' >'" + out + "' 2>'" + err + "'";
  int status = std::system(command.c_str());
  Outcome r{read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  for (const std::string& p : {in, out, err}) std::remove(p.c_str());
  return r;
}

// The counts of every "counts" line, checked to be 4k, 2k, k and 7k.
std::vector<long> counts_k(const std::string& out) {
  std::vector<long> ks;
  for (const e2e::Match& m : e2e::matches(out, "counts 1,2,3,total (\\d+) (\\d+) (\\d+) (\\d+) \r\n")) {
    long c1 = std::stol(m.groups[1]), c2 = std::stol(m.groups[2]), c3 = std::stol(m.groups[3]),
         total = std::stol(m.groups[4]);
    EXPECT_GT(c3, 0);
    EXPECT_EQ(c1, 4 * c3);
    EXPECT_EQ(c2, 2 * c3);
    EXPECT_EQ(total, 7 * c3);
    ks.push_back(c3);
  }
  return ks;
}

// The transcript with every counts line's numbers replaced by N.
std::string with_counts_as_n(const std::string& out) {
  return e2e::replace_all(out, "counts 1,2,3,total \\d+ \\d+ \\d+ \\d+ ", "counts 1,2,3,total N N N N ");
}

class SchedBench : public e2e::OnBothTargets {};
E2E_ON_BOTH_TARGETS(SchedBench);

TEST_P(SchedBench, MeasuresTheThreeRatesAfterTheBanner) {
  Outcome r = run(kSchedBench, target(), "c\r", "--run-for=3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(with_counts_as_n(r.out), kBenchBanner + "cmd>c\r\ncounts 1,2,3,total N N N N \r\ncmd>");
  EXPECT_EQ(counts_k(r.out).size(), 1u);
}

TEST_P(SchedBench, CommandsAndTheirReplies) {
  struct Case {
    const char* input;
    const char* run_for;
    std::string expected;  // after the banner
  } cases[] = {
      {"f 1000\r", "1", "cmd>f 1000\r\nDDS freq = 1000.0DDS increment = 42949672\r\ncmd>"},
      {"f -400\r", "1", "cmd>f -400\r\nDDS freq = -400.0DDS increment = -17179870\r\ncmd>"},
      {"f 99999\r", "1", "cmd>f 99999\r\nDDS freq = 99999.0DDS increment = 2147483647\r\ncmd>"},
      {"q\r", "1", "cmd>q\r\ncmd>"},
      {"\r", "1", "cmd>\r\ncmd>"},  // nothing to repeat yet
      // An empty line repeats the last command, with its number.
      {"c\r\r", "4", "cmd>c\r\ncounts 1,2,3,total N N N N \r\ncmd>\r\ncounts 1,2,3,total N N N N \r\ncmd>"},
      {"f 5\r\r", "1", "cmd>f 5\r\nDDS freq =    5.0DDS increment = 214748\r\ncmd>\r\n"
                       "DDS freq =    5.0DDS increment = 214748\r\ncmd>"},
      // A second word that is no number keeps the last one.
      {"f 5\rf x\r", "1", "cmd>f 5\r\nDDS freq =    5.0DDS increment = 214748\r\ncmd>f x\r\n"
                          "DDS freq =    5.0DDS increment = 214748\r\ncmd>"},
  };
  for (const Case& c : cases) {
    Outcome r = run(kSchedBench, target(), c.input, std::string("--run-for=") + c.run_for);
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(r.err, "") << c.input;
    EXPECT_EQ(with_counts_as_n(r.out), kBenchBanner + c.expected) << c.input;
    counts_k(r.out);
  }
}

TEST_P(SchedBench, SendTypesAtItsTimeBehindPipedInput) {
  // The pipe is typed from time 0; the --send text at 0.5 s waits behind nothing
  // by then, and the two sends at 2 s go in command-line order.
  Outcome r = run(kSchedBench, target(), "q\r", "--run-for=2.5 '--send=0.5:f\\x201000\\r' --send=2:q '--send=2:\\r'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBenchBanner + "cmd>q\r\ncmd>f 1000\r\nDDS freq = 1000.0DDS increment = 42949672\r\ncmd>q\r\ncmd>");
}

TEST_P(SchedBench, BadOptionsExitTwoNamingTheOption) {
  struct Case {
    const char* args;
    const char* named;
    bool host_only = false;  // the board runner carries every device, so an image takes these
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--run-for=abc", "--run-for"},
      {"--run-for=-1", "--run-for"},
      {"--send=5", "--send"},
      {"--send=x:a", "--send"},
      {"'--send=1:\\q'", "--send"},
      {"'--send=1:\\x4'", "--send"},
      {"--fast --realtime", "--realtime"},
      {"--wav=/nonexistent-dir/tone.wav", "--wav"},
      {"--trace=/nonexistent-dir/pins.vcd", "--trace"},
      {"--screenshot=screen.png", "has no display", true},
      {"--keys=0:1", "has no keypad", true},
      {"stray", "stray"},
      {"--wav=tone.wav stray", "'stray'"},  // a stray word after an option's value is no second value
  };
  for (const Case& c : cases) {
    if (c.host_only && target() == e2e::Target::kImage) continue;
    Outcome r = run(kSchedBench, target(), "", c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

std::vector<short> read_wav(const std::string& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> frames(static_cast<size_t>(info.frames));
  sf_read_short(f, frames.data(), info.frames);
  sf_close(f);
  return frames;
}

TEST_P(SchedBench, WavIsSilentWithoutTheToneInterrupt) {
  std::string wav = temp_path("silent.wav");
  Outcome r = run(kSchedBench, target(), "", "--run-for=0.5 --wav=" + wav);
  EXPECT_EQ(r.status, 0);
  SF_INFO info;
  std::vector<short> frames = read_wav(wav, info);
  std::remove(wav.c_str());
  EXPECT_EQ(info.samplerate, 99751);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(frames.size(), 49876u);  // grid points n * 401 cycles before 0.5 s
  for (short s : frames) ASSERT_EQ(s, 0);
}

TEST_P(SchedBench, WavOfTheTonePlaysTheSetFrequency) {
  std::string wav = temp_path("tone.wav");
  Outcome r = run(kSchedBenchTone, target(), "", "--run-for=0.6 '--send=0.1:f 1000\\r' --wav=" + wav);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  SF_INFO info;
  std::vector<short> frames = read_wav(wav, info);
  std::remove(wav.c_str());
  ASSERT_GT(frames.size(), 50000u);
  // From 0.3 s on, well after the command: rising zero crossings give the pitch.
  int first = -1, last = -1, crossings = 0;
  short lowest = 0, highest = 0;
  for (size_t i = 30000; i < frames.size(); ++i) {
    lowest = std::min(lowest, frames[i]), highest = std::max(highest, frames[i]);
    if (frames[i - 1] < 0 && frames[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i), ++crossings;
    }
  }
  ASSERT_GT(crossings, 100);
  double hz = (crossings - 1) / ((last - first) * 401.0 / 40e6);
  EXPECT_NEAR(hz, 997.5, 1.0);
  // Full scale: the peaks come within a few table steps of levels 4095 and 1.
  EXPECT_GE(highest, (4090 - 2048) * 16);
  EXPECT_LE(highest, (4095 - 2048) * 16);
  EXPECT_LE(lowest, (6 - 2048) * 16);
  EXPECT_GE(lowest, (1 - 2048) * 16);
}

TEST_P(SchedBench, TraceRecordsThePins) {
  std::string vcd = temp_path("pins.vcd");
  Outcome r = run(kSchedBench, target(), "", "--run-for=0.1 --trace=" + vcd);
  EXPECT_EQ(r.status, 0);
  std::string text = read_file(vcd);
  std::remove(vcd.c_str());
  EXPECT_NE(text.find("$enddefinitions"), std::string::npos);
  EXPECT_NE(text.find("$var"), std::string::npos);
}

}  // namespace
