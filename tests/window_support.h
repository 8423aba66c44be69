// Running a program's firmware with its board in a window, in a child process
// of the test: SDL's offscreen video and dummy sound drivers, the run's own
// session (as the runner makes it, fast pacing), and probes that act on the
// window at simulated times (push synthetic events, save pictures, pull the
// sound). The child only writes files; the test checks them after it ends.
// The test executable links one program's main module (firmware_main).
#pragma once

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/probes/screenshot.h"
#include "sim/runner/program.h"
#include "sim/runner/session.h"
#include "sim/window/board_window.h"
#include "tests/e2e_screen.h"

namespace window_test {

using Action = std::function<void(sim::runner::Session&)>;

struct Probe {
  double at;       // simulated seconds
  Action action;
  double every = 0;  // repeats at this period until `until`, when set
  double until = 0;
};

namespace detail {
struct Armed {
  Armed(sim::runner::Session& s, const Probe& p, bool last)
      : session(s), probe(p), last(last), event(s.board().clock, "test.probe", fire, this) {}
  static void fire(void* self) {
    auto* a = static_cast<Armed*>(self);
    a->probe.action(a->session);
    double next = sim::cycles_to_seconds(a->session.board().clock.now()) + a->probe.every;
    if (a->probe.every > 0 && next <= a->probe.until) return a->event.schedule_in(sim::seconds_to_cycles(a->probe.every));
    if (a->last) {
      if (a->session.window()) a->session.window()->close();
      std::fflush(nullptr);
      _exit(0);
    }
  }
  sim::runner::Session& session;
  Probe probe;
  bool last;
  sim::Event event;
};
}  // namespace detail

// Runs the firmware with `options` (the window on, fast pacing) until the
// probe that comes last has acted; the child's exit status (0 when it got
// there), with its standard error in *err.
inline int run_in_window(sim::runner::Options options, const std::vector<Probe>& probes, std::string* err) {
  std::string err_path = "/tmp/" + std::to_string(getpid()) + "_window_child.err";
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen(err_path.c_str(), "w", stderr);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options.window = true;
    options.pacing = sim::runner::Pacing::kFast;
    auto* session = new sim::runner::Session(sim::runner::kProgramTraits, options);
    std::string error;
    if (!session->start(&error)) {
      std::fprintf(stderr, "start: %s\n", error.c_str());
      _exit(3);
    }
    double last_at = 0;
    for (const Probe& p : probes) last_at = std::max(last_at, p.every > 0 ? p.until : p.at);
    for (const Probe& p : probes) {
      bool last = (p.every > 0 ? p.until : p.at) == last_at;
      (new detail::Armed(*session, p, last))->event.schedule_at(sim::seconds_to_cycles(p.at));
    }
    firmware_main();
    _exit(4);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  FILE* f = std::fopen(err_path.c_str(), "r");
  if (f) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) err->append(chunk, n);
    std::fclose(f);
    std::remove(err_path.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Synthetic input, as SDL would queue it from a person.
inline void push_mouse(int x, int y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x, e.button.y = y;
  SDL_PushEvent(&e);
}

inline void push_key(SDL_Keycode code, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = code;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

// Whether the window picture shows the panel picture at the panel's place,
// each panel pixel as a scale x scale block.
::testing::AssertionResult shows_panel(const e2e::Picture& window, const e2e::Picture& panel, const sim::window::Layout& layout) {
  if (window.width != layout.width() || window.height != layout.height())
    return ::testing::AssertionFailure() << "window is " << window.width << " x " << window.height;
  const sim::window::Rect area = layout.panel();
  const int s = layout.scale();
  for (int y = 0; y < area.h; ++y) {
    for (int x = 0; x < area.w; ++x) {
      const unsigned char* w = &window.rgb[3 * (static_cast<size_t>(area.y + y) * window.width + area.x + x)];
      const unsigned char* p = &panel.rgb[3 * (static_cast<size_t>(y / s) * panel.width + x / s)];
      if (w[0] != p[0] || w[1] != p[1] || w[2] != p[2])
        return ::testing::AssertionFailure() << "window pixel (" << area.x + x << ", " << area.y + y
                                             << ") differs from panel pixel (" << x / s << ", " << y / s << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Writes the window and the panel as they are now.
window_test::Action save_both(const std::string& window_png, const std::string& panel_png) {
  return [=](sim::runner::Session& session) {
    std::string error;
    session.window()->draw_frame();
    if (!session.window()->save_screenshot(window_png, &error) ||
        !sim::write_panel_png(session.board().panel, panel_png, &error))
      std::fprintf(stderr, "%s\n", error.c_str());
  };
}

}  // namespace window_test
