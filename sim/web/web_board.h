// The board in a web page: a chip image on the emulated core, on the same
// board and device models as the `board` runner, driven in slices by the
// page's script (sim/web/page/board.js) through the functions of
// sim/web/exports.cpp. Between two slices the page takes what the board
// produced (console bytes, the panel's picture, the tone's samples at the
// sound device's rate) and hands in what the person did (typing, keys held).
//
// A slice runs the board up to a given simulated time; pacing it against the
// wall clock is the page's, so that a hidden tab simply stops asking.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/panel.h"
#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/emulated/power_on.h"
#include "sim/runner/program.h"
#include "sim/window/tone_stream.h"

namespace sim::web {

class WebBoard {
 public:
  // The sound device's rate the tone is resampled to.
  explicit WebBoard(int sound_rate);

  // Reads the image and starts it on a fresh board under `program` (the
  // name decides what an upload types); false with the reason in *error.
  bool load(const std::string& program, const std::vector<std::uint8_t>& elf, std::string* error);
  // Power-on again with the same image (sim/emulated/power_on.h).
  void reset();
  bool loaded() const { return image_.has_value(); }

  // Runs until cycle `cycle` since power-on (the board's clock is then at it
  // or past it), or until the image ends. False once it has ended (ending()
  // says how). The page paces in whole cycles: a target in seconds, rounded
  // to a cycle, could lie a hair beyond what the clock reaches.
  bool run_to(Cycles cycle);
  Cycles cycles() const;
  double simulated_seconds() const { return cycles_to_seconds(cycles()); }
  const std::optional<emulated::Ending>& ending() const { return ending_; }

  // ---- Console (UART2) ----
  void type(const std::string& bytes) { board_->terminal.queue_input(bytes); }
  // What the menu's upload would type for a file; nullopt with the reason.
  std::optional<std::string> upload(const std::string& file_text, std::string* error) const;
  // Bytes the firmware sent since the last call.
  std::string take_output();

  // ---- Keypad ('0'..'9', '*', '#', and 's' for the shift button) ----
  // Held from now until let go, and for a short tap a little longer (the
  // keypad must see it); false for a name that is no key.
  bool hold_key(char name, bool down);
  bool press_key(char name, double milliseconds);
  std::uint16_t keys_held() const;  // bit k = key k, bit 12 = shift
  bool status_led() const;          // RA0

  // ---- Panel ----
  // The picture as the glass shows it, RGBA row by row; true when it has
  // changed since the last call (or `force`).
  bool refresh_panel(bool force);
  const std::uint8_t* panel_rgba() const { return rgba_.data(); }

  // ---- Tone ----
  // `frames` samples at the sound rate, -1..1, from the DAC's channel A.
  const float* pull_sound(int frames);
  bool tone_playing() const { return tone_->tone_playing(); }
  void set_muted(bool muted) { tone_->set_muted(muted); }

 private:
  void power_on();
  void attach_outputs();

  int sound_rate_;
  runner::ProgramTraits traits_{"", true, true, true};
  runner::Download download_{};  // the image's, when it takes downloads (traits_.download)
  std::string program_;
  std::optional<emulated::ElfImage> image_;
  std::optional<emulated::PowerOn> power_on_;  // the image's
  // Destroyed in reverse order: the CPU side before the board it runs on.
  std::unique_ptr<Board> board_;
  std::unique_ptr<emulated::EmulatedCpu> cpu_;
  std::unique_ptr<window::ToneStream> tone_;
  std::optional<emulated::Ending> ending_;
  std::string output_;

  std::array<Cycles, static_cast<std::size_t>(Key::kCount) + 1> pressed_at_{};  // by key bit, shift last

  std::uint64_t panel_writes_ = ~std::uint64_t{0};
  bool panel_showing_ = false;
  std::vector<std::uint8_t> rgba_ = std::vector<std::uint8_t>(std::size_t{Panel::kWidth} * Panel::kHeight * 4);
  std::vector<std::int16_t> pcm_;
  std::vector<float> sound_;
};

}  // namespace sim::web
