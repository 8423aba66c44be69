// Record and replay through the runner as a user runs them: a session
// recorded with --record, played with --replay, gives the same transcript,
// screenshot, WAV and VCD byte for byte, on both targets; a recording that is
// damaged, cut short, of another version or of another program is refused
// with one line and exit status 2; a replay that goes another way says so.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_targets.h"
#include "tests/e2e_terminal_support.h"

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

const std::string kPrompt = "\x1b[31m\r\ncmd>\x1b[0m";
const std::string kBanner = "...protothreads 1_3_0 07/18/18...";

// The runner at a terminal or on a pty: the program, then the image for `board`.
std::string program_on(e2e::Target target) { return e2e::command(kBasicConsole, target).front(); }
std::vector<std::string> options_on(e2e::Target target, std::vector<std::string> options) {
  std::vector<std::string> command = e2e::command(kBasicConsole, target);
  options.insert(options.begin(), command.begin() + 1, command.end());
  return options;
}

// The SHA-256 line a recording ends with, for a recording edited by a test.
std::string with_checksum(const std::string& body) {
  sha256_ctx hash;
  sha256_init(&hash);
  sha256_update(&hash, body.size(), reinterpret_cast<const std::uint8_t*>(body.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&hash, sizeof digest, digest);
  std::ostringstream line;
  line << body << "sha256 ";
  for (std::uint8_t b : digest) line << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  return line.str() + "\n";
}

// A recording of `input` typed for `seconds` on basic_console.
std::string record(e2e::Target target, const std::string& tag, double seconds, const std::string& input) {
  std::string recording = e2e::temp_path(tag + ".rec");
  e2e::Run run = e2e::run_command(e2e::command(kBasicConsole, target),
                                  {"--run-for=" + std::to_string(seconds), "--record=" + recording},
                                  write_temp(tag + ".in", input));
  EXPECT_EQ(run.status, 0) << run.err;
  return recording;
}

// A recording without its checksum line.
std::string body_of(const std::string& recording) {
  return recording.substr(0, recording.rfind("sha256 "));
}

// The outputs of a run at a terminal: their options, and what they held once
// the run was quit from the menu.
struct TerminalOutputs {
  std::string wav, vcd, png;
  explicit TerminalOutputs(const std::string& tag)
      : wav(e2e::temp_path(tag + ".wav")), vcd(e2e::temp_path(tag + ".vcd")), png(e2e::temp_path(tag + ".png")) {}
  std::vector<std::string> options() const { return {"--wav=" + wav, "--trace=" + vcd, "--screenshot=" + png}; }
  Outputs quit(e2e::RunnerAtTerminal& terminal) const {
    Outputs o;
    EXPECT_TRUE(terminal.choose("q"));
    EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
    o.run.out = terminal.seen();
    o.wav = e2e::read_file(wav), o.vcd = e2e::read_file(vcd), o.png = e2e::read_file(png);
    return o;
  }
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RecordReplay : public e2e::OnBothTargets {};
E2E_ON_BOTH_TARGETS(RecordReplay);

TEST_P(RecordReplay, APipedSessionWithADownloadKeysAndTheToneReplaysByteForByte) {
  std::string recording = e2e::temp_path("session.rec");
  std::string input = write_temp("session.in", kSession);
  Outputs recorded = run_with_outputs(kBasicConsole, target(), "recorded",
                                      {"--run-for=2.5", "--keys=1.2:7,1.8:shift+5:300", "--record=" + recording},
                                      input);
  ASSERT_EQ(recorded.run.status, 0) << recorded.run.err;
  ASSERT_NE(recorded.run.out.find("hello"), std::string::npos) << e2e::visible(recorded.run.out);
  // Nothing but the recording goes in: no stdin, no --keys, no --run-for.
  Outputs replayed = run_with_outputs(kBasicConsole, target(), "replayed", {"--replay=" + recording});
  expect_same(recorded, replayed);
}

// A session typed at a terminal in real time, with the menu's key press and
// upload, replays with --fast byte for byte; its scenario passes under --scenario.
TEST_P(RecordReplay, ASessionAtATerminalInRealTimeReplaysFastByteForByteAndBecomesAScenario) {
  std::string recording = e2e::temp_path("terminal.rec"), scenario = e2e::temp_path("terminal.yaml");
  TerminalOutputs outputs("terminal");
  Outputs recorded;
  {
    e2e::RunnerAtTerminal terminal(
        program_on(target()),
        options_on(target(), joined({"--run-for=60", "--record=" + recording, "--record-scenario=" + scenario},
                                    outputs.options())));
    ASSERT_TRUE(terminal.wait_for(kPrompt));
    terminal.type("f 440\r");
    ASSERT_TRUE(terminal.wait_for("DDS increment = 18897856\r\n" + kPrompt)) << e2e::visible(terminal.seen());
    ASSERT_TRUE(terminal.choose("k"));
    ASSERT_TRUE(terminal.wait_for_note("key ("));
    terminal.type("shift+5\r");
    ASSERT_TRUE(terminal.choose("u"));
    ASSERT_TRUE(terminal.wait_for_note("file to type"));
    terminal.type(std::string(EXAMPLES_DIR) + "/count.bas\r");
    ASSERT_TRUE(terminal.wait_for(kPrompt, 3)) << e2e::visible(terminal.seen()) << terminal.notes();
    terminal.type("b 2\r");
    ASSERT_TRUE(terminal.wait_for("counted to 2\r\nuBasic var i 3\r\r\n" + kPrompt)) << e2e::visible(terminal.seen());
    recorded = outputs.quit(terminal);
  }
  expect_same(recorded, run_with_outputs(kBasicConsole, target(), "terminal-replayed",
                                         {"--fast", "--replay=" + recording}));

  e2e::Run test = e2e::run_command(e2e::command(kBasicConsole, target()), {"--scenario=" + scenario});
  EXPECT_EQ(test.status, 0) << test.err << e2e::read_file(scenario);
  EXPECT_NE(test.out.find("counted to 2"), std::string::npos) << e2e::visible(test.out);
}

// Through the pty, as picocom types; and the menu's reset, across which the
// replay goes on as the recording did (the board's next process reads the
// recording from where the reset left it).
TEST_P(RecordReplay, InputThroughThePtyAndAcrossTheMenusResetReplaysByteForByte) {
  std::string recording = e2e::temp_path("pty.rec");
  {
    e2e::RunnerOnPty runner(program_on(target()), options_on(target(), {"--run-for=2", "--record=" + recording}));
    ASSERT_TRUE(runner.attach());
    ASSERT_NE(runner.read_until(kPrompt, std::chrono::seconds(20)).find(kPrompt), std::string::npos);
    runner.type("f 440\r");
    std::string seen = runner.read_until("DDS increment = 18897856\r\n", std::chrono::seconds(20));
    ASSERT_EQ(runner.finish(std::chrono::seconds(20)), 0);
    e2e::Run replay = e2e::run_command(e2e::command(kBasicConsole, target()), {"--replay=" + recording});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(e2e::visible(replay.out.substr(0, seen.size())), e2e::visible(seen));
  }

  std::string reset_recording = e2e::temp_path("reset.rec");
  TerminalOutputs outputs("reset");
  Outputs recorded;
  {
    e2e::RunnerAtTerminal terminal(
        program_on(target()),
        options_on(target(), joined({"--run-for=60", "--record=" + reset_recording}, outputs.options())));
    ASSERT_TRUE(terminal.wait_for(kPrompt));
    terminal.type("d\ri = 7 ;@b\rf 1000\r");
    ASSERT_TRUE(terminal.wait_for("DDS increment")) << e2e::visible(terminal.seen());
    ASSERT_TRUE(terminal.choose("r"));
    ASSERT_TRUE(terminal.wait_for_note("again after it? [y/N]: ")) << terminal.notes();
    terminal.type("y\r");  // the program typed again once the board is on: input of the board's next process
    ASSERT_TRUE(terminal.wait_for(kBanner + "\x1b[0m" + kPrompt, 2)) << e2e::visible(terminal.seen());
    terminal.type("b\r");
    ASSERT_TRUE(terminal.wait_for("uBasic var i 7", 2)) << e2e::visible(terminal.seen()) << terminal.notes();
    terminal.type("f 440\r");
    ASSERT_TRUE(terminal.wait_for("DDS increment = 18897856\r\n" + kPrompt)) << e2e::visible(terminal.seen());
    recorded = outputs.quit(terminal);
  }
  EXPECT_NE(e2e::read_file(reset_recording).find(" reset\n"), std::string::npos);
  expect_same(recorded, run_with_outputs(kBasicConsole, target(), "reset-replayed", {"--replay=" + reset_recording}));
}

// A replay checks every input against the recording as the board takes it: a
// byte the board cannot take at its recorded cycle is named, and the run ends
// with status 1.
TEST_P(RecordReplay, AReplayThatGoesAnotherWayIsNamedWithExitStatusOne) {
  std::string recording = record(target(), "diverge", 1, "f 440\r");
  // The first byte one cycle before the receiver takes any.
  std::string body = body_of(e2e::read_file(recording));
  std::size_t line = body.find(" byte 66\n");
  ASSERT_NE(line, std::string::npos) << body;
  std::size_t start = body.rfind('\n', line) + 1;
  std::uint64_t at = std::stoull(body.substr(start, line - start));
  std::string edited = with_checksum(body.substr(0, start) + std::to_string(at - 1) + body.substr(line));
  e2e::Run replay = e2e::run_command(e2e::command(kBasicConsole, target()),
                                     {"--replay=" + write_temp("diverge-edited.rec", edited)});
  EXPECT_EQ(replay.status, 1) << replay.err;
  std::vector<std::string> notes = e2e::runner_notes(replay.err);
  ASSERT_EQ(notes.size(), 1u) << replay.err;
  EXPECT_NE(notes[0].find("--replay: the run went another way than the recorded one: console byte 'f' at"),
            std::string::npos)
      << notes[0];
}

// What a recording may be refused for, each in one line with exit status 2,
// before anything runs.
struct BadRecording {
  const char* what;
  // The file's text, made from a good recording of basic_console.
  std::string (*make)(const std::string& good);
  const char* message;
};

const BadRecording kBadRecordings[] = {
    {"empty", [](const std::string&) { return std::string(); }, "not a recording"},
    {"another kind of file", [](const std::string&) { return std::string("\x89PNG\r\n"); }, "not a recording"},
    {"another version",
     [](const std::string& good) { return with_checksum("board-recording 2" + body_of(good).substr(17)); },
     "a recording of version 2; this runner reads version 1"},
    {"cut in a line", [](const std::string& good) { return good.substr(0, good.size() / 2); },
     "truncated: its last line is cut short"},
    {"cut after a line",
     [](const std::string& good) { return good.substr(0, good.rfind('\n', good.size() / 2) + 1); },
     "truncated: it does not end with its checksum"},
    {"a changed byte",
     [](const std::string& good) {
       std::string changed = good;
       changed[changed.find(" byte ") + 7] ^= 1;
       return changed;
     },
     "damaged: its checksum does not match"},
    {"an unknown input", [](const std::string& good) { return with_checksum(body_of(good) + "1 keypress 7\n"); },
     "damaged: line "},
    {"inputs after the end", [](const std::string& good) { return with_checksum(body_of(good) + "99999999 reset\n"); },
     "inputs follow the end of the run"},
    {"time going back",
     [](const std::string& good) {
       std::string body = body_of(good);
       std::size_t end = body.rfind('\n', body.size() - 2) + 1;
       return with_checksum(body.substr(0, end) + "1 byte 41\n" + body.substr(end));
     },
     "its time is before the line above's"},
    {"another program's",
     [](const std::string& good) {  // the hash on the program's line, every digit an a
       std::string body = body_of(good);
       std::size_t from = body.find(':', body.find("\nprogram ")) + 1, to = body.find('\n', from);
       return with_checksum(body.substr(0, from) + std::string(to - from, 'a') + body.substr(to));
     },
     "--replay: recorded with basic_console ("},
};

class RecordingRefused : public e2e::OnBothTargetsWith<BadRecording> {};
E2E_ON_BOTH_TARGETS_WITH(RecordingRefused, ::testing::ValuesIn(kBadRecordings));

TEST_P(RecordingRefused, InOneLineWithExitStatusTwo) {
  std::string good_path = record(target(), "good", 0.5, "f 440\r");
  std::string bad = write_temp("bad.rec", param().make(e2e::read_file(good_path)));
  e2e::Run run = e2e::run_command(e2e::command(kBasicConsole, target()), {"--replay=" + bad});
  EXPECT_EQ(run.status, 2) << param().what << ": " << run.err;
  EXPECT_TRUE(run.out.empty()) << param().what << ": nothing runs";
  std::vector<std::string> notes = e2e::runner_notes(run.err);
  ASSERT_EQ(notes.size(), 1u) << param().what << ": " << run.err;
  EXPECT_NE(notes[0].find(param().message), std::string::npos) << param().what << ": " << notes[0];
}

// A recording of one program is refused by another (and the image of one by
// the image of another), and a replay takes no input beside its recording.
TEST_P(RecordReplay, ARecordingIsRefusedByAnotherProgramAndBesideOtherInput) {
  std::string recording = e2e::temp_path("own.rec");
  ASSERT_EQ(e2e::run_command(e2e::command(kBasicConsole, target()), {"--run-for=0.2", "--record=" + recording}).status,
            0);
  e2e::Run other = e2e::run_command(e2e::command(kSchedDemo, target()), {"--replay=" + recording});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("--replay: recorded with basic_console ("), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("not with this sched_demo"), std::string::npos) << other.err;
  for (const char* extra : {"--send=0:x", "--keys=0:1", "--pty"}) {
    e2e::Run run = e2e::run_command(e2e::command(kBasicConsole, target()), {"--replay=" + recording, extra});
    EXPECT_EQ(run.status, 2) << extra;
    EXPECT_NE(run.err.find("--replay: cannot be given with"), std::string::npos) << extra << ": " << run.err;
  }
  // A replay may stop before its recording's end, by its own --run-for.
  e2e::Run part = e2e::run_command(e2e::command(kBasicConsole, target()), {"--replay=" + recording, "--run-for=0.1"});
  EXPECT_EQ(part.status, 0) << part.err;
}

// A recording's reset is carried out at its cycle, and the board runs on from
// power-on: the --snapshot-at still to come after it are not taken (their
// times counted in a run that is no longer the board's), and the note says so.
TEST(RecordedReset, TheSnapshotsStillToComeAreNotTaken) {
  const std::vector<std::string> image{BOARD_RUNNER_PATH, std::string(CHIP_IMAGE_DIR) + "/basic_console.elf"};
  std::string recording = e2e::temp_path("quiet.rec");
  ASSERT_EQ(e2e::run_command(image, {"--run-for=0.1", "--record=" + recording}).status, 0);
  std::string body = body_of(e2e::read_file(recording));
  std::size_t end = body.rfind('\n', body.size() - 2) + 1;  // the end line
  std::string reset = write_temp("reset.rec", with_checksum(body.substr(0, end) + "20000000 reset\n99999999 end-at-event 0\n"));
  std::string before = e2e::temp_path("before.snap"), after = e2e::temp_path("after.snap");
  e2e::Run run = e2e::run_command(
      image, {"--replay=" + reset, "--run-for=1.5", "--snapshot-at=0.2:" + before, "--snapshot-at=0.8:" + after});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2e::matches(run.out, "protothreads").size(), 2u) << e2e::visible(run.out);  // the banner of each start
  EXPECT_NE(run.err.find("board: after the reset, the --snapshot-at still to come are not taken"), std::string::npos)
      << run.err;
  EXPECT_FALSE(e2e::read_file(before).empty());
  EXPECT_TRUE(e2e::read_file(after).empty());
  for (const std::string& f : {recording, before, after}) std::remove(f.c_str());
}

}  // namespace record_replay_test
