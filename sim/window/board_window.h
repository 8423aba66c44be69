// The board in a window: the panel as the glass shows it, scaled by a whole
// factor; the keypad and its shift button as buttons under the mouse and the
// keyboard; RA0 as an LED; a status line (simulated time, simulated against
// wall time, the tone); the DAC on the sound device. It attaches to a Board
// and to the run that owns it (WindowHost), not to a program, so every runner
// can show one.
//
// Threads: everything here runs on the simulation thread, between slices
// (serve()), so the models are never touched from two threads; only the
// sound device's thread reads the tone's ring (sim/window/tone_stream.h).
// A frame is drawn at most at the display's refresh rate, and only when
// something shown has changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/dac.h"
#include "sim/window/layout.h"
#include "sim/window/tone_stream.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace sim::window {

struct WindowOptions {
  int scale = 2;           // window pixels per panel pixel
  bool muted = false;      // start with the sound off (--mute)
  bool has_display = true;  // the program drives the panel
  bool has_keypad = true;   // the program reads the keypad
};

// What the window asks of the run it shows.
struct WindowHost {
  std::string program;                            // names the screenshots
  std::function<void()> quit;                     // the window was closed: end the run
  std::function<void(const std::string&)> note;   // one line for the person at the console
};

// Rows of the window's picture changed since the last upload, [top, bottom).
struct RowBand {
  int top = 1 << 30, bottom = 0;
};

class BoardWindow {
 public:
  BoardWindow(Board& board, WindowOptions options, WindowHost host);
  ~BoardWindow();
  BoardWindow(const BoardWindow&) = delete;
  BoardWindow& operator=(const BoardWindow&) = delete;

  // Opens the window and the sound. False with a one-line message when there
  // is no display; no sound device is only a note.
  bool open(std::string* error);
  // Closes the window and the sound (at the end of the run); safe to repeat.
  void close();

  // Between simulation slices: takes the window's events, feeds the tone, and
  // draws a frame when one is due.
  void serve();
  // The board powered on again (its clock back at 0): the window goes on.
  void board_powered_on();
  // Each DAC sample, from the board's sample sink.
  void dac_sample(const DacSample& sample) {
    if (!sample.channel_b) tone_->level_at(sample.at, sample.level, sample.active);
  }

  // ---- Also for tests ----
  void handle_events();  // everything queued
  void draw_frame();     // now, status line included, whatever changed
  // The window's pixels as the renderer has them, 8-bit RGB row by row.
  std::vector<std::uint8_t> read_pixels(int* width, int* height);
  // Writes them as PNG; false with a message.
  bool save_screenshot(const std::string& path, std::string* error);
  const Layout& layout() const { return layout_; }
  ToneStream& tone() { return *tone_; }
  bool sound_open() const { return audio_device_ != 0; }
  // Tests: the device stops asking for sound, and the caller pulls tone()
  // itself on simulated time.
  void take_over_sound();

 private:
  using WallClock = std::chrono::steady_clock;

  void on_event(const SDL_Event& event);
  void on_mouse(int x, int y, bool down);
  void on_key(int keycode, int scancode, bool down, bool repeat);
  void hold(const KeyChord& chord, bool down);
  void release_keyboard();
  void toggle_mute();
  void screenshot_now();

  void compose();  // the window's picture brought up to date
  void present();  // the changed rows to the renderer, and on the screen
  bool panel_changed();
  void copy_panel();
  void draw_controls();
  void update_status();
  std::string status_text() const;

  Board& board_;
  WindowOptions options_;
  WindowHost host_;
  Layout layout_;
  std::unique_ptr<ToneStream> tone_;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t audio_device_ = 0;
  bool video_started_ = false, audio_started_ = false;

  std::vector<std::uint32_t> canvas_;   // the whole window, 0xRRGGBB
  RowBand changed_rows_{0, 1 << 30};    // all of it, at first
  std::vector<std::uint16_t> shown_;    // the panel as last copied
  std::uint64_t panel_writes_ = ~std::uint64_t{0};
  bool panel_showing_ = false;
  bool dirty_ = true, dirty_all_panel_ = true;
  std::string status_;

  // What the controls last showed.
  KeyChord shown_keys_{0xFFFF, true};
  bool shown_led_ = false, shown_muted_ = false;
  std::string shown_status_;

  // Held by this window: the mouse's button, and keys by scancode.
  int mouse_button_ = -1;
  std::vector<std::pair<int, KeyChord>> keyboard_held_;

  WallClock::duration frame_interval_{};
  WallClock::time_point next_frame_{}, next_status_{}, rate_wall_{};
  Cycles rate_sim_ = 0;
  double ratio_ = 0;
  int screenshots_ = 0;
};

}  // namespace sim::window
