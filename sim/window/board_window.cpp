/*
 * Shows a simulated board in an SDL window, plays its tone and turns mouse and keyboard input into
 * keypad changes. After open() has succeeded, the run calls serve() repeatedly; when a frame is
 * due it takes the events, composes into canvas_ what differs from the values last shown, and
 * presents if dirty_ is set. Canvas drawing widens changed_rows_, which present() uploads to the
 * texture and then resets. The tone stream is shared with SDL's audio callback, which pulls
 * samples on a thread of its own while serve() advances it to the board's clock.
 */
#include "sim/window/board_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "display/glcdfont.h"
#include "sim/probes/screenshot.h"

#if defined(BOARD_SANITIZED) && ((defined(__clang__) && __clang_major__ < 17) || (!defined(__clang__) && __GNUC__ < 14))
// The drivers SDL loads (Mesa's LLVM among them) keep thread-locals in blocks
// malloc gives; this sanitizer runtime guesses a block's bounds from the 16
// bytes before it, which are its allocator's own header, and the leak check at
// exit crashed on the range it read. It never guesses them right, so not
// tracking them leaves nothing unscanned that was scanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace sim::window {
namespace {

constexpr int kDefaultRefreshHz = 60;
constexpr int kSoundRate = 48000;        // asked of the device; it may choose another
constexpr int kSoundBufferFrames = 1024;  // about 21 ms a callback
constexpr auto kStatusInterval = std::chrono::milliseconds(250);
constexpr auto kRateInterval = std::chrono::milliseconds(500);

// Standard error sent to /dev/null for as long as it lives: ALSA's library
// writes several lines of its own there when it finds no device.
class StandardErrorSilenced {
 public:
  // The original descriptor is kept as a duplicate to go back to. If either the duplicate or
  // /dev/null cannot be had, standard error stays as it was.
  StandardErrorSilenced() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~StandardErrorSilenced() { restore(); }
  StandardErrorSilenced(const StandardErrorSilenced&) = delete;
  StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;
  // Setting saved_ to -1 makes a second call do nothing, so an early restore() and the destructor
  // can both run.
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

 private:
  int saved_;
};

// Colours of the controls, 0xRRGGBB.
constexpr std::uint32_t kBackground = 0x202428, kButtonUp = 0x5A6068, kButtonDown = 0x2E3236,
                        kButtonEdge = 0x8A9098, kLabel = 0xF0F0F0, kDimLabel = 0x70757A,
                        kLedOn = 0xFF3020, kLedOff = 0x401410, kStatusText = 0xC8D0D8,
                        kNoPanel = 0x303438;

// Keyboard keys that press keypad keys (the layout's own meaning of the key).
struct KeyboardKey {
  SDL_Keycode code;
  Key key;
};
constexpr KeyboardKey kKeyboardKeys[] = {
    {SDLK_0, Key::k0},     {SDLK_1, Key::k1},     {SDLK_2, Key::k2},        {SDLK_3, Key::k3},
    {SDLK_4, Key::k4},     {SDLK_5, Key::k5},     {SDLK_6, Key::k6},        {SDLK_7, Key::k7},
    {SDLK_8, Key::k8},     {SDLK_9, Key::k9},     {SDLK_KP_0, Key::k0},     {SDLK_KP_1, Key::k1},
    {SDLK_KP_2, Key::k2},  {SDLK_KP_3, Key::k3},  {SDLK_KP_4, Key::k4},     {SDLK_KP_5, Key::k5},
    {SDLK_KP_6, Key::k6},  {SDLK_KP_7, Key::k7},  {SDLK_KP_8, Key::k8},     {SDLK_KP_9, Key::k9},
    {SDLK_ASTERISK, Key::kStar}, {SDLK_KP_MULTIPLY, Key::kStar}, {SDLK_HASH, Key::kHash},
    {SDLK_KP_HASH, Key::kHash},
};

// Either shift key gives the shift button with no key bits; other keys give one key bit without
// shift. A key outside the table gives nullopt, which on_key() ignores.
std::optional<KeyChord> keypad_chord_of(SDL_Keycode code) {
  if (code == SDLK_LSHIFT || code == SDLK_RSHIFT) return KeyChord{0, true};
  for (const KeyboardKey& k : kKeyboardKeys)
    if (k.code == code) return KeyChord{key_bit(k.key), false};
  return std::nullopt;
}

// A display without X11 or Wayland: SDL could only fall back on the console's
// own devices, which a run beside a shell must not take over.
bool desktop_session() {
  // A variable counts as soon as it is set, whatever its value. SDL_VIDEODRIVER is accepted as
  // well, so a driver chosen by hand works without a desktop session.
  return std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Draws into the window's picture and widens the band of rows that the next
// frame uploads.
class Canvas {
 public:
  Canvas(std::vector<std::uint32_t>& pixels, int width, RowBand& band) : pixels_(pixels), width_(width), band_(band) {}
  // There is no clipping: the rectangle must lie wholly inside the picture, or the fill runs into
  // a neighbouring row or past the end of the buffer.
  void fill(const Rect& r, std::uint32_t colour) {
    band_.top = std::min(band_.top, r.y), band_.bottom = std::max(band_.bottom, r.y + r.h);
    for (int y = r.y; y < r.y + r.h; ++y) std::fill_n(&pixels_[static_cast<size_t>(y) * width_ + r.x], r.w, colour);
  }
  // The four edges overlap at the corners, which does no harm because they have one colour.
  void frame(const Rect& r, int thickness, std::uint32_t colour) {
    fill({r.x, r.y, r.w, thickness}, colour);
    fill({r.x, r.y + r.h - thickness, r.w, thickness}, colour);
    fill({r.x, r.y, thickness, r.h}, colour);
    fill({r.x + r.w - thickness, r.y, thickness, r.h}, colour);
  }
  // Text in the display's font, `size` window pixels a font dot.
  void text(int x, int y, const std::string& s, int size, std::uint32_t colour) {
    for (unsigned char c : s) {
      for (int column = 0; column < kFontColumns; ++column) {
        // Each font byte is one column of the character, with bit 0 as the top dot: 0x05 fills
        // rows 0 and 2. Clear bits paint nothing, so the caller fills the background first.
        unsigned bits = font[c * kFontColumns + column];
        for (int row = 0; row < 8; ++row)
          if (bits >> row & 1) fill({x + column * size, y + row * size, size, size}, colour);
      }
      x += geometry::kCharW * size;
    }
  }

 private:
  std::vector<std::uint32_t>& pixels_;
  int width_;
  RowBand& band_;
};

KeyChord chord_of(const Button& b) {
  return b.control == Control::kShift ? KeyChord{0, true} : KeyChord{key_bit(b.key), false};
}

int text_width(const std::string& s, int size) { return static_cast<int>(s.size()) * geometry::kCharW * size; }

}  // namespace

BoardWindow::BoardWindow(Board& board, WindowOptions options, WindowHost host)
    : board_(board), options_(options), host_(std::move(host)), layout_(options.scale) {}

// close() comes first because the audio callback holds a plain pointer to tone_ and must have
// stopped before the stream is destroyed. Each later step tests its own handle or flag, so a
// window whose open() failed halfway is taken down correctly too.
BoardWindow::~BoardWindow() {
  close();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A run closes its window as the process ends: the sound stops and the window
// goes; the renderer stays, since destroying it unloads the graphics drivers,
// and what they hold would then count as leaked.
void BoardWindow::close() {
  // Closing the device ends the callbacks; the zero then keeps a second close(), such as the
  // destructor's, from closing it again.
  if (audio_device_) SDL_CloseAudioDevice(audio_device_);
  audio_device_ = 0;
  if (window_) SDL_HideWindow(window_);
}

// A failure returns at once and leaves what was already created to the destructor. Missing sound
// is no failure: the window opens and a note says so.
bool BoardWindow::open(std::string* error) {
  if (!desktop_session()) return *error = "--window: no display (no X11 or Wayland session)", false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return *error = std::string("--window: no display: ") + SDL_GetError(), false;
  video_started_ = true;
  // SDL reads this hint when a texture is created, so it has to be set before SDL_CreateTexture.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  window_ = SDL_CreateWindow((host_.program + " on the simulated board").c_str(), SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, layout_.width(), layout_.height(), 0);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, layout_.width(),
                                 layout_.height());
  }
  // The texture is made only if the renderer was, and the renderer only if the window was, so this
  // one test covers the three steps.
  if (!texture_) return *error = std::string("--window: cannot open a window: ") + SDL_GetError(), false;

  // Frames are paced to the display's refresh rate, for example about 16.7 ms at 60 Hz, which is
  // also assumed when the display reports no rate.
  SDL_DisplayMode mode;
  int refresh = SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 && mode.refresh_rate > 0
                    ? mode.refresh_rate
                    : kDefaultRefreshHz;
  frame_interval_ = std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(1.0 / refresh));
  canvas_.assign(static_cast<size_t>(layout_.width()) * layout_.height(), kBackground);
  // The band starts as the full height so that the first present() uploads the background as well
  // as what has been drawn over it.
  changed_rows_ = {0, layout_.height()};
  shown_.assign(static_cast<size_t>(Panel::kWidth) * Panel::kHeight, 0);

  tone_ = std::make_unique<ToneStream>(kSoundRate);  // SDL converts to the device's own format
  StandardErrorSilenced quiet;  // the sound libraries' own lines; the note below says it once
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    audio_started_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kSoundBufferFrames;
    // SDL gives the buffer's length in bytes, and a mono 16-bit sample takes two: 1024 frames
    // arrive as 2048 bytes and 1024 samples are pulled.
    want.callback = [](void* self, Uint8* stream, int bytes) {
      static_cast<ToneStream*>(self)->pull(reinterpret_cast<std::int16_t*>(stream), bytes / 2);
    };
    want.userdata = tone_.get();
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  // Standard error is restored before the host's note, which would otherwise be lost if the host
  // writes it there.
  quiet.restore();
  if (!audio_device_) host_.note(host_.program + ": --window: no sound device (" + SDL_GetError() + "); the tone is not played");
  tone_->set_muted(options_.muted);
  // SDL opens a device paused, so no callback pulls samples until the mute option has been
  // applied.
  if (audio_device_) SDL_PauseAudioDevice(audio_device_, 0);

  rate_wall_ = WallClock::now();
  rate_sim_ = board_.clock.now();
  draw_frame();
  return true;
}

void BoardWindow::board_powered_on() {
  tone_->board_powered_on();
  rate_wall_ = WallClock::now();
  // The board's clock starts again at 0, so the speed measurement must too; the old start would
  // lie ahead of the new clock and spoil the next difference.
  rate_sim_ = 0;
  // No real count of written pixels reaches this value, so panel_changed() is true at the next
  // frame. copy_panel() still compares dot by dot and fills those that differ.
  panel_writes_ = ~std::uint64_t{0};  // the panel drawn afresh
}

void BoardWindow::serve() {
  // The tone is advanced on every call, before the frame test, so that sound does not wait for the
  // picture's pace.
  tone_->advance_to(board_.clock.now());
  WallClock::time_point wall = WallClock::now();
  if (wall < next_frame_) return;
  // A slightly late frame keeps the rhythm, while a long delay is not made up. With a 16 ms
  // interval and a frame due at 100, a call at 103 sets the next to 116, but a call at 150 sets it
  // to 150 instead of queueing the missed ones.
  next_frame_ = std::max(next_frame_ + frame_interval_, wall);
  handle_events();
  if (wall >= next_status_) {
    update_status();
    next_status_ = wall + kStatusInterval;
  }
  compose();
  if (dirty_) present();
}

void BoardWindow::handle_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) on_event(event);
}

void BoardWindow::on_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: host_.quit(); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT)
        on_mouse(event.button.x, event.button.y, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      on_key(event.key.keysym.sym, event.key.keysym.scancode, event.type == SDL_KEYDOWN, event.key.repeat != 0);
      break;
    case SDL_WINDOWEVENT:
      // Once the focus is gone the key-up events go to another window, and keys held at that
      // moment would stay pressed on the board.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_keyboard();
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) host_.quit();
      dirty_ = true;  // exposed, resized, shown: draw again
      break;
    default: break;
  }
}

// A release lets go of the button that was pressed, wherever the pointer is by then, so dragging
// off a button cannot leave it held. While one is held, further presses are ignored.
void BoardWindow::on_mouse(int x, int y, bool down) {
  if (!down) {
    if (mouse_button_ >= 0) hold(chord_of(kButtons[static_cast<size_t>(mouse_button_)]), false);
    mouse_button_ = -1;
    return;
  }
  const Button* b = layout_.button_at(x, y);
  if (!b || mouse_button_ >= 0) return;
  switch (b->control) {
    case Control::kMute: toggle_mute(); break;
    case Control::kScreenshot: screenshot_now(); break;
    case Control::kKey:
    case Control::kShift:
      if (!options_.has_keypad) break;
      // The index is the distance from the start of kButtons, so button_at() has to return a
      // pointer into that array and not to a copy.
      mouse_button_ = static_cast<int>(b - kButtons.data());
      hold(chord_of(*b), true);
      break;
  }
}

// Held keys are remembered by scancode, the physical key, together with the chord they pressed.
// The release then undoes that same chord even if the keyboard layout, and with it the keycode,
// has changed in between.
void BoardWindow::on_key(int keycode, int scancode, bool down, bool repeat) {
  if (down && repeat) return;
  if (down && keycode == SDLK_F12) return screenshot_now();
  if (down && keycode == SDLK_m) return toggle_mute();
  auto held = std::find_if(keyboard_held_.begin(), keyboard_held_.end(),
                           [scancode](const auto& h) { return h.first == scancode; });
  if (!down) {
    // The release of a key that pressed nothing ends here, such as F12, M, or a key already let go
    // by release_keyboard().
    if (held == keyboard_held_.end()) return;
    hold(held->second, false);
    keyboard_held_.erase(held);
    return;
  }
  std::optional<KeyChord> chord = keypad_chord_of(keycode);
  if (!chord || !options_.has_keypad || held != keyboard_held_.end()) return;
  keyboard_held_.emplace_back(scancode, *chord);
  hold(*chord, true);
}

// Through the keypad's schedule, as every input of a run, so that a recording
// of the run sees it and its replay repeats it at the same cycle.
void BoardWindow::hold(const KeyChord& chord, bool down) { board_.keypad.change_at(board_.clock.now(), chord, down); }

void BoardWindow::release_keyboard() {
  // The chords are let go before the list is cleared; key-up events that still arrive for them
  // find no entry and do nothing.
  for (const auto& h : keyboard_held_) hold(h.second, false);
  keyboard_held_.clear();
}

void BoardWindow::toggle_mute() {
  tone_->set_muted(!tone_->muted());
  host_.note(tone_->muted() ? "window: sound muted" : "window: sound on");
}

void BoardWindow::screenshot_now() {
  std::string path;
  // Counts on to the first name not yet taken, so earlier screenshots are kept: with -window-1.png
  // and -window-2.png present, a new window's first one becomes -window-3.png. The counter lives
  // as long as the window, so later searches start from there.
  do path = host_.program + "-window-" + std::to_string(++screenshots_) + ".png";
  while (access(path.c_str(), F_OK) == 0);
  char cwd[4096];
  // The note gives the full path where the working directory can be read, and otherwise the
  // relative name.
  std::string where = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
  std::string error;
  host_.note(save_screenshot(path, &error) ? "window: screenshot written to " + where : "window: " + error);
}

bool BoardWindow::panel_changed() {
  // showing() is compared as well, because the panel can start or stop showing its picture while
  // the count of written pixels stands still.
  return board_.panel.pixels_written() != panel_writes_ || board_.panel.showing() != panel_showing_;
}

void BoardWindow::copy_panel() {
  panel_writes_ = board_.panel.pixels_written();
  panel_showing_ = board_.panel.showing();
  const int s = layout_.scale();
  const Rect area = layout_.panel();
  Canvas canvas(canvas_, layout_.width(), changed_rows_);
  // A program without a display gets a fixed text in place of the picture, and shown_ is left
  // untouched.
  if (!options_.has_display) {
    canvas.fill(area, kNoPanel);
    canvas.text(area.x + 8 * s, area.y + 8 * s, "no display in this program", s, kDimLabel);
    dirty_ = true;
    dirty_all_panel_ = false;
    return;
  }
  for (int y = 0; y < Panel::kHeight; ++y) {
    for (int x = 0; x < Panel::kWidth; ++x) {
      std::uint16_t c = board_.panel.shown(x, y);
      std::uint16_t& was = shown_[static_cast<size_t>(y) * Panel::kWidth + x];
      // shown_ starts as zeros but the canvas as kBackground, so comparison alone would never
      // paint a dot whose value is 0. dirty_all_panel_ forces every dot to be painted once.
      if (c == was && !dirty_all_panel_) continue;
      was = c;
      // One panel dot becomes a square of s by s window pixels: at scale 3, dot (2, 1) fills 3 by
      // 3 pixels at offset (6, 3) in the panel area.
      canvas.fill({area.x + x * s, area.y + y * s, s, s}, rgb888_of_565(c));
      dirty_ = true;
    }
  }
  dirty_all_panel_ = false;
}

// The status line and the controls are tracked separately, so a changing time does not redraw the
// buttons. A change in the keys, the LED or the mute state redraws the controls together.
void BoardWindow::draw_controls() {
  const int s = layout_.scale();
  Canvas canvas(canvas_, layout_.width(), changed_rows_);
  if (status_ != shown_status_) {
    shown_status_ = status_;
    Rect status{geometry::kMargin * s, geometry::kStatusY * s, (geometry::kWidth - 2 * geometry::kMargin) * s,
                geometry::kCharH * s};
    // The whole line is cleared first, since text draws only set dots and the old characters would
    // show through.
    canvas.fill(status, kBackground);
    canvas.text(status.x, status.y, status_, s, kStatusText);
    dirty_ = true;
  }
  KeyChord keys = board_.keypad.held();
  bool led = board_.pins.level(wiring::kStatus);
  bool muted = tone_->muted();
  if (keys == shown_keys_ && led == shown_led_ && muted == shown_muted_) return;
  shown_keys_ = keys, shown_led_ = led, shown_muted_ = muted;
  for (const Button& b : kButtons) {
    bool keypad_button = b.control == Control::kKey || b.control == Control::kShift;
    // The mute button looks pressed for as long as the sound is muted, not while the mouse is
    // down; the screenshot button never looks pressed.
    bool pressed = b.control == Control::kKey     ? (keys.keys & key_bit(b.key)) != 0
                   : b.control == Control::kShift ? keys.shift
                   : b.control == Control::kMute  ? muted
                                                  : false;
    bool live = !keypad_button || options_.has_keypad;
    Rect r = layout_.area(b);
    canvas.fill(r, pressed ? kButtonDown : kButtonUp);
    canvas.frame(r, s, pressed ? kBackground : kButtonEdge);
    int size = b.control == Control::kKey ? 2 * s : s;  // digits large, words small
    // Labels are centred, and a pressed one moves right and down by one scaled pixel. Vertically,
    // at scale 2 a digit has size 4 and is 28 pixels high; in a button 60 high it starts 16 below
    // the top, or 18 when pressed.
    int label_x = r.x + (r.w - text_width(b.label, size)) / 2 + (pressed ? s : 0);
    int label_y = r.y + (r.h - 7 * size) / 2 + (pressed ? s : 0);
    canvas.text(label_x, label_y, b.label, size, live ? kLabel : kDimLabel);
  }
  Rect led_area = geometry::kLed.scaled(s);
  canvas.fill(led_area, led ? kLedOn : kLedOff);
  canvas.frame(led_area, s, kButtonEdge);
  canvas.text(geometry::kLedLabelX * s, geometry::kLedLabelY * s, "RA0", s, kStatusText);
  dirty_ = true;
}

void BoardWindow::update_status() {
  WallClock::time_point wall = WallClock::now();
  Cycles now = board_.clock.now();
  // The ratio is simulated time over wall time since the last measurement, so 0.25 s simulated in
  // 0.5 s gives 0.50. Calls that come sooner keep the previous ratio, because a short span would
  // make it jump.
  if (wall - rate_wall_ >= kRateInterval) {
    ratio_ = cycles_to_seconds(now - rate_sim_) / std::chrono::duration<double>(wall - rate_wall_).count();
    rate_wall_ = wall, rate_sim_ = now;
  }
  // The order matters: a missing device hides the mute state, and mute hides whether the board is
  // making a tone.
  const char* tone = !audio_device_ ? "no sound" : tone_->muted() ? "muted" : tone_->tone_playing() ? "playing" : "silent";
  char ratio[16] = "--";  // until half a second of wall time has been seen
  if (ratio_ > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ratio_);
  char text[96];
  std::snprintf(text, sizeof text, "t = %.2f s   sim/wall %s   tone %s", cycles_to_seconds(now), ratio, tone);
  status_ = text;
}

// Unlike serve(), this presents even if nothing is dirty, so open() ends with a picture on the
// screen.
void BoardWindow::draw_frame() {
  update_status();
  compose();
  present();
}

void BoardWindow::compose() {
  // The panel is walked dot by dot only when its counters or the forced repaint call for it; most
  // of a frame's cost is avoided while it is unchanged.
  if (panel_changed() || dirty_all_panel_) copy_panel();
  draw_controls();
}

void BoardWindow::present() {
  // Only the changed rows are uploaded, at full width, so the source begins at row band.y and a
  // row is band.w * 4 bytes. If dirty_ came from a window event alone, the band is empty and the
  // texture already holds the picture.
  if (changed_rows_.top < changed_rows_.bottom) {
    SDL_Rect band{0, changed_rows_.top, layout_.width(), changed_rows_.bottom - changed_rows_.top};
    SDL_UpdateTexture(texture_, &band, &canvas_[static_cast<size_t>(band.y) * band.w], band.w * 4);
  }
  changed_rows_ = RowBand{};
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  dirty_ = false;
}

// Drawn again into the back buffer and read from there: after a present its
// contents are undefined.
std::vector<std::uint8_t> BoardWindow::read_pixels(int* width, int* height) {
  *width = layout_.width(), *height = layout_.height();
  // The source is the texture, so this yields the picture last uploaded; canvas changes that have
  // not been presented are not in it.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  std::vector<std::uint8_t> rgb(static_cast<size_t>(*width) * *height * 3);
  // Rows are packed at 3 bytes a pixel with no padding. An empty vector signals failure, which
  // save_screenshot() turns into a message while SDL's error text is still current.
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), *width * 3) != 0) rgb.clear();
  return rgb;
}

void BoardWindow::take_over_sound() {
  // Pausing stops the callback's pulls from tone_ but keeps the device open, so close() still has
  // it to close. Without a device there is nothing to stop.
  if (audio_device_) SDL_PauseAudioDevice(audio_device_, 1);
}

bool BoardWindow::save_screenshot(const std::string& path, std::string* error) {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb = read_pixels(&width, &height);
  if (rgb.empty()) return *error = std::string("cannot read the window back: ") + SDL_GetError(), false;
  return write_rgb_png(rgb.data(), width, height, path, error);
}

}  // namespace sim::window
