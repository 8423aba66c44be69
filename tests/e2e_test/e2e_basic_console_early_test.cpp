// basic_console_early end to end: the built-in benchmark after reset, the
// console on its fixed rows, the uptime and RA0 while the benchmark waits; on
// both targets. The benchmark's milliseconds are the one figure that differs
// between the two: the test holds them to the range the program promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e_targets.h"
#include "tests/e2e_screen.h"

namespace {

const std::string kEarlyBanner = "\x1b[2J\x1b[H\x1b[0m\x1b[7m...protothreads 1_3_0 07/18/18...\x1b[0m";
const std::string kEarlyPrompt = "\x1b[04;01H\x1b[31mcmd>\x1b[K\x1b[0m";

// Reports that would mean bytes lost or garbled on the console line.
const std::vector<std::string> kEarlyFaults = {"uart2.", "dma."};

const e2e::Program kEarlyConsole{"basic_console_early", BASIC_CONSOLE_EARLY_PATH};

class BasicConsoleEarly : public e2e::OnBothTargets {
 protected:
  e2e::Run early(const std::vector<std::string>& options) { return e2e::run_program(kEarlyConsole, target(), options); }
};
E2E_ON_BOTH_TARGETS(BasicConsoleEarly);

// The line split at the benchmark's end: what came before "done", the
// milliseconds printed after it, and everything after that line.
struct Benchmark {
  bool found = false;
  std::string before;
  long elapsed_ms = -1;
  std::string after;
};

Benchmark split_at_benchmark(const std::string& out) {
  Benchmark b;
  std::vector<e2e::Match> found = e2e::matches(out, "done\r\n([0-9]+)\r\n\r");
  if (found.empty()) return b;
  const e2e::Match& m = found.front();
  b.found = true;
  b.before = out.substr(0, m.at);
  b.elapsed_ms = std::stol(m.groups[1]);
  b.after = out.substr(m.at + m.groups[0].size());
  return b;
}

// The program promises at least the 3000 ms of its delay; the loop after it
// takes under two seconds on either target (the agreement test holds the
// host's figure to the image's), so the run is long enough for both.
TEST_P(BasicConsoleEarly, RunsTheBenchmarkOnceAfterReset) {
  constexpr int kRunSeconds = 8;
  e2e::Run run = early({"--run-for=" + std::to_string(kRunSeconds)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::reports(run.err, kEarlyFaults), "");
  Benchmark b = split_at_benchmark(run.out);
  ASSERT_TRUE(b.found) << e2e::visible(run.out);
  EXPECT_EQ(e2e::visible(b.before), e2e::visible(kEarlyBanner + "start\r\n" + kEarlyPrompt));
  EXPECT_GE(b.elapsed_ms, 3000);
  EXPECT_LT(b.elapsed_ms, kRunSeconds * 1000);
  EXPECT_EQ(b.after, "");
}

// f and t answer on their rows after the prompt's row; b, d and l are no
// commands here.
TEST_P(BasicConsoleEarly, AnswersFAndTOnTheirRowsAndIgnoresTheRest) {
  e2e::Run run = early({"--run-for=7", e2e::send_at(6.6, "f 440\rt\rb\rd\rl\rB\r")});
  EXPECT_EQ(run.status, 0);
  Benchmark b = split_at_benchmark(run.out);
  ASSERT_TRUE(b.found) << e2e::visible(run.out);
  const std::string shown = "f 440\r\n"
                            "\x1b[06;01HDDS freq =  440.0\x1b[K"
                            "\x1b[07;01HDDS increment = 18897856\x1b[K" +
                            kEarlyPrompt + "t\r\n\x1b[09;01Htime = 6 \x1b[K" + kEarlyPrompt + "b\r\n" + kEarlyPrompt + "d\r\n" + kEarlyPrompt +
                            "l\r\n" + kEarlyPrompt + "B\r\n" + kEarlyPrompt;
  EXPECT_EQ(e2e::visible(b.after), e2e::visible(shown));
  EXPECT_EQ(e2e::reports(run.err, kEarlyFaults), "");
}

// The benchmark's prints come while the console keeps sending replies by
// DMA; each print waits until the reply on the line is out, so every reply
// and every print reaches the terminal whole.
TEST_P(BasicConsoleEarly, BenchmarkPrintsNeverFallIntoAConsoleReply) {
  std::string typed;
  for (int k = 0; k < 60; ++k) typed += "f 440\r";
  e2e::Run run = early({"--run-for=9", e2e::send_at(2.5, typed)});
  EXPECT_EQ(run.status, 0);
  Benchmark b = split_at_benchmark(run.out);
  ASSERT_TRUE(b.found) << e2e::visible(run.out);
  std::string replies;
  for (int k = 0; k < 60; ++k) {
    replies += "f 440\r\n\x1b[06;01HDDS freq =  440.0\x1b[K\x1b[07;01HDDS increment = 18897856\x1b[K" + kEarlyPrompt;
  }
  // The print waits for a gap between sends: the console is then reading its
  // next line, so the print follows a prompt and perhaps part of an echo.
  std::string before = b.before;
  for (size_t n = std::string("f 440\r\n").size(); n > 0; --n) {
    if (before.size() >= n && before.compare(before.size() - n, n, std::string("f 440\r\n"), 0, n) == 0) {
      before.resize(before.size() - n);
      break;
    }
  }
  ASSERT_GE(before.size(), kEarlyPrompt.size());
  EXPECT_EQ(e2e::visible(before.substr(before.size() - kEarlyPrompt.size())), e2e::visible(kEarlyPrompt));
  // Taking the benchmark's two lines out leaves exactly the replies.
  std::string rest = b.before + b.after;
  const std::string start = kEarlyBanner + "start\r\n" + kEarlyPrompt;
  ASSERT_EQ(rest.compare(0, start.size(), start), 0) << e2e::visible(rest);
  EXPECT_EQ(e2e::visible(rest.substr(start.size())), e2e::visible(replies));
}

// The delay of the benchmark is a yield in this build: the uptime goes on.
TEST_P(BasicConsoleEarly, UptimeCountsOnScreenDuringTheDelayAndRa0Blinks) {
  const std::string png = e2e::temp_path("early.png"), vcd = e2e::temp_path("early.vcd");
  e2e::Run run = early({"--run-for=2.5", "--screenshot=" + png, "--trace=" + vcd});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("done"), std::string::npos);
  EXPECT_TRUE(e2e::shows_text_line(png, 0, "Time=2", 0x0000, 0xFFE0));

  // Driven high when the uptime thread first runs (after the display's
  // start-up), then toggled after each counted second.
  std::vector<e2e::Change> ra0 = e2e::vcd_changes(e2e::read_file(vcd), "RA0_status");
  ASSERT_EQ(ra0.size(), 3u);
  EXPECT_EQ(ra0[0].level, 1);
  EXPECT_LT(ra0[0].at, 0.5);
  for (size_t k = 1; k < ra0.size(); ++k) {
    EXPECT_EQ(ra0[k].level, k % 2 == 0 ? 1 : 0);
    EXPECT_NEAR(ra0[k].at - ra0[k - 1].at, 1.0, 0.02);
  }
  std::remove(png.c_str());
  std::remove(vcd.c_str());
}

}  // namespace
