#include "sim/probes/wav_writer.h"

#include <sndfile.h>

namespace sim {
namespace {
constexpr std::size_t kFlushFrames = 8192;
}  // namespace

WavWriter::~WavWriter() {
  if (file_) sf_close(file_);
}

bool WavWriter::open(const std::string& path, std::string* error) {
  SF_INFO info{};
  info.samplerate = kHeaderRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    if (error) *error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  held_ = 0;
  next_point_ = 0;
  frames_ = 0;
  pending_.clear();
  pending_.reserve(kFlushFrames);
  return true;
}

void WavWriter::level_at(Cycles at, std::uint16_t level12, bool active) {
  if (!file_) return;
  fill_until(at);  // points before `at` keep the old level; one at `at` takes the new
  held_ = active ? to_pcm(level12) : 0;
}

void WavWriter::fill_until(Cycles end) {
  while (next_point_ < end) {
    pending_.push_back(held_);
    next_point_ += kSamplePeriod;
    if (pending_.size() >= kFlushFrames) flush();
  }
}

void WavWriter::flush() {
  if (!pending_.empty()) {
    sf_write_short(file_, pending_.data(), static_cast<sf_count_t>(pending_.size()));
    frames_ += pending_.size();
    pending_.clear();
  }
}

void WavWriter::close(Cycles end) {
  if (!file_) return;
  fill_until(end);
  flush();
  sf_close(file_);
  file_ = nullptr;
}

}  // namespace sim
