// basic_console end to end: the built program driven through its console on
// the virtual clock, checked byte for byte on the line, on both targets (the
// host build and the chip image): the two must show the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sndfile.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "apps/basic2/console_download.h"
#include "sim/runner/upload.h"
#include "tests/e2e_targets.h"
#include "tests/e2e_screen.h"
#include "tests/e2e_terminal_support.h"

namespace {

const std::string kBanner = "\x1b[2J\x1b[H\x1b[0m\x1b[7m...protothreads 1_3_0 07/18/18...\x1b[0m";
const std::string kPrompt = "\x1b[31m\r\ncmd>\x1b[0m";
const std::string kStartProgramRun =
    "Use d command to download a program\r\n"
    "uBasic var i 0\r\r\n";

// Reports that would mean bytes lost or garbled on the console line.
const std::vector<std::string> kConsoleFaults = {"uart2.", "dma."};
// Reports of the shared SPI2 bus: the checker, the DAC and the expander.
const std::vector<std::string> kSpi2Faults = {"spi2", "dac.", "expander."};

const e2e::Program kProgram{"basic_console", BASIC_CONSOLE_PATH};

// The program's command line on a target, split as the terminal helpers take it.
std::string program_on(e2e::Target target) { return e2e::command(kProgram, target).front(); }
std::vector<std::string> options_on(e2e::Target target, const std::vector<std::string>& options) {
  std::vector<std::string> args = e2e::command(kProgram, target);
  args.erase(args.begin());
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

e2e::Run console(e2e::Target target, const std::vector<std::string>& options) {
  return e2e::run_program(kProgram, target, options);
}

// Lines typed one after the other from 0.2 s on; the console reads them in
// turn, so their output follows in the order typed.
e2e::Run type_lines(e2e::Target target, const std::string& input, double run_for = 1.5) {
  return console(target, {"--run-for=" + std::to_string(run_for), e2e::send_at(0.2, input)});
}

class BasicConsole : public e2e::OnBothTargets {};
E2E_ON_BOTH_TARGETS(BasicConsole);

// The line as the console shows it after the banner and first prompt.
std::string after_start(const e2e::Run& run) {
  const std::string start = kBanner + kPrompt;
  if (run.out.compare(0, start.size(), start) != 0) return "<no start-up>" + run.out;
  return run.out.substr(start.size());
}

std::string echo(const std::string& line) { return line + "\r\n"; }

std::string download(const std::string& text) { return "d\r" + text + "@"; }

TEST_P(BasicConsole, StartsWithBannerAndRedPromptOnNewLine) {
  e2e::Run run = console(target(), {"--run-for=1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::visible(run.out), e2e::visible(kBanner + kPrompt));
  EXPECT_EQ(e2e::reports(run.err, kConsoleFaults), "");
}

struct Session {
  const char* what;
  std::string typed;
  std::string shown;  // everything after the first prompt
};
void PrintTo(const Session& s, std::ostream* os) { *os << s.what; }

class BasicConsoleSession : public e2e::OnBothTargetsWith<Session> {};

TEST_P(BasicConsoleSession, ShowsExactBytes) {
  const Session& s = param();
  e2e::Run run = type_lines(target(), s.typed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::visible(after_start(run)), e2e::visible(s.shown));
  EXPECT_EQ(e2e::reports(run.err, kConsoleFaults), "");
}

const std::string kPrintA = download("print a ;");

E2E_ON_BOTH_TARGETS_WITH(
    BasicConsoleSession,
    ::testing::Values(
        Session{"b runs the start-up program", "b\r", echo("b") + kStartProgramRun + kPrompt},
        Session{"b N truncates N into a; b alone and an empty line repeat it",
                kPrintA + "b 3.9\rb -2.5\rb\r\r",
                echo("d") + kPrompt +                                         //
                    echo("b 3.9") + "3\r\nuBasic var i 0\r\r\n" + kPrompt +   //
                    echo("b -2.5") + "-2\r\nuBasic var i 0\r\r\n" + kPrompt + //
                    echo("b") + "-2\r\nuBasic var i 0\r\r\n" + kPrompt +      //
                    echo("") + "-2\r\nuBasic var i 0\r\r\n" + kPrompt},
        Session{"a number beyond the int range, or not a number, saturates a",
                kPrintA + "b 1e20\rb -1e20\rb nan\r",
                echo("d") + kPrompt + echo("b 1e20") + "2147483647\r\nuBasic var i 0\r\r\n" + kPrompt +
                    echo("b -1e20") + "-2147483648\r\nuBasic var i 0\r\r\n" + kPrompt + echo("b nan") +
                    "2147483647\r\nuBasic var i 0\r\r\n" + kPrompt},
        Session{"b alone takes the number of the last command line that had one, f's too",
                download("print a ; a = 9 ;") + "b 3\rb\rf 440\rb\r",
                echo("d") + kPrompt + echo("b 3") + "3\r\nuBasic var i 0\r\r\n" + kPrompt + echo("b") +
                    "3\r\nuBasic var i 0\r\r\n" + kPrompt + echo("f 440") +
                    "DDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt + echo("b") +
                    "440\r\nuBasic var i 0\r\r\n" + kPrompt},
        Session{"an empty line before any command does nothing", "\r  \r",
                echo("") + kPrompt + echo("  ") + kPrompt},
        Session{"only the first letter counts, and upper case is no command",
                "list\rlx\rB\rL\rx 5\r?\r",
                echo("list") + "print 'Use d command to download a program'; end; ;" + kPrompt +
                    echo("lx") + "print 'Use d command to download a program'; end; ;" + kPrompt +
                    echo("B") + kPrompt + echo("L") + kPrompt + echo("x 5") + kPrompt + echo("?") + kPrompt},
        Session{"a first word of 40 characters is cut, the number after it still read",
                kPrintA + "b" + std::string(39, 'x') + " 7\r",
                echo("d") + kPrompt + echo("b" + std::string(39, 'x') + " 7") + "7\r\nuBasic var i 0\r\r\n" +
                    kPrompt},
        Session{"d stores lines without the @; l shows each CR as CR CR LF CR; b runs them",
                download("print 'one' ;\rfor i = 1 to 2 { print i ; } ;\r") + "l\rb\r",
                echo("d") + kPrompt + echo("l") +
                    "print 'one' ;\r\r\n\rfor i = 1 to 2 { print i ; } ;\r\r\n\r" + kPrompt + echo("b") +
                    "one\r\n1\r\n2\r\nuBasic var i 3\r\r\n" + kPrompt},
        Session{"l lists every stored byte, those of 0x80 and above too",
                download("# caf\xC3\xA9 ;\rprint 2 ;") + "l\rb\r",
                echo("d") + kPrompt + echo("l") + "# caf\xC3\xA9 ;\r\r\n\rprint 2 ;" + kPrompt + echo("b") +
                    "2\r\nuBasic var i 0\r\r\n" + kPrompt},
        Session{"a NUL in a command line is dropped: it neither empties the line nor repeats a command",
                "f 440\r" + std::string(1, '\0') + "x\r",
                echo("f 440") + "DDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt + echo("x") + kPrompt},
        Session{"f 440 sets the tone and shows both lines by DMA", "f 440\r",
                echo("f 440") + "DDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt},
        Session{"f 50000 saturates the increment", "f 50000\r",
                echo("f 50000") + "DDS freq = 50000.0\r\nDDS increment = 2147483647\r\n" + kPrompt}));

TEST_P(BasicConsole, TimeAfterSevenSecondsHasNoLineEndAndThePromptStartsANewLine) {
  e2e::Run run = console(target(), {"--run-for=8", e2e::send_at(7.5, "t\r")});
  EXPECT_EQ(e2e::visible(after_start(run)), e2e::visible(echo("t") + "time = 7 " + kPrompt));
}

// The part of a download beyond 999 characters, up to its "@", is dropped: it
// never comes back as command lines, and the next command works. One line
// says so, with what was kept of how much.
std::string too_long(std::size_t sent) {
  return "download too long: kept the first 999 of " + std::to_string(sent) + " characters\r\n";
}

TEST_P(BasicConsole, DownloadOfMoreThan999CharactersKeepsTheFirst999AndSaysSo) {
  std::string text;
  while (text.size() < 1200) text += "print 'abc' ; ";
  e2e::Run run = type_lines(target(), download(text) + "l\r");
  EXPECT_EQ(e2e::visible(after_start(run)),
            e2e::visible(echo("d") + too_long(text.size()) + kPrompt + echo("l") + text.substr(0, 999) + kPrompt));
}

TEST_P(BasicConsole, DownloadOfExactly999CharactersIsKeptWhole) {
  std::string text = "print 'x' ;";
  text += std::string(999 - text.size(), ' ');
  e2e::Run run = type_lines(target(), download(text) + "l\r");
  EXPECT_EQ(e2e::visible(after_start(run)),
            e2e::visible(echo("d") + kPrompt + echo("l") + text + kPrompt));
}

// A NUL in a download is dropped wherever it stands: the text keeps its first
// 999 characters, and the rest up to the "@" never comes back as commands.
// One run, a download and a listing a second for each place of the NUL.
TEST_P(BasicConsole, NulBytesInADownloadAreDropped) {
  const std::string text = std::string(998, 'x') + std::string(500, 'y') + "t\rb\r";
  const size_t places[] = {0, 998, 999, text.size()};
  std::vector<std::string> options = {"--run-for=4.5"};
  std::string expected;
  for (size_t k = 0; k < 4; ++k) {
    std::string typed = text;
    typed.insert(places[k], 1, '\0');
    options.push_back(e2e::send_at(0.2 + static_cast<double>(k), download(typed) + "l\r"));
    expected += echo("d") + too_long(text.size()) + kPrompt + echo("l") + text.substr(0, 999) + kPrompt;
  }
  e2e::Run run = console(target(), options);
  EXPECT_EQ(e2e::visible(after_start(run)), e2e::visible(expected)) << "NUL at bytes 0, 998, 999 and the end";
}

// The uptime is the time base's seconds whenever it is shown, also after a
// statement that held the threads for eight seconds.
TEST_P(BasicConsole, UptimeKeepsToTheTimeBaseAcrossALongStatement) {
  e2e::Run run = console(target(), {"--run-for=10",
                                    e2e::send_at(0.2, download("for i = 1 to 8 { delay 1000 ; } ;") + "b\r"),
                                    e2e::send_at(9.6, "t\r")});
  EXPECT_NE(run.out.find("time = 9 "), std::string::npos) << e2e::visible(run.out);
}

// Raw memory at the top of RAM is simulated RAM: the half-word poked there
// reads back, and nothing past a host buffer is touched (the sanitizer
// build would end the run with a report).
TEST_P(BasicConsole, PokeAndPeekOfTheLastRamBytes) {
  e2e::Run run = type_lines(target(), download("poke (40960 * 65536 + 32766), 16640 ; peek (40960 * 65536 + 32767), v ;"
                                               "peek (40960 * 65536 + 32766), w ; print v, w ;") +
                                          "b\r");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2e::visible(after_start(run)),
            e2e::visible(echo("d") + kPrompt + echo("b") + "65 0\r\nuBasic var i 0\r\r\n" + kPrompt));
}

// An error in the program ends the run, not the firmware: one line says what
// and where, the prompt comes back, the program is still stored, the tone
// still answers, and a mended program runs.
TEST_P(BasicConsole, AnErrorEndsTheRunAndTheSessionGoesOn) {
  const std::string bad = "print 'one' ;\rprint 1 +;\r";
  e2e::Run run = type_lines(target(), download(bad) + "b\rl\rf 440\r" + download("print 8/0 ;") + "b\r" +
                            download("print 'ok' ;") + "b\r");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::visible(after_start(run)),
            e2e::visible(echo("d") + kPrompt + echo("b") + "one\r\n" +
                         "syntax error at line 2, column 10: expected a number, a variable or '(', found ';'\r\n" +
                         kPrompt + echo("l") + "print 'one' ;\r\r\n\rprint 1 +;\r\r\n\r" + kPrompt + echo("f 440") +
                         "DDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt + echo("d") + kPrompt +
                         echo("b") + "division by zero at line 1, column 8\r\n" + kPrompt + echo("d") + kPrompt +
                         echo("b") + "ok\r\nuBasic var i 0\r\r\n" + kPrompt));
  EXPECT_EQ(e2e::runner_notes(run.err), std::vector<std::string>{}) << run.err;
}

// An output that cannot be written stops the program before the run, with
// one line; nothing reaches the console.
TEST_P(BasicConsole, AnUnwritableOutputIsRefusedBeforeTheRun) {
  e2e::Run run = console(target(), {"--run-for=1", "--screenshot=/nonexistent/dir/x.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // One line, "PROGRAM: --option: what is wrong" (the program is the image runner on the chip target).
  EXPECT_EQ(run.err.substr(run.err.find(": ") + 2),
            "--screenshot: cannot write '/nonexistent/dir/x.png': No such file or directory\n")
      << run.err;
}

// ---- The examples, each downloaded and run as docs/programs.md shows ----

struct Example {
  const char* file;
  const char* run;
  std::string prints;  // what the program prints, line ends as on the terminal
  int i;
};
void PrintTo(const Example& ex, std::ostream* os) { *os << ex.file << " with " << ex.run; }

class BasicConsoleExample : public e2e::OnBothTargetsWith<Example> {};

TEST_P(BasicConsoleExample, RunsAsDownloaded) {
  const Example& ex = param();
  std::string text = e2e::read_file(std::string(EXAMPLES_DIR) + "/" + ex.file);
  ASSERT_FALSE(text.empty()) << ex.file;
  e2e::Run run = type_lines(target(), download(text) + ex.run + "\r", 2.5);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::visible(after_start(run)),
            e2e::visible(echo("d") + kPrompt + echo(ex.run) + ex.prints + "uBasic var i " + std::to_string(ex.i) +
                         "\r\r\n" + kPrompt));
  EXPECT_EQ(e2e::reports(run.err, kConsoleFaults), "");
}

E2E_ON_BOTH_TARGETS_WITH(
    BasicConsoleExample,
    ::testing::Values(
        Example{"count.bas", "b 4", "1 1\r\n2 4\r\n3 9\r\n4 16\r\ncounted to 4\r\n", 5},
        Example{"sizes.bas", "b 300", "big\r\n300 halves to 1 in 8 steps\r\n", 8},
        Example{"sizes.bas", "b 7", "small\r\n7 halves to 1 in 2 steps\r\n", 2},
        Example{"primes.bas", "b 30", "2\r\n3\r\n5\r\n7\r\n11\r\n13\r\n17\r\n19\r\n23\r\n29\r\n", 10},
        Example{"blink.bas", "b 3", "blinked 3 times\r\n", 4}));

// blink.bas drives RA0 low and high a times, a quarter second each.
TEST_P(BasicConsole, ExampleBlinkTogglesRa0TwiceAPass) {
  const std::string vcd = e2e::temp_path("blink.vcd");
  std::string text = e2e::read_file(std::string(EXAMPLES_DIR) + "/blink.bas");
  e2e::Run run = console(target(), {"--run-for=3", e2e::send_at(0.5, download(text) + "b 3\r"), "--trace=" + vcd});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<e2e::Change> ra0 = e2e::vcd_changes(e2e::read_file(vcd), "RA0_status");
  ASSERT_EQ(ra0.size(), 7u);  // high at start-up, then low, high three times
  for (size_t k = 1; k < ra0.size(); ++k) {
    EXPECT_EQ(ra0[k].level, k % 2 == 0 ? 1 : 0);
    if (k > 1) {
      EXPECT_NEAR(ra0[k].at - ra0[k - 1].at, 0.25, 0.01);
    }
  }
  std::remove(vcd.c_str());
}

// ---- The screen, the tone and the shared SPI2 bus ----

TEST_P(BasicConsole, ScreenShowsTheUptimeOnTheYellowBandAndTheLastKeyOnLine10) {
  const std::string png = e2e::temp_path("console.png");
  // The uptime thread first runs once the display is up (about 0.4 s), so
  // the third second is counted shortly before 3.5 s.
  e2e::Run run = console(target(), {"--run-for=3.5", "--keys=1.5:5", "--screenshot=" + png});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(e2e::shows_text_line(png, 0, "Time=3", 0x0000, static_cast<short>(0xFFE0)));
  EXPECT_TRUE(e2e::shows_text_line(png, 10, "   dd 5", 0x07E0, 0x0000));
  std::remove(png.c_str());
}

struct Wave {
  double rate = 0;
  std::vector<double> samples;
};

Wave read_wav(const std::string& path) {
  Wave wave;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return wave;
  wave.rate = info.samplerate;
  wave.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_read_double(file, wave.samples.data(), static_cast<sf_count_t>(wave.samples.size()));
  sf_close(file);
  return wave;
}

// Frequency from the first and last upward crossings of the mean within
// [from, to) seconds, each placed between its two samples.
double crossing_frequency(const Wave& w, double from, double to) {
  size_t first = static_cast<size_t>(from * w.rate), last = static_cast<size_t>(to * w.rate);
  double mean = 0;
  for (size_t k = first; k < last; ++k) mean += w.samples[k];
  mean /= static_cast<double>(last - first);
  double t_first = -1, t_last = -1;
  int crossings = 0;
  for (size_t k = first + 1; k < last; ++k) {
    double a = w.samples[k - 1] - mean, b = w.samples[k] - mean;
    if (a < 0 && b >= 0) {
      double t = (static_cast<double>(k - 1) + a / (a - b)) / w.rate;
      if (t_first < 0) t_first = t;
      t_last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) / (t_last - t_first) : 0;
}

TEST_P(BasicConsole, F440PlaysA438_9HzSineAtTheDac) {
  const std::string wav = e2e::temp_path("tone.wav");
  e2e::Run run = console(target(), {"--run-for=1.6", e2e::send_at(0.2, "f 440\r"), "--wav=" + wav});
  ASSERT_EQ(run.status, 0) << run.err;
  Wave w = read_wav(wav);
  ASSERT_GT(w.samples.size(), static_cast<size_t>(1.5 * w.rate));
  // 18897856 * (40e6 / 401) / 2^32 Hz
  EXPECT_NEAR(crossing_frequency(w, 0.5, 1.5), 438.9, 0.5);
  // A sine: its RMS is its peak over the square root of 2.
  double peak = 0, square = 0;
  size_t from = static_cast<size_t>(0.5 * w.rate), to = static_cast<size_t>(1.5 * w.rate);
  for (size_t k = from; k < to; ++k) peak = std::max(peak, std::fabs(w.samples[k])), square += w.samples[k] * w.samples[k];
  EXPECT_GT(peak, 0.9);
  EXPECT_NEAR(std::sqrt(square / static_cast<double>(to - from)) / peak, 1 / std::sqrt(2.0), 0.01);
  std::remove(wav.c_str());
}

// 60 key presses, each held for four scans, and some 430 scans beside the
// tone: the bus checker reports on standard error, and it has nothing to
// say. The scans are a little over 30 ms apart, a step that is no multiple of
// the tone's 401 cycles (a prime), so 401 scans (12 s) begin at every phase
// of the tone's period.
TEST_P(BasicConsole, KeypadNeverCollidesWithTheToneOnSpi2) {
  std::string keys;
  const char* chords[] = {"5", "shift+5", "0", "1+2", "#", "shift+*", "9", "1+5"};
  for (int k = 0; k < 60; ++k) {
    keys += (k ? "," : "") + std::to_string(0.5 + 0.2 * k) + ":" + chords[k % 8] + ":120";
  }
  e2e::Run run = console(target(), {"--run-for=13", e2e::send_at(0.2, "f 440\r"), "--keys=" + keys});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::reports(run.err, kSpi2Faults), "");
}

// docs/programs.md's session (download, list, run, a tone) gives the same bytes on
// both targets, the screen shows the third second, and the tone is 438.9 Hz.
TEST(BasicConsoleOnBothTargets, ReadmeSessionIsByteIdentical) {
  std::string text = e2e::read_file(std::string(EXAMPLES_DIR) + "/count.bas");
  ASSERT_FALSE(text.empty());
  std::string out[2];
  for (e2e::Target target : {e2e::Target::kHost, e2e::Target::kImage}) {
    const std::string png = e2e::temp_path("readme.png"), wav = e2e::temp_path("readme.wav");
    e2e::Run run = console(target, {"--run-for=4", e2e::send_at(0, download(text) + "l\rb 3\rf 440\r"),
                                    "--screenshot=" + png, "--wav=" + wav});
    EXPECT_EQ(run.status, 0) << e2e::target_name(target) << ": " << run.err;
    EXPECT_TRUE(e2e::shows_text_line(png, 0, "Time=3", 0x0000, static_cast<short>(0xFFE0))) << e2e::target_name(target);
    Wave w = read_wav(wav);
    ASSERT_GT(w.samples.size(), static_cast<size_t>(3.5 * w.rate)) << e2e::target_name(target);
    EXPECT_NEAR(crossing_frequency(w, 2.5, 3.5), 438.9, 0.5) << e2e::target_name(target);
    out[static_cast<int>(target)] = run.out;
    std::remove(png.c_str());
    std::remove(wav.c_str());
  }
  EXPECT_NE(out[0].find("counted to 3"), std::string::npos) << e2e::visible(out[0]);
  EXPECT_EQ(e2e::visible(out[1]), e2e::visible(out[0]));
}

// ---- --pty: the console on a pseudo-terminal, as a terminal program sees it ----


// ---- A program that only computes: the runner keeps control ----

// Never ends, touches no register: only the time its work costs moves the clock.
const std::string kEndlessLoop = "d\rwhile 1 { x = x + 1 ; } ;@b\r";

// Reads `fd` until `wanted` has come or the wall-clock limit passes.
bool read_until(int fd, const std::string& wanted, std::chrono::seconds limit) {
  std::string seen;
  auto end = std::chrono::steady_clock::now() + limit;
  while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen.append(chunk, static_cast<std::size_t>(n));
  }
  return seen.find(wanted) != std::string::npos;
}

// The exit status of a piped run of the loop with no --run-for (standard
// input a file, so at its end once the loop is typed, and the loop never
// waits for more) at `signal`, sent once the loop runs (its "b" echoed, then
// a moment); -1 if the loop never started or the run outlives the limit.
int status_at_signal_in_the_loop(e2e::Target target, const std::string& input, int signal) {
  std::vector<std::string> args = e2e::command(kProgram, target);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) return -1;
  bool started = read_until(out[0], echo("b"), std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, signal);
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < end) {
    char drain[512];
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(out[0], drain, sizeof drain) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool ended = std::chrono::steady_clock::now() < end;
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  close(out[0]);
  return started && ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(BasicConsole, AnEndlessComputingLoopEndsAtRunForAndAtEachSignalWhenPiped) {
  const std::string input = e2e::temp_path("endless.txt");
  std::ofstream(input, std::ios::binary) << kEndlessLoop;
  e2e::Run run = e2e::run_command(e2e::command(kProgram, target()), {"--run-for=2"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(echo("b")), std::string::npos) << e2e::visible(run.out);
  EXPECT_EQ(run.out.find(kPrompt, run.out.find(echo("b"))), std::string::npos) << "the loop ended";
  for (int signal : {SIGTERM, SIGHUP, SIGINT})
    EXPECT_EQ(status_at_signal_in_the_loop(target(), input, signal), 128 + signal) << "signal " << signal;
  std::remove(input.c_str());
}

TEST_P(BasicConsole, AtATerminalTheMenuAndASignalEndAnEndlessComputingLoop) {
  for (bool by_menu : {true, false}) {
    e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=600"}));
    ASSERT_TRUE(terminal.wait_for(kPrompt));
    terminal.type(kEndlessLoop);
    ASSERT_TRUE(terminal.wait_for(echo("b"))) << e2e::visible(terminal.seen());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop is running
    if (by_menu) {
      ASSERT_TRUE(terminal.choose("q"));
      EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
    } else {
      kill(terminal.pid(), SIGTERM);
      EXPECT_EQ(terminal.finish(), 128 + SIGTERM) << terminal.notes();
    }
    EXPECT_TRUE(terminal.line_is_cooked());
  }
}

TEST_P(BasicConsole, PtyCarriesTheConsoleForATerminalProgram) {
  e2e::RunnerOnPty runner(program_on(target()), options_on(target(), {"--run-for=30"}));
  ASSERT_TRUE(runner.attach());
  EXPECT_EQ(runner.path().rfind("/dev/pts/", 0), 0u);
  std::string seen = runner.read_until(kPrompt, std::chrono::seconds(20));
  EXPECT_EQ(e2e::visible(seen), e2e::visible(kBanner + kPrompt));
  runner.type("f 440\r");
  const std::string reply = "f 440\r\nDDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt;
  seen = runner.read_until(kPrompt + reply, std::chrono::seconds(20));
  EXPECT_EQ(e2e::visible(seen), e2e::visible(kBanner + kPrompt + reply));
}

// ---- At a terminal: the escape menu's upload and reset ----


TEST_P(BasicConsole, MenuUploadSendsTheFileAsADownload) {
  e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=60"}));
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  ASSERT_TRUE(terminal.choose("u"));
  ASSERT_TRUE(terminal.wait_for_note("file to type"));
  terminal.type(std::string(EXAMPLES_DIR) + "/count.bas\r");
  ASSERT_TRUE(terminal.wait_for(kPrompt, 2)) << e2e::visible(terminal.seen()) << terminal.notes();
  terminal.type("b 2\r");
  ASSERT_TRUE(terminal.wait_for("uBasic var i 3\r\r\n" + kPrompt)) << e2e::visible(terminal.seen());
  EXPECT_EQ(e2e::visible(terminal.seen()),
            e2e::visible(kBanner + kPrompt + echo("d") + kPrompt + echo("b 2") +
                         "1 1\r\n2 4\r\ncounted to 2\r\nuBasic var i 3\r\r\n" + kPrompt));
  EXPECT_NE(terminal.notes().find("as a download"), std::string::npos) << terminal.notes();
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
}

// The same at a terminal, in real time: the process is still there after the
// error and answers the next commands.
TEST_P(BasicConsole, AtATerminalAnErrorKeepsTheSession) {
  e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=60"}));
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  terminal.type("d\rprint 1 ;\rx = (2 ;\r@b\r");
  const std::string error = "syntax error at line 2, column 8: expected ')', found ';'\r\n";
  ASSERT_TRUE(terminal.wait_for(error + kPrompt)) << e2e::visible(terminal.seen());
  terminal.type("l\rf 440\r");
  ASSERT_TRUE(terminal.wait_for("DDS increment = 18897856\r\n" + kPrompt)) << e2e::visible(terminal.seen());
  EXPECT_EQ(e2e::visible(terminal.seen()),
            e2e::visible(kBanner + kPrompt + echo("d") + kPrompt + echo("b") + "1\r\n" + error + kPrompt + echo("l") +
                         "print 1 ;\r\r\n\rx = (2 ;\r\r\n\r" + kPrompt + echo("f 440") +
                         "DDS freq =  440.0\r\nDDS increment = 18897856\r\n" + kPrompt));
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
}

// The menu's screenshot offers screen-N.png in the working directory, the
// first N not taken, and says where it wrote.
TEST_P(BasicConsole, MenuScreenshotOffersADefaultNameAndSaysWhereItWrote) {
  e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=60"}));
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  ASSERT_TRUE(terminal.choose("s"));
  ASSERT_TRUE(terminal.wait_for_note(".png]: ")) << terminal.notes();
  std::size_t offer = terminal.notes().find("[screen-");
  ASSERT_NE(offer, std::string::npos) << terminal.notes();
  std::string name = terminal.notes().substr(offer + 1, terminal.notes().find(']', offer) - offer - 1);
  terminal.type("\r");
  ASSERT_TRUE(terminal.wait_for_note("wrote ")) << terminal.notes();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string path = std::string(cwd) + "/" + name;
  EXPECT_TRUE(terminal.wait_for_note("wrote " + path + "\r\n")) << terminal.notes();  // raw mode: CR LF
  EXPECT_EQ(e2e::read_file(path).substr(1, 3), "PNG");
  std::remove(path.c_str());
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
}

// Reset starts the firmware from power-on: the banner again, and the BASIC
// variables and the program text back to their start-up values.
TEST_P(BasicConsole, MenuResetRestartsFromPowerOn) {
  e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=60"}));
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  terminal.type("d\ri = 7 ;@b\r");
  ASSERT_TRUE(terminal.wait_for("uBasic var i 7")) << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.wait_for(kPrompt, 3));
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for_note("again after it? [y/N]: ")) << terminal.notes();
  terminal.type("\r");  // not typed again: the board starts with its own program
  ASSERT_TRUE(terminal.wait_for(kBanner + kPrompt, 2)) << e2e::visible(terminal.seen()) << terminal.notes();
  terminal.type("b\r");
  EXPECT_TRUE(terminal.wait_for(kBanner + kPrompt + echo("b") + kStartProgramRun + kPrompt))
      << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
}

// The menu's w opens the board's window beside the terminal (here through
// SDL's offscreen driver); a second w finds it open.
TEST_P(BasicConsole, MenuOpensTheWindow) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  e2e::RunnerAtTerminal terminal(program_on(target()), options_on(target(), {"--run-for=60"}));
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  ASSERT_TRUE(terminal.choose("w"));
  ASSERT_TRUE(terminal.wait_for_note("window opened")) << terminal.notes();
  ASSERT_TRUE(terminal.choose("w"));
  ASSERT_TRUE(terminal.wait_for_note("the window is open")) << terminal.notes();
  terminal.type("t\r");
  EXPECT_TRUE(terminal.wait_for(kPrompt, 2)) << e2e::visible(terminal.seen());
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_AUDIODRIVER");
}

// What the menu's upload types: a download for basic_console, refused when
// the text would end it early or overflow it; other programs get the bytes.
TEST(RunnerUpload, TypesADownloadOnlyWhereTheConsoleTakesOne) {
  // basic_console's traits as its build makes them, from the firmware's own facts.
  const sim::runner::Download download{console_download::kCommand, console_download::kEnd, console_download::kCapacity};
  const sim::runner::ProgramTraits console{"basic_console", true, true, false, &download}, demo{"sched_demo", true, true};
  std::string why;
  EXPECT_EQ(sim::runner::upload_text(console, "print 1 ;\n", &why), std::optional<std::string>("d\rprint 1 ;\n@"));
  EXPECT_EQ(sim::runner::upload_text(console, std::string(999, ' '), &why), "d\r" + std::string(999, ' ') + "@");
  EXPECT_EQ(sim::runner::upload_text(console, std::string(1000, ' '), &why), std::nullopt);
  EXPECT_NE(why.find("999"), std::string::npos) << why;
  EXPECT_EQ(sim::runner::upload_text(console, "print 'a@b' ;", &why), std::nullopt);
  EXPECT_NE(why.find("'@'"), std::string::npos) << why;
  EXPECT_EQ(sim::runner::upload_text(demo, "t\r@", &why), std::optional<std::string>("t\r@"));
}

}  // namespace
