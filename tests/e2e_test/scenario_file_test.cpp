// Scenario files as their writers get them wrong: every mistake is refused
// whole, at its place (FILE:LINE:COLUMN), before anything runs; and the
// tone measure the expect-tone step relies on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/probes/tone_frequency.h"
#include "sim/runner/scenario.h"

namespace {

using sim::runner::load_scenario;
using sim::runner::parse_scenario;
using sim::runner::StepKind;

const std::string kHead = "name: t\nversion: 1\nsteps:\n";

TEST(ScenarioFile, EachMistakeIsRefusedAtItsPlace) {
  // Places count lines and columns from 1. In "  - delay: 300" the name starts at column 5 and the
  // value at column 12, so a bad name is reported at 4:5 and a bad value at 4:12. Changing kHead
  // or the indentation shifts the expected places.
  struct Row {
    std::string text, error;
  } rows[] = {
      {kHead + "  - wiat-serial: x\n",
       "s.yaml:4:5: unknown step 'wiat-serial' (steps: delay, wait-serial, write-serial, press-key, expect-pin, "
       "wait-pin, expect-tone, take-screenshot, expect-cycles, expect-latency, expect-load)"},
      {kHead + "  - delay: 300\n", "s.yaml:4:12: delay: '300' is not a duration (a number and ms or s: 300ms, 2s)"},
      {kHead + "  - delay: 3 s\n", "s.yaml:4:12: delay: '3 s' is not a duration (a number and ms or s: 300ms, 2s)"},
      {kHead + "  - wait-serial: {text: a, timeout: 0s}\n",
       "s.yaml:4:37: timeout: '0s' is not a duration (a number and ms or s: 300ms, 2s)"},
      {kHead + "  - wait-serial: {txt: a}\n",
       "s.yaml:4:19: unknown field 'txt' of wait-serial (its fields: text, timeout)"},
      {kHead + "  - wait-pin: {pin: RA0, timeout: 1s}\n", "s.yaml:4:15: wait-pin needs its field 'value'"},
      {kHead + "  - wait-pin: {pin: RB7, value: 1}\n",
       "s.yaml:4:21: pin 'RB7' is not one the trace records (RA0, RB1, RB4, RB9, RB0, RB2)"},
      {kHead + "  - expect-pin: {pin: RA0, value: high}\n", "s.yaml:4:35: value: 'high' is not a pin level (0 or 1)"},
      {kHead + "  - expect-tone: {frequency: 440, tolerance: 1}\n", "s.yaml:4:18: expect-tone needs its field 'over'"},
      {kHead + "  - expect-tone: {frequency: fast, tolerance: 1, over: 1s}\n",
       "s.yaml:4:30: frequency: 'fast' is not a number from 0 to 50000"},
      {kHead + "  - press-key: {key: A}\n", "s.yaml:4:22: key: 'A' is not a key (0-9, *, #, shift+KEY, KEY+KEY)"},
      {kHead + "  - write-serial: [a, b]\n", "s.yaml:4:19: write-serial should be a plain value"},
      {kHead + "  - write-serial: 'a\\q'\n", "s.yaml:4:19: write-serial: a bad escape (use \\r, \\n, \\t, \\\\ or \\xHH)"},
      {kHead + "  - wait-serial:\n", "s.yaml:4:5: wait-serial needs a value"},
      {kHead + "  - take-screenshot: {tolerance: 3}\n", "s.yaml:4:22: take-screenshot needs 'save-to' or 'compare-with'"},
      {kHead + "  - take-screenshot: {save-to: a.png, rows: [0, 9]}\n", "s.yaml:4:45: rows is for 'compare-with'"},
      {kHead + "  - take-screenshot: {compare-with: none.png, rows: [10, 5]}\n",
       "s.yaml:4:53: rows should be [FIRST, LAST], panel rows from 0 to 319"},
      {kHead + "  - take-screenshot: {compare-with: none.png, rows: [0, 320]}\n",
       "s.yaml:4:57: rows: '320' is not a number from 0 to 319"},
      {kHead + "  - take-screenshot: {compare-with: none.png}\n",
       "s.yaml:4:37: compare-with: cannot read 'none.png': "},  // the rest is libpng's reason
      {kHead + "  - delay: 1s\n    wait-serial: x\n", "s.yaml:4:5: a step should be one 'name: value' (e.g. '- delay: 1s')"},
      {kHead, "s.yaml:3:1: steps should be a list of steps ('- delay: 1s')"},
      {"name: t\nversion: 2\nsteps:\n  - delay: 1s\n", "s.yaml:2:10: version: '2' is not 1, the version this runner reads"},
      {"name: t\nsteps:\n  - delay: 1s\n", "s.yaml:1:1: the scenario needs its 'version'"},
      {"name: t\nversion: 1\nauthor: me\nsteps:\n  - delay: 1s\n",
       "s.yaml:3:1: unknown key 'author' (a scenario has name, version and steps)"},
      {kHead + "  - delay: [1s\n", "s.yaml:5:1: end of sequence flow not found"},  // yaml-cpp's own words
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(parse_scenario(row.text, "s.yaml", &error)) << row.text;
    // Only the start of the message is compared, as long as the expected text, because a library's
    // own reason may follow it. A message shorter than expected still fails.
    EXPECT_EQ(error.substr(0, row.error.size()), row.error) << row.text;
  }
}

TEST(ScenarioFile, AGoodFileGivesItsStepsWithLinesAndDefaults) {
  std::string error;
  // The single quotes around 'f 440\r' keep YAML from decoding the escape, so the backslash
  // reaches the step parser, which must turn it into a carriage return itself.
  auto scenario = parse_scenario(kHead +
                                     "  - wait-serial: \"cmd>\"\n"
                                     "  - write-serial: 'f 440\\r'\n"
                                     "  - press-key: {key: shift+5}\n"
                                     "  - press-key: {key: 1+2, hold: 250ms}\n"
                                     "  - wait-pin: {pin: RA0_status, value: 0, timeout: 1.5s}\n"
                                     "  - take-screenshot: {save-to: out.png}\n",
                                 "dir/s.yaml", &error);
  ASSERT_TRUE(scenario) << error;
  const auto& steps = scenario->steps;
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].kind, StepKind::kWaitSerial);
  // The step gives no timeout, so its duration has to come from the default.
  EXPECT_EQ(steps[0].duration, sim::seconds_to_cycles(sim::runner::kDefaultWaitSeconds));
  EXPECT_EQ(steps[1].text, "f 440\r") << "the --send escapes";
  EXPECT_EQ(steps[1].line, 5);
  EXPECT_TRUE(steps[2].keys.shift);
  EXPECT_EQ(steps[2].duration, sim::seconds_to_cycles(0.1)) << "a key is held 100 ms unless told";
  EXPECT_EQ(steps[3].keys.keys, (std::vector<char>{'1', '2'}));
  EXPECT_EQ(steps[3].duration, sim::seconds_to_cycles(0.25));
  EXPECT_EQ(steps[4].pin, sim::wiring::kStatus);
  EXPECT_EQ(steps[4].duration, sim::seconds_to_cycles(1.5));
  // The scenario is named dir/s.yaml, yet the path stays without "dir/". A compare-with path goes
  // the other way and is looked up beside the scenario, as the input test shows.
  EXPECT_EQ(steps[5].save_to, "out.png") << "an output is where the run is, not beside the scenario";
}

// A PNG whose header gives `width` x `height` and that holds no pixels.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The bitwise CRC-32 that PNG uses: it starts from all ones and is complemented at the end. It
  // must be right, or a reader could refuse the file for its checksum before looking at the size.
  auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      // 0u - (c & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
      // is applied only for a set bit, without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  // PNG stores its integers with the highest byte first, whatever the order of the host.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The length 5 is given because the literal holds NUL bytes, at which a plain conversion to a
  // string would stop.
  std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string idat = "IDAT", iend = "IEND";
  // A chunk's length counts its data alone, while its CRC covers type and data. So IHDR says 13 (4
  // + 4 + 5 bytes) although ihdr also holds the four letters of the type, and the empty IDAT and
  // IEND say 0.
  return "\x89PNG\r\n\x1a\n" + be32(13) + ihdr + be32(crc(ihdr)) + be32(0) + idat + be32(crc(idat)) + be32(0) + iend +
         be32(crc(iend));
}

// What a scenario reads is bounded and never waited for: an endless device,
// a FIFO no one writes (as the scenario or as a picture), a reference whose
// header promises gigabytes, aliases that would copy a long text into each
// step. Each is one message, at once.
TEST(ScenarioFile, ItsInputsAreBoundedAndNeverWaitedFor) {
  alarm(60);  // a wait for ever ends the test as a failure
  // The process id keeps two runs at the same time out of each other's directory.
  const std::string dir = ::testing::TempDir() + "scenario_inputs_" + std::to_string(getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = dir + "/fifo", big = dir + "/big.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The temporary stream is destroyed at the end of this statement, so the file is written out and
  // closed before the parser opens it.
  std::ofstream(big, std::ios::binary) << png_header(20000, 20000);
  std::string error;
  EXPECT_FALSE(load_scenario("/dev/zero", &error));
  EXPECT_EQ(error, "cannot read '/dev/zero': it is larger than 4 MB");
  EXPECT_FALSE(load_scenario(fifo, &error));
  EXPECT_EQ(error.rfind(fifo + ":", 0), 0u) << error;  // read as empty: no scenario
  // The name "fifo" is resolved against the directory of the scenario path, so the message names
  // the full path.
  EXPECT_FALSE(parse_scenario(kHead + "  - take-screenshot: {compare-with: fifo}\n", dir + "/s.yaml", &error));
  EXPECT_NE(error.find("compare-with: cannot read '" + fifo + "'"), std::string::npos) << error;
  EXPECT_FALSE(parse_scenario(kHead + "  - take-screenshot: {compare-with: big.png}\n", dir + "/s.yaml", &error));
  EXPECT_NE(error.find("compare-with: '" + big + "' is 20000 x 20000, not the panel's 240 x 320"), std::string::npos)
      << error;
  // The text is 1 MB and stands once in the file. With the 100 aliases the steps would hold 101
  // MB, past the 64 MB limit, while the source itself grows by only a few kilobytes.
  std::string aliased = kHead + "  - write-serial: &long '" + std::string(1 << 20, 'x') + "'\n";
  for (int k = 0; k < 100; ++k) aliased += "  - write-serial: *long\n";
  EXPECT_FALSE(parse_scenario(aliased, "s.yaml", &error));
  EXPECT_NE(error.find("the steps hold more than 64 MB of text and pictures"), std::string::npos) << error;
  // Cancels the alarm, which would otherwise kill the process during a later test.
  alarm(0);
  // rmdir removes only an empty directory, so both files go first.
  for (const std::string& f : {fifo, big}) std::remove(f.c_str());
  ::rmdir(dir.c_str());
}

// A sine at the DAC's rate of 40 MHz / 401, as the tone routine writes it.
std::vector<sim::DacSample> sine(double hz, double seconds, int amplitude) {
  std::vector<sim::DacSample> samples;
  const sim::Cycles period = 401;
  // Time is kept in whole cycles, so no rounding error builds up from sample to sample. One second
  // gives about 99,750 samples.
  for (sim::Cycles at = 0; sim::cycles_to_seconds(at) < seconds; at += period) {
    // The wave swings around 2048: an amplitude of 2000 spans 48 to 4048, and one of 4 only 2044
    // to 2052.
    double level = 2048 + amplitude * std::sin(2 * M_PI * hz * sim::cycles_to_seconds(at));
    samples.push_back(sim::DacSample{at, 0, false, true, true, static_cast<std::uint16_t>(std::lround(level))});
  }
  return samples;
}

TEST(ToneFrequency, MeasuresTheToneFinelyAndNoToneAsZero) {
  // Counting whole periods would not be enough: one second of 438.9 Hz holds 438 of them, 0.9 Hz
  // off, while 0.02 Hz is allowed.
  for (double hz : {438.9, 1000.0, 20.5}) EXPECT_NEAR(sim::tone_frequency(sine(hz, 1.0, 2000)), hz, 0.02) << hz;
  // A tenth of a second holds about 44 periods, so the tolerance is ten times wider here.
  EXPECT_NEAR(sim::tone_frequency(sine(438.9, 0.1, 40)), 438.9, 0.2) << "a quiet, short tone";
  EXPECT_EQ(sim::tone_frequency(sine(438.9, 1.0, 4)), 0) << "a level that barely moves";
  EXPECT_EQ(sim::tone_frequency({}), 0);
}

}  // namespace
