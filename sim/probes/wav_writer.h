// Records the DAC's channel A as a 16-bit mono WAV file at the tone timer's
// sample rate. The output is a grid of one sample per Timer2 period (401
// cycles) from time 0; each grid point takes the level last latched at or
// before it, so a level is held between DAC words and a run without any word
// gives silence. The file's header rate is 40e6 / 401 rounded to 99751 Hz,
// since WAV rates are whole numbers (0.0004 % fast on playback).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/common/tone.h"
#include "sim/engine/time_model.h"

struct sf_private_tag;  // SNDFILE of <sndfile.h>

namespace sim {

class WavWriter {
 public:
  // One sample per period of the firmware's tone timer, in SYSCLK cycles.
  static constexpr Cycles kSamplePeriod = (kToneTimerPeriod + 1) * kPbclkDivider;
  static constexpr int kHeaderRate = static_cast<int>((kSysclkHz + kSamplePeriod / 2) / kSamplePeriod);
  static_assert(kHeaderRate == 99751, "40 000 000 / 401 = 99 750.6, rounded");

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file; on failure returns false with a message in *error.
  bool open(const std::string& path, std::string* error);
  // Opens a recording this writer made before a board reset, to go on at its
  // end: the times given from now on count from the reset, which was
  // `origin` cycles into the recording. False with a message in *error when
  // the file is not such a recording.
  bool open_to_continue(const std::string& path, Cycles origin, std::string* error);
  bool is_open() const { return file_ != nullptr; }
  // A fresh recording that starts at `at` (a run resumed from a snapshot):
  // its grid from the first point at or after it, holding the level the DAC
  // had then, so that it is the rest of the recording the whole run makes.
  void start_at(Cycles at, std::uint16_t level12, bool active);

  // The DAC latched a new channel-A level at `at` (times never go back).
  // A shut-down output counts as mid-scale silence.
  void level_at(Cycles at, std::uint16_t level12, bool active = true);
  // Fills the grid up to `end` and closes the file.
  void close(Cycles end);

  std::uint64_t frames_written() const { return frames_; }
  // Empty while every write and the close have worked; otherwise why the
  // first failed ("cannot write PATH: CAUSE"). After a failed write nothing
  // more is written, and the close still puts the sizes of what was written
  // into the header where it can.
  const std::string& error() const { return error_; }

  // 12-bit offset binary to signed 16-bit: mid-scale 2048 is 0.
  static std::int16_t to_pcm(std::uint16_t level12) {
    return static_cast<std::int16_t>((static_cast<int>(level12 & 0x0FFF) - 2048) * 16);
  }

 private:
  void fill_until(Cycles end);  // grid points strictly before `end`
  void flush();
  void fail(int errno_value, const char* otherwise);

  sf_private_tag* file_ = nullptr;
  bool start(const std::string& path, int mode, std::string* error);

  std::int16_t held_ = 0;
  Cycles origin_ = 0;      // recording time of the clock's zero
  Cycles next_point_ = 0;  // in recording time
  std::uint64_t frames_ = 0;
  std::vector<std::int16_t> pending_;
  std::string path_, error_;
};

}  // namespace sim
