// sched_demo end to end: one run of 13 simulated seconds with key presses
// and console commands before the fifth second, between the fifth and the
// tenth, and after the tenth; then the terminal, the screen, RA0 and the bus
// checker's verdict; on both targets.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"
#include "tests/e2e_targets.h"
#include "tests/e2e_screen.h"
#include "tests/e2e_shared_run.h"

namespace {

// The seconds thread waits 1000 ms and then draws, so its period is a little
// over a second and differs between the targets by their drawing time: the
// twelfth second comes at 12.51 s on the host build and 12.53 s on the image.
// The run ends half a second from either, so both show the twelfth second.
constexpr double kRunSeconds = 13;
// Before 5 s, between 5 and 10 s, after 10 s. The colour thread changes the
// rate at its first turn that sees the uptime at 10; both one-second threads
// run late by their drawing and their wait for a turn (1.008 s a period on
// both targets), so that turn comes after 10 s: the last command waits for it.
constexpr double kCommandTimes[] = {3.5, 7.5, 11.5};

// A VT100 screen of 24 x 80: cursor moves, erase to end of line and clear
// screen; attributes are dropped.
class Terminal {
 public:
  static constexpr int kRows = 24, kColumns = 80;
  explicit Terminal(const std::string& bytes) {
    clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i = escape(bytes, i + 2);
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        row_ = std::min(row_ + 1, kRows - 1);
      } else if (c == '\b') {
        column_ = std::max(column_ - 1, 0);
      } else if (c >= 0x20 && c < 0x7F && column_ < kColumns) {
        screen_[row_][column_++] = c;
      }
    }
  }
  // Row n (1-based, as VT100 counts) without trailing blanks.
  std::string row(int n) const {
    std::string text = screen_[n - 1];
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  void clear() {
    for (auto& r : screen_) r.assign(kColumns, ' ');
  }
  // Parses ESC [ params final; returns the index of the final byte.
  std::size_t escape(const std::string& bytes, std::size_t at) {
    std::vector<int> params{0};
    for (; at < bytes.size(); ++at) {
      char c = bytes[at];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else {
        act(c, params);
        return at;
      }
    }
    return at;
  }
  void act(char final, const std::vector<int>& p) {
    if (final == 'H') {
      row_ = std::clamp((p.size() > 0 && p[0] ? p[0] : 1) - 1, 0, kRows - 1);
      column_ = std::clamp((p.size() > 1 && p[1] ? p[1] : 1) - 1, 0, kColumns - 1);
    } else if (final == 'K') {
      for (int c = column_; c < kColumns; ++c) screen_[row_][c] = ' ';
    } else if (final == 'J' && p[0] == 2) {
      clear();
    }
  }
  std::array<std::string, kRows> screen_;
  int row_ = 0, column_ = 0;
};

// The numbers that every "ESC [ row ; 01 H <prefix> N" reply carried, in order.
std::vector<int> replies(const std::string& out, int row, const std::string& prefix) {
  char head[16];
  std::snprintf(head, sizeof head, "\x1b\\[%02d;01H", row);
  std::vector<int> values;
  for (const e2e::Match& m : e2e::matches(out, std::string(head) + prefix + "(-?[0-9]+)"))
    values.push_back(std::stoi(m.groups[1]));
  return values;
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::uint16_t rgb565(const e2e::Picture& p, int x, int y) {
  const unsigned char* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
  return static_cast<std::uint16_t>(((px[0] >> 3) << 11) | ((px[1] >> 2) << 5) | (px[2] >> 3));
}

const e2e::Program kSchedDemo{"sched_demo", SCHED_DEMO_PATH};

// The one long run of each target, made for all the tests that check it (by
// the first to ask, e2e::shared_run) and read when a test first asks for it.
// Of the pin trace only RA0's changes are kept, one "TIME LEVEL" a line.
struct DemoRun {
  e2e::Run run;
  e2e::Picture shot;
  std::vector<e2e::Change> ra0;
};

void write_changes(const std::string& path, const std::vector<e2e::Change>& changes) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  for (const e2e::Change& c : changes) std::fprintf(f, "%.17g %d\n", c.at, c.level);
  std::fclose(f);
}

std::vector<e2e::Change> read_changes(const std::string& path) {
  std::vector<e2e::Change> changes;
  std::istringstream lines(e2e::read_file(path));
  for (e2e::Change c; lines >> c.at >> c.level;) changes.push_back(c);
  return changes;
}

const DemoRun& demo_run(e2e::Target target) {
  static DemoRun* runs[2] = {};
  DemoRun*& made = runs[static_cast<int>(target)];
  if (!made) {
    made = new DemoRun;
    std::vector<std::string> args = {"--fast", "--run-for=" + std::to_string(kRunSeconds), "--keys=2:5,4:shift+5",
                                     "--screenshot={dir}/screen.png", "--trace={dir}/pins.vcd"};
    for (double t : kCommandTimes) {
      args.push_back(e2e::send_at(t, "x\r"));
      args.push_back(e2e::send_at(t + 0.1, "t\r"));
      args.push_back(e2e::send_at(t + 0.2, "f 1000\r"));
    }
    auto keep_ra0 = [](const std::string& dir) {
      const std::string vcd = dir + "/pins.vcd";
      write_changes(dir + "/ra0", e2e::vcd_changes(e2e::read_file(vcd), "RA0_status"));
      std::remove(vcd.c_str());
    };
    e2e::SharedRun shared = e2e::shared_run(std::string("sched_demo_") + e2e::target_name(target),
                                            e2e::command(kSchedDemo, target), args, keep_ra0);
    made->run = shared.run;
    made->shot = e2e::read_png(shared.dir + "/screen.png");
    made->ra0 = read_changes(shared.dir + "/ra0");
  }
  return *made;
}

class SchedDemo : public e2e::OnBothTargets {
 protected:
  const e2e::Run& run() const { return demo_run(target()).run; }
  const e2e::Picture& shot() const { return demo_run(target()).shot; }
  const std::vector<e2e::Change>& ra0_changes() const { return demo_run(target()).ra0; }
};
E2E_ON_BOTH_TARGETS(SchedDemo);

TEST_P(SchedDemo, RunsToItsEndWithoutABusFault) {
  EXPECT_EQ(run().status, 0) << run().err;
  EXPECT_EQ(run().err.find("spi2."), std::string::npos) << run().err;
  EXPECT_EQ(run().err.find("expander."), std::string::npos) << run().err;
}

TEST_P(SchedDemo, RepliesComeOnTheirRowsWithTheValuesOfTheirMoment) {
  const std::string& out = run().out;
  EXPECT_EQ(replies(out, 11, "anim thread rate = "), (std::vector<int>{4, 5, 1})) << e2e::visible(out);
  EXPECT_EQ(replies(out, 9, "time = "), (std::vector<int>{3, 7, 11}));
  EXPECT_EQ(replies(out, 6, "DDS freq = "), (std::vector<int>{1000, 1000, 1000}));
  EXPECT_EQ(replies(out, 7, "DDS increment = "), (std::vector<int>{42949672, 42949672, 42949672}));
  EXPECT_EQ(count_of(out, "\x1b[04;01H\x1b[31mcmd>\x1b[K\x1b[0m"), 10);  // the first prompt and one per command
  EXPECT_EQ(count_of(out, "DDS freq = 1000.0\x1b[K"), 3);
}

TEST_P(SchedDemo, TerminalShowsTheFixedRows) {
  Terminal screen(run().out);
  EXPECT_NE(screen.row(1).find("protothreads"), std::string::npos) << screen.row(1);
  EXPECT_EQ(screen.row(4), "cmd>");
  EXPECT_EQ(screen.row(6), "DDS freq = 1000.0");
  EXPECT_EQ(screen.row(7), "DDS increment = 42949672");
  EXPECT_EQ(screen.row(9), "time = 11");
  EXPECT_EQ(screen.row(11), "anim thread rate = 1");
  for (int r : {2, 3, 5, 8, 10, 12}) EXPECT_EQ(screen.row(r), "") << "row " << r;
}

TEST_P(SchedDemo, ScreenShowsTimeAndTheLastKey) {
  EXPECT_TRUE(e2e::shows_text_line(shot(), 0, "Time=12", 0x0000, static_cast<short>(0xFFE0)));
  EXPECT_TRUE(e2e::shows_text_line(shot(), 10, "   5d shift-5", static_cast<short>(0xF800), 0x0000));
}

TEST_P(SchedDemo, ColourPanelShowsTheTwelfthColourInItsParts) {
  ASSERT_EQ(shot().width, 240);
  srand(1);
  int color = 0;
  for (int second = 1; second <= 12; ++second) color = rand() & 0xFFFF;
  const int parts[4] = {color & 0x001F, color & 0x07E0, color & 0xF800, color};
  const int left[4] = {5, 40, 75, 110};
  for (int k = 0; k < 4; ++k) {
    for (int y : {71, 85, 98}) {
      for (int x : {left[k] + 1, left[k] + 15, left[k] + 28}) {
        EXPECT_EQ(rgb565(shot(), x, y), parts[k]) << "square " << k << " at " << x << "," << y;
      }
    }
  }
  // The text row above: the same four numbers, white on black, as the firmware draws them.
  e2e::Picture expected;
  {
    sim::Board board;
    tft_init_hw();
    tft_begin();
    tft_fillScreen(0);
    tft_setRotation(0);
    tft_fillRoundRect(0, 50, 150, 14, 1, 0x0000);
    tft_setCursor(0, 50);
    tft_setTextColor(0xFFFF);
    tft_setTextSize(1);
    char text[60];
    std::snprintf(text, sizeof text, " %04x  %04x  %04x  %04x", parts[0], parts[1], parts[2], parts[3]);
    tft_writeString(text);
    std::string path = e2e::temp_path("panel_text.png");
    ASSERT_TRUE(sim::write_panel_png(board.panel, path, nullptr));
    expected = e2e::read_png(path);
    std::remove(path.c_str());
  }
  EXPECT_EQ(shot().rows(50, 14), expected.rows(50, 14));
}

TEST_P(SchedDemo, BallIsOnRow150) {
  ASSERT_EQ(shot().width, 240);
  constexpr std::uint16_t kGreen = 0x07E0;
  int first = -1, last = -1;
  for (int x = 0; x < 240; ++x) {
    if (rgb565(shot(), x, 150) == kGreen) {
      if (first < 0) first = x;
      last = x;
    }
  }
  ASSERT_GE(first, 0) << "no ball on row 150";
  EXPECT_EQ(last - first, 8);  // radius 4
  int centre = (first + last) / 2;
  EXPECT_GE(centre, 4);
  EXPECT_LE(centre, 236);
  for (int y : {145, 155}) {
    for (int x = 0; x < 240; ++x) EXPECT_NE(rgb565(shot(), x, y), kGreen) << x << "," << y;
  }
}

TEST_P(SchedDemo, Ra0TogglesOncePerSecond) {
  const std::vector<e2e::Change>& changes = ra0_changes();
  ASSERT_FALSE(changes.empty());
  // The first change is the timer thread making RA0 an output driven high.
  EXPECT_EQ(changes.front().level, 1);
  EXPECT_LT(changes.front().at, 1.0);
  std::vector<e2e::Change> toggles(changes.begin() + 1, changes.end());
  ASSERT_EQ(toggles.size(), 12u);
  for (std::size_t k = 1; k < toggles.size(); ++k) {
    // A second, plus the thread's own drawing and its wait for a turn (up to
    // a hundredth and a half: the drawing of its text and of the colour panel).
    EXPECT_NEAR(toggles[k].at - toggles[k - 1].at, 1.0, 0.015);
    EXPECT_NE(toggles[k].level, toggles[k - 1].level);
  }
}

class SchedDemoConsole : public e2e::OnBothTargets {};
E2E_ON_BOTH_TARGETS(SchedDemoConsole);

TEST_P(SchedDemoConsole, AnEmptyLineRepeatsTheLastCommandWithItsNumber) {
  e2e::Run run = e2e::run_program(kSchedDemo, target(), {"--fast", "--run-for=1.2", e2e::send_at(0.5, "f 440\r"),
                                                    e2e::send_at(0.7, "\r"), e2e::send_at(0.9, "zz 5\r")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_of(run.out, "\x1b[06;01HDDS freq =  440.0\x1b[K\x1b[07;01HDDS increment = 18897856\x1b[K"), 2)
      << e2e::visible(run.out);
  EXPECT_EQ(count_of(run.out, "cmd>"), 4);  // an unknown command only brings the prompt back
}

TEST_P(SchedDemoConsole, BadKeyScriptsAreRefusedWithTheirOption) {
  for (const char* bad : {"--keys=", "--keys=2", "--keys=x:5", "--keys=2:55", "--keys=2:shift", "--keys=2:5:0"}) {
    e2e::Run run = e2e::run_program(kSchedDemo, target(), {"--fast", "--run-for=1", bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("--keys"), std::string::npos) << bad << ": " << run.err;
  }
}

}  // namespace

namespace {

// Counting one second per wake-up lost two seconds in the first 250 (it
// showed 248); the uptime is the time base's seconds, so it shows 249 or 250.
// A long run: the sanitizer build, many times slower, skips it (it adds no
// memory check that the shorter runs do not).
TEST(SchedDemoUptime, KeepsToTheTimeBase) {
#if defined(BOARD_SANITIZED)
  GTEST_SKIP() << "250 simulated seconds; run in the host build";
#endif
  e2e::Run run = e2e::run_program(SCHED_DEMO_PATH, {"--run-for=250.6", e2e::send_at(250.5, "t\r")});
  std::vector<int> times = replies(run.out, 9, "time = ");
  ASSERT_EQ(times.size(), 1u) << e2e::visible(run.out);
  EXPECT_GE(times[0], 249);
  EXPECT_LE(times[0], 250);
}

}  // namespace
