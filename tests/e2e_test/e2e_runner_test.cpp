// The host runner under adversarial use: endless or stalled piped input,
// signals while it waits, outputs that cannot be written, file errors in the
// escape menu, and a reset during a recording. Each ends with the outputs
// complete (or a clear failure and a non-zero status) and the terminal as it
// was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_terminal_support.h"

extern char** environ;

namespace {

constexpr int kOutputFailed = 3;

// Seconds of sound in a WAV file, checked against its size: the header's
// sizes must be those of the samples written.
double wav_seconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return -1;
  sf_close(f);
  long long size = static_cast<long long>(e2e::read_file(path).size());
  if (size != 44 + 2 * static_cast<long long>(info.frames)) return -2;
  return static_cast<double>(info.frames) / info.samplerate;
}

// The time of a VCD's last stamp, in seconds; a trace cut mid-line has none
// at its end.
double vcd_end_seconds(const std::string& text) {
  size_t at = text.rfind("\n#");
  if (at == std::string::npos || text.back() != '\n') return -1;
  return std::stod(text.substr(at + 2)) * 1e-9;
}

// A shell command line's exit status and the largest resident size of any
// process it ran, in MB.
struct ShellRun {
  int status;
  long peak_mb;
};
ShellRun shell(const std::string& command) {
  int status = std::system(command.c_str());
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
}

// A pipe that never ends is read as the line takes it: the run starts, ends
// at its time, and holds a chunk, not the pipe.
TEST(RunnerInput, AnEndlessPipeIsReadAsNeeded) {
  ShellRun run = shell("yes | " BASIC_CONSOLE_PATH " --run-for=2 >/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.peak_mb, 400);
  std::string wav = e2e::temp_path("zero.wav"), vcd = e2e::temp_path("zero.vcd");
  e2e::Run demo = e2e::run_program(SCHED_DEMO_PATH, {"--run-for=2", "--wav=" + wav, "--trace=" + vcd}, "/dev/zero");
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_NEAR(wav_seconds(wav), 2.0, 0.01);
  EXPECT_NEAR(vcd_end_seconds(e2e::read_file(vcd)), 2.0, 1e-6);
  std::remove(wav.c_str());
  std::remove(vcd.c_str());
}

// Piped input is typed from time 0 whatever its writer's timing: a writer
// that pauses gives the same run, byte for byte.
TEST(RunnerInput, AWriterThatPausesGivesTheSameRun) {
  std::string quick = e2e::temp_path("quick.out"), paused = e2e::temp_path("paused.out");
  const std::string program = BASIC_CONSOLE_PATH " --run-for=2 >";
  ASSERT_EQ(shell("printf 'f 440\\rt\\r' | " + program + quick).status, 0);
  ASSERT_EQ(shell("(printf 'f 4'; sleep 0.5; printf '40\\rt\\r') | " + program + paused).status, 0);
  std::string out = e2e::read_file(quick);
  EXPECT_NE(out.find("DDS increment = 18897856"), std::string::npos) << e2e::visible(out);
  EXPECT_EQ(e2e::visible(e2e::read_file(paused)), e2e::visible(out));
  std::remove(quick.c_str());
  std::remove(paused.c_str());
}

// A piped run that waits for its writer ends at a signal, with its outputs
// whole, although the writer keeps the pipe open.
TEST(RunnerInput, ASignalEndsTheWaitForAStalledPipe) {
  std::string wav = e2e::temp_path("stalled.wav");
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[0]);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  std::string wav_option = "--wav=" + wav;
  char* argv[] = {const_cast<char*>(BASIC_CONSOLE_PATH), const_cast<char*>("--run-for=1"), wav_option.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, BASIC_CONSOLE_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(pid, SIGTERM);
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool ended = std::chrono::steady_clock::now() < end;
  close(in[1]);  // the writer goes only now
  if (!ended) waitpid(pid, &status, 0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_GE(wav_seconds(wav), 0.0);
  std::remove(wav.c_str());
}

// ---- Outputs that cannot be written ----

// --trace-pins chooses what the trace records, in the order given, under the
// names the whole trace gives them.
TEST(RunnerOutputs, TracePinsRecordOnlyThePinsNamed) {
  std::string vcd = e2e::temp_path("chosen.vcd");
  e2e::Run run = e2e::run_command({BASIC_CONSOLE_PATH}, {"--run-for=0.5", "--trace=" + vcd, "--trace-pins=RB2,RA0_status"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string trace = e2e::read_file(vcd);
  std::vector<std::string> declared;
  for (const e2e::Match& m : e2e::matches(trace, R"(\$var wire 1 \S+ (\S+) \$end)")) declared.push_back(m.groups.at(1));
  EXPECT_EQ(declared, (std::vector<std::string>{"RB2_tft_reset", "RA0_status"}));
  EXPECT_FALSE(e2e::vcd_changes(trace, "RB2_tft_reset").empty());
  std::remove(vcd.c_str());
}

TEST(RunnerOutputs, AFileBeyondTheSizeLimitIsAFailureNamedWithItsCause) {
  std::string wav = e2e::temp_path("lim.wav"), vcd = e2e::temp_path("lim.vcd"), err = e2e::temp_path("lim.err");
  // 400 KB: about 2 s of sound, and of the trace.
  ShellRun run = shell("ulimit -f 400; " SCHED_DEMO_PATH " --run-for=6 --wav=" + wav + " --trace=" + vcd +
                       " </dev/null >/dev/null 2>" + err);
  std::string notes = e2e::read_file(err);
  EXPECT_EQ(run.status, kOutputFailed) << notes;
  EXPECT_NE(notes.find("sched_demo: --wav: cannot write " + wav + ": File too large\n"), std::string::npos) << notes;
  EXPECT_NE(notes.find("sched_demo: --trace: cannot write " + vcd + ": File too large\n"), std::string::npos)
      << notes;
  double kept = wav_seconds(wav);
  EXPECT_GT(kept, 1.0);  // what fitted, with a header that says so
  EXPECT_LT(kept, 6.0);
  for (const std::string& f : {wav, vcd, err}) std::remove(f.c_str());
}

TEST(RunnerOutputs, AFullDeviceIsAFailureNamedWithItsCause) {
  struct Case {
    std::vector<std::string> args;
    std::string redirect, note;
  };
  const Case cases[] = {
      {{"--trace=/dev/full"}, "", "sched_demo: --trace: cannot write /dev/full: No space left on device\n"},
      {{"--wav=/dev/full"}, "", "sched_demo: --wav: cannot write /dev/full: No space left on device\n"},
      {{}, " >/dev/full", "sched_demo: standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::string err = e2e::temp_path("full.err"), command = SCHED_DEMO_PATH " --run-for=2";
    for (const std::string& a : c.args) command += " " + a;
    ShellRun run = shell(command + " </dev/null" + (c.redirect.empty() ? " >/dev/null" : c.redirect) + " 2>" + err);
    std::string notes = e2e::read_file(err);
    EXPECT_EQ(run.status, kOutputFailed) << notes;
    EXPECT_EQ(notes, c.note);
    std::remove(err.c_str());
  }
}

// ---- At a terminal ----

using e2e::RunnerAtTerminal;
const std::string kConsolePrompt = "\x1b[31m\r\ncmd>\x1b[0m";

// A file the menu cannot read or write is one message (a FIFO that nothing
// writes or reads included: the menu never waits on it); the menu and the run
// go on, and the end leaves the outputs whole and the terminal as it was.
TEST(RunnerAtATerminal, AnUnreadableUploadIsOneMessageAndTheRunGoesOn) {
  std::string wav = e2e::temp_path("menu.wav"), fifo = e2e::temp_path("menu-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunnerAtTerminal terminal(BASIC_CONSOLE_PATH, {"--run-for=60", "--wav=" + wav});
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
  for (const std::string& path : {std::string("/"), e2e::temp_path("missing.bas"), fifo}) {
    ASSERT_TRUE(terminal.choose("u"));
    ASSERT_TRUE(terminal.wait_for_note("file to type"));
    terminal.type(path + "\r");
    ASSERT_TRUE(terminal.wait_for_note("cannot read " + path + ": ")) << terminal.notes();
  }
  ASSERT_TRUE(terminal.choose("s"));
  ASSERT_TRUE(terminal.wait_for_note("screenshot file"));
  terminal.type(fifo + "\r");
  ASSERT_TRUE(terminal.wait_for_note("screenshot: '" + fifo + "' is a FIFO")) << terminal.notes();
  std::remove(fifo.c_str());
  terminal.type("f 440\r");
  ASSERT_TRUE(terminal.wait_for("DDS increment = 18897856\r\n" + kConsolePrompt)) << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
  EXPECT_TRUE(terminal.line_is_cooked());
  EXPECT_GT(wav_seconds(wav), 0.0);
  std::remove(wav.c_str());
}

// A signal while the menu waits for a choice ends the run as a signal does.
TEST(RunnerAtATerminal, ASignalEndsTheRunWhileTheMenuWaits) {
  std::string vcd = e2e::temp_path("menu.vcd");
  RunnerAtTerminal terminal(BASIC_CONSOLE_PATH, {"--run-for=60", "--trace=" + vcd});
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
  ASSERT_TRUE(terminal.choose(""));  // the menu is open, waiting
  kill(terminal.pid(), SIGTERM);
  EXPECT_EQ(terminal.finish(), 128 + SIGTERM) << terminal.notes();
  EXPECT_TRUE(terminal.line_is_cooked());
  EXPECT_GT(vcd_end_seconds(e2e::read_file(vcd)), 0.0);
  std::remove(vcd.c_str());
}

// A reset is an event on the board: the recordings and the console's log go
// on across it, and the run still ends at its --run-for from power-on; the
// host program starts its runner again, the image runner puts its board at
// power-on in the same process.
TEST(RunnerAtATerminal, AResetKeepsTheRecordings) {
  const std::string banner = "...protothreads 1_3_0 07/18/18...";
  const std::string image = std::string(CHIP_IMAGE_DIR) + "/basic_console.elf";
  for (bool on_image : {false, true}) {
    SCOPED_TRACE(on_image ? "the image" : "the host build");
    std::string wav = e2e::temp_path("reset.wav"), vcd = e2e::temp_path("reset.vcd"), log = e2e::temp_path("reset.log");
    std::vector<std::string> options{"--run-for=5", "--wav=" + wav, "--trace=" + vcd, "--serial-log-file=" + log};
    if (on_image) options.insert(options.begin(), image);
    RunnerAtTerminal terminal(on_image ? BOARD_RUNNER_PATH : BASIC_CONSOLE_PATH, options);
    ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
    terminal.type("f 1000\r");
    ASSERT_TRUE(terminal.wait_for("DDS increment"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(terminal.choose("r"));
    ASSERT_TRUE(terminal.wait_for(banner, 2)) << terminal.notes();
    EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
    // How to leave is said once, before raw mode, and not again by the board started anew.
    const std::string& notes = terminal.notes();
    const std::string hint = "basic_console: Ctrl-] opens the board's menu; Ctrl-] then q quits";
    EXPECT_EQ(notes.find(hint), 0u) << notes;
    EXPECT_EQ(notes.find(hint, 1), std::string::npos) << notes;
    EXPECT_NEAR(wav_seconds(wav), 5.0, 0.01);
    std::string trace = e2e::read_file(vcd);
    EXPECT_NEAR(vcd_end_seconds(trace), 5.0, 1e-6);
    // The panel's reset line is low at power-on and again at the reset; after
    // each the firmware raises it, pulses it low and raises it again.
    std::vector<double> rises;
    for (const e2e::Change& c : e2e::vcd_changes(trace, "RB2_tft_reset"))
      if (c.level == 1) rises.push_back(c.at);
    ASSERT_EQ(rises.size(), 4u) << trace.substr(0, 2000);
    EXPECT_LT(rises[1], 0.5);
    EXPECT_GT(rises[2], rises[1] + 0.2);
    // The console's log goes on too: both starts and the command between them.
    std::string console = e2e::read_file(log);
    std::size_t second = console.find(banner, console.find(banner) + 1);
    EXPECT_NE(second, std::string::npos) << e2e::visible(console);
    EXPECT_LT(console.find("DDS increment"), second) << e2e::visible(console);
    for (const std::string& f : {wav, vcd, log}) std::remove(f.c_str());
  }
}

// Ctrl-C goes to the firmware; pressed twice within a second it also brings
// the way out back on the terminal, after the firmware's output.
TEST(RunnerAtATerminal, CtrlCTwiceShowsTheWayOut) {
  const std::string hint = "basic_console: Ctrl-C goes to the firmware, which takes it as a byte; to leave, press Ctrl-] then q";
  RunnerAtTerminal terminal(BASIC_CONSOLE_PATH);
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
  terminal.type("\x03\r");  // a line of its own: the console takes it as a character
  terminal.type("t\r");
  ASSERT_TRUE(terminal.wait_for("time = ")) << e2e::visible(terminal.seen());
  EXPECT_EQ(terminal.notes().find(hint), std::string::npos) << "one Ctrl-C is only the firmware's";
  terminal.type("\x03\x03\r");
  ASSERT_TRUE(terminal.wait_for_note("\r\n" + hint + "\r\n")) << terminal.notes();
  terminal.type("f 440\r");  // the firmware goes on
  ASSERT_TRUE(terminal.wait_for("DDS increment = 18897856")) << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
}

// The menu's reset offers to type the program downloaded last again, once the
// board is on: typed at the terminal after d, or uploaded by the menu. The
// offer goes across further resets; declined, the board starts with its own.
TEST(RunnerAtATerminal, AResetOffersTheLastProgramAgain) {
  const std::string banner = "...protothreads 1_3_0 07/18/18...";
  std::string file = e2e::temp_path("reset-upload.bas");
  std::ofstream(file) << "print 'uploaded' ;";
  RunnerAtTerminal terminal(BASIC_CONSOLE_PATH);
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
  terminal.type("d\rprint 'typed' ;@");
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt, 2));
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for_note("type the last program (15 characters) again after it? [y/N]: ")) << terminal.notes();
  terminal.type("y\r");
  ASSERT_TRUE(terminal.wait_for_note("typing 18 bytes of the last program as a download (d, the file, @)")) << terminal.notes();
  ASSERT_TRUE(terminal.wait_for(banner, 2));
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt, 4));  // the new board's prompt, and the one after the download
  terminal.type("b\r");
  ASSERT_TRUE(terminal.wait_for("typed\r\n")) << e2e::visible(terminal.seen());

  ASSERT_TRUE(terminal.choose("u"));
  ASSERT_TRUE(terminal.wait_for_note("file to type"));
  terminal.type(file + "\r");
  ASSERT_TRUE(terminal.wait_for_note("typing 21 bytes of " + file));
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt, 6));  // after the run, and after the download
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for_note("type the last program (18 characters) again")) << terminal.notes();
  terminal.type("\r");  // no
  ASSERT_TRUE(terminal.wait_for(banner, 3));
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt, 7)) << e2e::visible(terminal.seen()) << terminal.notes();
  terminal.type("b\r");
  ASSERT_TRUE(terminal.wait_for("Use d command to download a program")) << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for_note("type the last program (18 characters) again", 2)) << terminal.notes();
  terminal.type("\x1b");  // Escape: no reset
  ASSERT_TRUE(terminal.wait_for_note("back"));
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
  std::remove(file.c_str());
}

// The environment the process was started with, one variable a string.
std::vector<std::string> start_environment(pid_t pid) {
  std::string all = e2e::read_file("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  for (std::size_t from = 0, end; from < all.size(); from = end + 1) {
    end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    variables.push_back(all.substr(from, end - from));
  }
  return variables;
}

// The image runner's reset starts the image as it was loaded: the file may
// be gone since, or have been a FIFO that gave its bytes once. It does so in
// the same process, which no hand-over to a process started anew shows in
// its environment. The profile still names the image's functions: they came
// with it. The run ends from the menu, so that nothing hangs on how far the
// board got in wall time.
TEST(RunnerAtATerminal, AResetOfTheImageNeedsNoFileAgain) {
  const std::string banner = "...protothreads 1_3_0 07/18/18...";
  const std::string image = e2e::read_file(std::string(CHIP_IMAGE_DIR) + "/sched_bench.elf");
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a file deleted after the start");
    std::string path = e2e::temp_path(fifo ? "reset-image-fifo" : "reset-image.elf");
    std::thread writer;
    if (fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      writer = std::thread([&] { std::ofstream(path, std::ios::binary) << image; });
    } else {
      std::ofstream(path, std::ios::binary) << image;
    }
    const std::string profile = path + ".profile";
    RunnerAtTerminal terminal(BOARD_RUNNER_PATH, {path, "--run-for=600", "--profile=" + profile});
    ASSERT_TRUE(terminal.wait_for(banner)) << terminal.notes();
    if (writer.joinable()) writer.join();
    std::remove(path.c_str());
    const std::vector<std::string> started_with = start_environment(terminal.pid());
    ASSERT_TRUE(terminal.choose("r"));
    ASSERT_TRUE(terminal.wait_for(banner, 2)) << terminal.notes();
    EXPECT_EQ(start_environment(terminal.pid()), started_with);
    ASSERT_TRUE(terminal.choose("q"));
    EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
    EXPECT_NE(e2e::read_file(profile).find(") main\n"), std::string::npos) << terminal.notes();
    std::remove(profile.c_str());
  }
}

// A window opened from the menu belongs to the run, not to one power-on of
// the image: it is still open after the reset.
TEST(RunnerAtATerminal, AWindowOpenedFromTheMenuStaysOpenAcrossTheImagesReset) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string banner = "...protothreads 1_3_0 07/18/18...";
  RunnerAtTerminal terminal(BOARD_RUNNER_PATH, {std::string(CHIP_IMAGE_DIR) + "/basic_console.elf", "--run-for=600"});
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt));
  ASSERT_TRUE(terminal.choose("w"));
  ASSERT_TRUE(terminal.wait_for_note("window opened")) << terminal.notes();
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for(banner, 2)) << terminal.notes();
  ASSERT_TRUE(terminal.wait_for(kConsolePrompt, 2));
  ASSERT_TRUE(terminal.choose("w"));
  EXPECT_TRUE(terminal.wait_for_note("the window is open")) << terminal.notes();
  EXPECT_EQ(terminal.notes().find("window opened", terminal.notes().find("window opened") + 1), std::string::npos);
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
}

}  // namespace

namespace {

// The largest resident size the process has had, in MB.
long peak_mb(pid_t pid) {
  std::string status = e2e::read_file("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6)) / 1024;
}

// A terminal program that sends far faster than the line takes is held back
// by the pty; the runner holds a chunk, not what was sent.
TEST(RunnerOnAPty, AFastWriterIsHeldBackByThePty) {
  e2e::RunnerOnPty runner(BASIC_CONSOLE_PATH, {"--run-for=60"});
  ASSERT_TRUE(runner.attach());
  int line = open(runner.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(line, 0);
  const std::string chunk(64 * 1024, 'y');
  std::size_t sent = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (sent < 21'000'000 && std::chrono::steady_clock::now() < end) {
    ssize_t n = write(line, chunk.data(), chunk.size());
    if (n > 0) sent += static_cast<std::size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(line);
  EXPECT_LT(sent, 1'000'000u) << "the line takes 3840 bytes a second";
  EXPECT_LT(peak_mb(runner.pid()), 400);
}

}  // namespace
