#include "sim/web/web_board.h"


#include "sim/probes/screenshot.h"
#include "sim/runner/upload.h"

namespace sim::web {
namespace {

constexpr char kShiftName = 's';
constexpr int kShiftBit = static_cast<int>(Key::kCount);
// A click or tap can be shorter than a frame, and the keypad is scanned
// every 30 ms: a key let go sooner is held on for this long after it went down.
constexpr Cycles kShortestHold = seconds_to_cycles(0.100);

// The page reads the tone by simulated time, exactly as much as the board
// made; the sound device's own queue takes up the wall clock's difference.
constexpr double kNoRateBend = 0.0;

// A key chord must have its one bit set, as chord_of makes it: a mask of 4 gives index 2, while a
// mask of 0 would be undefined for __builtin_ctz.
int bit_of(const KeyChord& chord) { return chord.shift ? kShiftBit : __builtin_ctz(chord.keys); }

std::optional<KeyChord> chord_of(char name) {
  if (name == kShiftName) return KeyChord{0, true};
  Key key;
  if (!key_of_char(name, key)) return std::nullopt;
  return KeyChord{key_bit(key), false};
}

}  // namespace

WebBoard::WebBoard(int sound_rate)
    : sound_rate_(sound_rate), tone_(std::make_unique<window::ToneStream>(sound_rate, kNoRateBend)) {}

bool WebBoard::load(const std::string& program, const std::vector<std::uint8_t>& elf, std::string* error) {
  emulated::LoadResult loaded = emulated::read_elf_image(elf);
  if (!loaded.image) return *error = loaded.error, false;
  cpu_.reset();
  board_.reset();
  power_on_.reset();
  image_ = std::move(loaded.image);
  power_on_.emplace(*image_);
  program_ = program;
  traits_.name = program_.c_str();
  traits_.download = nullptr;
  if (const std::optional<emulated::ImageDownload>& d = image_->download) {
    download_ = runner::Download{d->command.c_str(), d->end, d->capacity};
    traits_.download = &download_;
  }
  board_ = std::make_unique<Board>();
  cpu_ = std::make_unique<emulated::EmulatedCpu>(*board_);
  attach_outputs();
  power_on();
  return true;
}

void WebBoard::reset() {
  if (image_) power_on();
}

// The board's outputs to the page, once for the board made at a load.
void WebBoard::attach_outputs() {
  board_->dac.set_keep_limit(0);  // the samples go to the tone only
  board_->dac.set_sample_sink([this](const DacSample& s) {
    if (!s.channel_b) tone_->level_at(s.at, s.level, s.active);
  });
  board_->terminal.set_output_sink([this](std::uint8_t byte, Cycles) { output_.push_back(static_cast<char>(byte)); });
}

// The tone starts again with the board's clock at 0.
void WebBoard::power_on() {
  bool muted = tone_->muted();
  tone_ = std::make_unique<window::ToneStream>(sound_rate_, kNoRateBend);
  tone_->set_muted(muted);
  power_on_->reset(*cpu_);
  ending_.reset();
  output_.clear();
  panel_writes_ = ~std::uint64_t{0};
}

bool WebBoard::run_to(Cycles cycle) {
  if (!cpu_ || ending_) return false;
  ending_ = cpu_->run_until(cycle);
  tone_->advance_to(board_->clock.now());
  return !ending_;
}

Cycles WebBoard::cycles() const { return board_ ? board_->clock.now() : 0; }

std::optional<std::string> WebBoard::upload(const std::string& file_text, std::string* error) const {
  return runner::upload_text(traits_, file_text, error);
}

std::string WebBoard::take_output() {
  std::string bytes;
  bytes.swap(output_);
  return bytes;
}

bool WebBoard::hold_key(char name, bool down) {
  std::optional<KeyChord> chord = chord_of(name);
  if (!chord || !board_) return false;
  Cycles now = board_->clock.now();
  Cycles& since = pressed_at_[static_cast<std::size_t>(bit_of(*chord))];
  if (down) {
    board_->keypad.press(*chord);
    since = now;
    return true;
  }
  board_->keypad.release(*chord);
  // A key let go 30 ms after it went down is pressed again by the schedule for the remaining 70
  // ms.
  if (now - since < kShortestHold) board_->keypad.schedule(KeyPress{now, *chord, kShortestHold - (now - since)});
  return true;
}

bool WebBoard::press_key(char name, double milliseconds) {
  std::optional<KeyChord> chord = chord_of(name);
  // Written as a negated comparison so that NaN is refused along with negative times.
  if (!chord || !board_ || !(milliseconds >= 0)) return false;
  board_->keypad.schedule(KeyPress{board_->clock.now(), *chord, seconds_to_cycles(milliseconds / 1000)});
  return true;
}

std::uint16_t WebBoard::keys_held() const {
  if (!board_) return 0;
  KeyChord held = board_->keypad.held();
  return static_cast<std::uint16_t>(held.keys | (held.shift ? 1u << kShiftBit : 0u));
}

bool WebBoard::status_led() const { return board_ && board_->pins.level(wiring::kStatus); }

bool WebBoard::refresh_panel(bool force) {
  if (!board_) return false;
  const Panel& panel = board_->panel;
  // Both are compared because the panel can start or stop showing without a pixel being written.
  if (!force && panel.pixels_written() == panel_writes_ && panel.showing() == panel_showing_) return false;
  panel_writes_ = panel.pixels_written();
  panel_showing_ = panel.showing();
  panel_rgb(panel, rgba_.data(), 4);
  return true;
}

// The samples live in sound_, so the pointer holds until the next call, which may move or
// overwrite them.
const float* WebBoard::pull_sound(int frames) {
  pcm_.resize(static_cast<std::size_t>(frames));
  sound_.resize(static_cast<std::size_t>(frames));
  tone_->pull(pcm_.data(), frames);
  for (int i = 0; i < frames; ++i) sound_[static_cast<std::size_t>(i)] = pcm_[static_cast<std::size_t>(i)] / 32768.0f;
  return sound_.data();
}

}  // namespace sim::web
