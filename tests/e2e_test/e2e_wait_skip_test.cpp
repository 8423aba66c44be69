// Passing over the repeats of a busy-wait changes nothing a user can see:
// each program, with a download and a key press where it takes them, writes
// the same console bytes, notes, pin trace, tone and screen with --spin-waits
// as without, byte for byte, on both targets.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_targets.h"

namespace {

struct WaitRun {
  const char* name;
  e2e::Program program;
  std::string input;                 // typed on the console from time 0
  std::vector<std::string> options;  // besides the outputs
  std::string shows;                 // on the console when the run did what it is for
  bool tone = false, screen = false;
};

void PrintTo(const WaitRun& c, std::ostream* os) { *os << c.name; }

struct Outputs {
  e2e::Run run;
  std::string vcd, wav, png;
};

std::string take_file(const std::string& path) {
  std::string bytes = e2e::read_file(path);
  std::remove(path.c_str());
  return bytes;
}

Outputs run_once(const WaitRun& c, e2e::Target target, bool spin) {
  const std::string tag = std::string(c.name) + "_" + e2e::target_name(target) + (spin ? "_spin" : "_skip");
  const std::string input = e2e::temp_path(tag + ".in"), vcd = e2e::temp_path(tag + ".vcd"),
                    wav = e2e::temp_path(tag + ".wav"), png = e2e::temp_path(tag + ".png");
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(c.input.data(), 1, c.input.size(), f);
    std::fclose(f);
  }
  std::vector<std::string> args = c.options;
  args.push_back("--trace=" + vcd);
  if (c.tone) args.push_back("--wav=" + wav);
  if (c.screen) args.push_back("--screenshot=" + png);
  if (spin) args.push_back("--spin-waits");
  Outputs o;
  o.run = e2e::run_command(e2e::command(c.program, target), args, input);
  std::remove(input.c_str());
  o.vcd = take_file(vcd);
  if (c.tone) o.wav = take_file(wav);
  if (c.screen) o.png = take_file(png);
  return o;
}

// Empty for equal texts; else where the first difference is, and what each has there.
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  auto around = [at](const std::string& s) { return e2e::visible(s.substr(at < 40 ? 0 : at - 40, 80)); };
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(at) + ":\n  passed over: " + around(a) + "\n  spun:        " + around(b);
}

class WaitSkip : public e2e::OnBothTargetsWith<WaitRun> {};

TEST_P(WaitSkip, GivesWhatSpinningGivesByteForByte) {
  const WaitRun& c = param();
  Outputs skip = run_once(c, target(), false), spin = run_once(c, target(), true);
  ASSERT_EQ(skip.run.status, 0) << skip.run.err;
  ASSERT_EQ(spin.run.status, 0) << spin.run.err;
  EXPECT_NE(skip.run.out.find(c.shows), std::string::npos) << e2e::visible(skip.run.out);
  EXPECT_NE(skip.vcd.find("\n#", skip.vcd.find("$enddefinitions")), std::string::npos) << "no pin trace";
  EXPECT_EQ(skip.wav.size() > 44, c.tone) << "tone";
  EXPECT_EQ(!skip.png.empty(), c.screen) << "screen";

  EXPECT_EQ(difference(skip.run.out, spin.run.out), "") << "console";
  EXPECT_EQ(difference(skip.run.err, spin.run.err), "") << "standard error";
  EXPECT_EQ(difference(skip.vcd, spin.vcd), "") << "pin trace";
  EXPECT_EQ(difference(skip.wav, spin.wav), "") << "tone";
  EXPECT_EQ(difference(skip.png, spin.png), "") << "screen";
}

const std::string kCountProgram = e2e::read_file(EXAMPLES_DIR "/count.bas");

E2E_ON_BOTH_TARGETS_WITH(
    WaitSkip,
    ::testing::Values(
        WaitRun{"basic_console",
                {"basic_console", BASIC_CONSOLE_PATH},
                "d\r" + kCountProgram + "@l\rb 3\rf 440\r",
                {"--run-for=2.5", "--keys=1.2:5"},
                "counted to 3",
                true,
                true},
        WaitRun{"basic_console_early",
                {"basic_console_early", BASIC_CONSOLE_EARLY_PATH},
                "",
                {"--run-for=5", "--keys=1.2:7", e2e::send_at(0.4, "t\r"), e2e::send_at(0.8, "f 440\r")},
                "done",
                false,
                true},
        WaitRun{"sched_demo",
                {"sched_demo", SCHED_DEMO_PATH},
                "",
                {"--run-for=2.5", "--keys=1.2:5,1.6:shift+5", e2e::send_at(0.4, "x\r")},
                "cmd>",
                true,
                true},
        WaitRun{"sched_bench", {"sched_bench", SCHED_BENCH_PATH}, "c\r", {"--run-for=2.5"}, "total", false, false}));

}  // namespace
