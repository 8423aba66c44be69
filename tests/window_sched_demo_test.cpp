// sched_demo with its board in a window: the window shows exactly the panel,
// scaled, while the ball moves; the keypad's buttons answer a mouse press and
// the keyboard (Shift+5); a pressed button looks pressed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/runner/options.h"
#include "sim/runner/recording.h"
#include "tests/window_support.h"

const sim::runner::ProgramTraits sim::runner::kProgramTraits{"sched_demo", true, true};

namespace {

using sim::window::Layout;
using window_test::Probe;
using window_test::save_both;
using window_test::shows_panel;
using window_test::push_key;
using window_test::push_mouse;

int centre_x(const sim::window::Rect& r) { return r.x + r.w / 2; }
int centre_y(const sim::window::Rect& r) { return r.y + r.h / 2; }

TEST(WindowSchedDemo, ShowsThePanelScaledMidAnimation) {
  std::string window_png = e2e::temp_path("anim_window.png"), panel_png = e2e::temp_path("anim_panel.png");
  // Key 5 held over the picture, so that it also shows a pressed button.
  sim::runner::Options options;
  std::string why;
  options.keys = *sim::runner::parse_keys("2.3:5:400", why);
  std::string err;
  ASSERT_EQ(window_test::run_in_window(options, {{2.5, save_both(window_png, panel_png)}}, &err), 0) << err;
  e2e::Picture window = e2e::read_png(window_png), panel = e2e::read_png(panel_png);
  ASSERT_FALSE(window.rgb.empty());
  ASSERT_FALSE(panel.rgb.empty());
  EXPECT_TRUE(shows_panel(window, panel, Layout(2)));
  // Mid-animation: the ball is on row 150, away from both turning points.
  int green = 0;
  for (int x = 10; x < 230; ++x) green += panel.rgb[3 * (150 * panel.width + x) + 1] > 200;
  EXPECT_GT(green, 4);
  // scripts/window-picture.sh keeps this picture as docs/running.md's.
  if (const char* picture = std::getenv("WINDOW_PICTURE"))
    std::ofstream(picture, std::ios::binary) << std::ifstream(window_png, std::ios::binary).rdbuf();
  std::remove(window_png.c_str());
  std::remove(panel_png.c_str());
}

TEST(WindowSchedDemo, MouseOnFiveAndShiftFiveOnTheKeyboardReachTheFirmware) {
  const Layout layout(2);
  const sim::window::Rect five = layout.area(layout.key_button(sim::Key::k5));
  std::string pressed_png = e2e::temp_path("pressed_window.png"), pressed_panel = e2e::temp_path("pressed_panel.png");
  std::string mouse_png = e2e::temp_path("mouse_window.png"), mouse_panel = e2e::temp_path("mouse_panel.png");
  std::string key_png = e2e::temp_path("key_window.png"), key_panel = e2e::temp_path("key_panel.png");
  auto events = [](std::function<void()> push) {
    return [push](sim::runner::Session& session) {
      push();
      session.window()->handle_events();
    };
  };
  std::vector<Probe> probes = {
      {1.00, events([&] { push_mouse(centre_x(five), centre_y(five), true); })},
      {1.05, save_both(pressed_png, pressed_panel)},
      {1.20, events([&] { push_mouse(centre_x(five), centre_y(five), false); })},
      {1.50, save_both(mouse_png, mouse_panel)},
      {2.00, events([] {
         push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
         push_key(SDLK_5, SDL_SCANCODE_5, true);
       })},
      {2.20, events([] {
         push_key(SDLK_5, SDL_SCANCODE_5, false);
         push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
       })},
      {2.50, save_both(key_png, key_panel)},
  };
  std::string err;
  ASSERT_EQ(window_test::run_in_window({}, probes, &err), 0) << err;

  EXPECT_TRUE(e2e::shows_text_line(mouse_panel, 10, "   dd 5", 0x07E0, 0x0000));
  EXPECT_TRUE(e2e::shows_text_line(key_panel, 10, "   5d shift-5", static_cast<short>(0xF800), 0x0000));

  // Held, the 5 looks unlike the 4 beside it; released, alike again (a
  // point of the face inside the frame, clear of the label).
  auto face = [&](const std::string& png, sim::Key key) {
    e2e::Picture p = e2e::read_png(png);
    sim::window::Rect r = layout.area(layout.key_button(key));
    const unsigned char* px = &p.rgb[3 * (static_cast<size_t>(r.y + 3 * layout.scale()) * p.width + r.x + 3 * layout.scale())];
    return std::vector<unsigned char>(px, px + 3);
  };
  EXPECT_NE(face(pressed_png, sim::Key::k5), face(pressed_png, sim::Key::k4));
  EXPECT_EQ(face(mouse_png, sim::Key::k5), face(mouse_png, sim::Key::k4));
  for (const std::string& f : {pressed_png, pressed_panel, mouse_png, mouse_panel, key_png, key_panel})
    std::remove(f.c_str());
}

// The window's keys are inputs of the run like any other: recorded, and a
// replay of the recording (whose window takes no keys) shows what they did.
TEST(WindowSchedDemo, TheWindowsKeysAreRecordedAndReplayed) {
  std::string recording = e2e::temp_path("window.rec");
  std::string recorded_panel = e2e::temp_path("recorded_panel.png");
  std::string replayed_panel = e2e::temp_path("replayed_panel.png");
  auto panel_to = [](const std::string& png) {
    return [png](sim::runner::Session& session) {
      std::string error;
      if (!sim::write_panel_png(session.board().panel, png, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    };
  };
  sim::runner::Options options;
  options.record = recording;
  std::vector<Probe> probes = {
      {1.00, [](sim::runner::Session& session) {
         push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
         push_key(SDLK_5, SDL_SCANCODE_5, true);
         session.window()->handle_events();
       }},
      {1.20, [](sim::runner::Session& session) {
         push_key(SDLK_5, SDL_SCANCODE_5, false);
         push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
         session.window()->handle_events();
       }},
      {1.50, panel_to(recorded_panel)},
      {1.51, [](sim::runner::Session& session) { session.on_process_exit(0); }},  // the recording written whole
  };
  std::string err;
  ASSERT_EQ(window_test::run_in_window(options, probes, &err), 0) << err;
  std::string text = e2e::read_file(recording);
  EXPECT_NE(text.find(" key-down shift\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" key-down 5\n"), std::string::npos) << text;

  sim::runner::Options replay;
  std::optional<sim::runner::Recording> read = sim::runner::read_recording(recording, &err);
  ASSERT_TRUE(read) << err;
  replay.replay = std::make_shared<const sim::runner::Recording>(*read);
  ASSERT_EQ(window_test::run_in_window(replay, {{1.50, panel_to(replayed_panel)}}, &err), 0) << err;
  EXPECT_TRUE(e2e::shows_text_line(replayed_panel, 10, "   5d shift-5", static_cast<short>(0xF800), 0x0000));
  EXPECT_EQ(e2e::read_file(replayed_panel), e2e::read_file(recorded_panel));
  for (const std::string& f : {recording, recorded_panel, replayed_panel}) std::remove(f.c_str());
}

// F12 writes the window under a default name in the current directory, a
// new one each time, and says where.
TEST(WindowSchedDemo, F12SavesAScreenshotAndSaysWhere) {
  std::string dir = e2e::temp_path("shots");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  auto f12 = [dir](sim::runner::Session& session) {
    if (chdir(dir.c_str()) != 0) return;
    push_key(SDLK_F12, SDL_SCANCODE_F12, true);
    push_key(SDLK_F12, SDL_SCANCODE_F12, false);
    session.window()->handle_events();
  };
  std::string err;
  ASSERT_EQ(window_test::run_in_window({}, {{1.0, f12}, {1.5, f12}}, &err), 0) << err;
  for (const char* name : {"/sched_demo-window-1.png", "/sched_demo-window-2.png"}) {
    EXPECT_NE(err.find("window: screenshot written to " + dir + name), std::string::npos) << err;
    e2e::Picture shot = e2e::read_png(dir + name);
    EXPECT_EQ(shot.width, Layout(2).width()) << name;
    EXPECT_EQ(shot.height, Layout(2).height()) << name;
    std::remove((dir + name).c_str());
  }
  rmdir(dir.c_str());
}

TEST(WindowSchedDemo, ClosingTheWindowEndsTheRun) {
  std::string later = e2e::temp_path("after_close");
  auto close = [](sim::runner::Session& session) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    session.window()->handle_events();
  };
  auto mark = [later](sim::runner::Session&) { std::ofstream(later) << "still running"; };
  std::string err;
  EXPECT_EQ(window_test::run_in_window({}, {{1.0, close}, {2.0, mark}}, &err), 0) << err;
  EXPECT_NE(err.find("window closed: quit"), std::string::npos) << err;
  EXPECT_TRUE(e2e::read_file(later).empty());
  std::remove(later.c_str());
}

}  // namespace

namespace {

// The program itself, as a person starts it, where the session has no display
// or no sound.
e2e::Run run_demo(const char* video, const char* audio, const std::vector<std::string>& args) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) unsetenv(name);
  if (video) setenv("SDL_VIDEODRIVER", video, 1);
  if (audio) setenv("SDL_AUDIODRIVER", audio, 1);
  return e2e::run_program(SCHED_DEMO_PATH, args);
}

TEST(WindowSchedDemo, WithoutADisplaySaysSoInOneLineAndExits2) {
  e2e::Run run = run_demo(nullptr, nullptr, {"--window", "--run-for=1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "sched_demo: --window: no display (no X11 or Wayland session)\n");
}

TEST(WindowSchedDemo, WithoutSoundTheWindowRunsAndSaysSoOnce) {
  e2e::Run run = run_demo("offscreen", "no_such_driver", {"--window", "--fast", "--run-for=2"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Counted among the lines of its own, since graphics drivers may add lines of theirs.
  int said = 0;
  for (const std::string& note : e2e::runner_notes(run.err)) said += note.find("no sound device") != std::string::npos;
  EXPECT_EQ(said, 1) << run.err;
}

// ALSA's library, given a device that is not there, says nothing of its own.
TEST(WindowSchedDemo, AMissingAlsaDeviceIsOneLine) {
  setenv("AUDIODEV", "no_such_device", 1);
  e2e::Run run = run_demo("offscreen", "alsa", {"--window", "--fast", "--run-for=1"});
  unsetenv("AUDIODEV");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("sched_demo: --window: no sound device"), std::string::npos) << run.err;
}

TEST(WindowSchedDemo, ScaleOutOfRangeIsBadUsage) {
  for (const char* scale : {"--scale=0", "--scale=9", "--scale=two"}) {
    e2e::Run run = run_demo("offscreen", "dummy", {"--window", scale, "--run-for=1"});
    EXPECT_EQ(run.status, 2) << scale;
    EXPECT_NE(run.err.find("--scale"), std::string::npos) << scale << ": " << run.err;
  }
}

}  // namespace
