/*
 * Turns level changes stamped in cycles into evenly spaced 16-bit samples, written through
 * libsndfile. Both ways of opening go through start; each level_at then fills the grid with the
 * old level before it holds the new one, and close fills the tail. Samples gather in pending_
 * until flush, and the first failure stays in error_. start_at has to come after open, which sets
 * the grid back to 0.
 */
#include "sim/probes/wav_writer.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {
constexpr std::size_t kFlushFrames = 8192;
}  // namespace

WavWriter::~WavWriter() {
  if (file_) sf_close(file_);
}

bool WavWriter::open(const std::string& path, std::string* error) {
  if (!start(path, SFM_WRITE, error)) return false;
  origin_ = 0;
  next_point_ = 0;
  frames_ = 0;
  return true;
}

bool WavWriter::open_to_continue(const std::string& path, Cycles origin, std::string* error) {
  // In this mode libsndfile fills info from the file's own header, so the comparison in start
  // tests the existing recording.
  if (!start(path, SFM_RDWR, error)) return false;
  frames_ = static_cast<std::uint64_t>(sf_seek(file_, 0, SEEK_END));
  origin_ = origin;
  // The next point follows from the length: 1000 frames cover points 0 to 399 * 1000 + 1600 cycles
  // at most, so the grid goes on right after them.
  next_point_ = frames_ * kSamplePeriod;
  return true;
}

bool WavWriter::start(const std::string& path, int mode, std::string* error) {
  SF_INFO info{};
  if (mode == SFM_WRITE) {
    info.samplerate = kHeaderRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  }
  errno = 0;
  file_ = sf_open(path.c_str(), mode, &info);
  int opened_errno = errno;
  bool ours = info.samplerate == kHeaderRate && info.channels == 1 && info.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  if (!file_ || !ours) {
    // The system's own words for a system error, as the other outputs give them.
    std::string why = file_ ? "not a recording of this runner"
                      : sf_error(nullptr) == SF_ERR_SYSTEM && opened_errno != 0 ? std::strerror(opened_errno)
                                                                                : sf_strerror(nullptr);
    if (error) *error = "cannot write " + path + ": " + why;
    if (file_) sf_close(file_);
    file_ = nullptr;
    return false;
  }
  path_ = path;
  error_.clear();
  held_ = 0;
  pending_.clear();
  pending_.reserve(kFlushFrames);
  return true;
}

void WavWriter::start_at(Cycles at, std::uint16_t level12, bool active) {
  // Rounds up to the grid: with a period of 401, 401 stays 401 and 402 becomes 802.
  next_point_ = (at + kSamplePeriod - 1) / kSamplePeriod * kSamplePeriod;
  held_ = active ? to_pcm(level12) : 0;
}

void WavWriter::level_at(Cycles at, std::uint16_t level12, bool active) {
  if (!file_) return;
  fill_until(origin_ + at);  // points before `at` keep the old level; one at `at` takes the new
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
  if (pending_.empty()) return;
  // After a failure the samples are still dropped below, so pending_ stays bounded while the run
  // goes on.
  if (error_.empty()) {
    errno = 0;
    sf_count_t written = sf_write_short(file_, pending_.data(), static_cast<sf_count_t>(pending_.size()));
    if (written > 0) frames_ += static_cast<std::uint64_t>(written);
    if (written != static_cast<sf_count_t>(pending_.size())) fail(errno, sf_strerror(file_));
  }
  pending_.clear();
}

void WavWriter::fail(int errno_value, const char* otherwise) {
  if (!error_.empty()) return;
  error_ = "cannot write " + path_ + ": " + (errno_value != 0 ? std::strerror(errno_value) : otherwise);
}

void WavWriter::close(Cycles end) {
  if (!file_) return;
  fill_until(origin_ + end);
  flush();
  // Cleared so that an errno left by an earlier call is not given as the cause.
  errno = 0;
  int closed = sf_close(file_);
  if (closed != 0) fail(errno, sf_error_number(closed));
  file_ = nullptr;
}

}  // namespace sim
