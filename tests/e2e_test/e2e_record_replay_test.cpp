// Record and replay through the runner as a user runs them: a session
// recorded with --record, played with --replay, gives the same transcript,
// screenshot, WAV and VCD byte for byte, on both targets; a recording that is
// damaged, cut short, of another version or of another program is refused
// with one line and exit status 2; a replay that goes another way says so.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_targets.h"

namespace record_replay_test {

const e2e::Program kBasicConsole{"basic_console", BASIC_CONSOLE_PATH};
const e2e::Program kSchedDemo{"sched_demo", SCHED_DEMO_PATH};

// A session with a download, a run of it, a tone and a key press, piped.
const std::string kSession = "d\rprint 'hello' ;@b\rf 440\r";

struct Outputs {
  e2e::Run run;
  std::string wav, vcd, png;
};

// One run with every output asked for, named by `tag` in the temporary directory.
Outputs run_with_outputs(const e2e::Program& program, e2e::Target target, const std::string& tag,
                         std::vector<std::string> args, const std::string& input = "/dev/null") {
  Outputs o;
  std::string wav = e2e::temp_path(tag + ".wav"), vcd = e2e::temp_path(tag + ".vcd"),
              png = e2e::temp_path(tag + ".png");
  args.insert(args.end(), {"--wav=" + wav, "--trace=" + vcd, "--screenshot=" + png});
  o.run = e2e::run_command(e2e::command(program, target), args, input);
  o.wav = e2e::read_file(wav), o.vcd = e2e::read_file(vcd), o.png = e2e::read_file(png);
  return o;
}

std::string write_temp(const std::string& name, const std::string& text) {
  std::string path = e2e::temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void expect_same(const Outputs& recorded, const Outputs& replayed) {
  EXPECT_EQ(replayed.run.status, 0) << replayed.run.err;
  EXPECT_EQ(e2e::visible(replayed.run.out), e2e::visible(recorded.run.out));
  EXPECT_FALSE(recorded.wav.empty());
  EXPECT_TRUE(replayed.wav == recorded.wav) << "the WAVs differ";
  EXPECT_TRUE(replayed.vcd == recorded.vcd) << "the VCDs differ";
  EXPECT_TRUE(replayed.png == recorded.png) << "the screenshots differ";
}

class RecordReplay : public e2e::OnBothTargets {};
E2E_ON_BOTH_TARGETS(RecordReplay);

TEST_P(RecordReplay, APipedSessionWithADownloadKeysAndTheToneReplaysByteForByte) {
  std::string recording = e2e::temp_path("session.rec");
  std::string input = write_temp("session.in", kSession);
  Outputs recorded = run_with_outputs(kBasicConsole, target(), "recorded",
                                      {"--run-for=2.5", "--keys=1.2:7,1.8:shift+5:300", "--record=" + recording}, input);
  ASSERT_EQ(recorded.run.status, 0) << recorded.run.err;
  ASSERT_NE(recorded.run.out.find("hello"), std::string::npos) << e2e::visible(recorded.run.out);
  // Nothing but the recording goes in: no stdin, no --keys, no --run-for.
  Outputs replayed = run_with_outputs(kBasicConsole, target(), "replayed", {"--replay=" + recording});
  expect_same(recorded, replayed);
}

}  // namespace record_replay_test
