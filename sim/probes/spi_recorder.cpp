/*
 * Builds two linked lists from an SPI channel's callbacks: frames, and the low periods of one chip
 * select. open_period_ joins them: pin_changed sets it when the select falls and resets it to -1
 * when the select rises, and frame_done stores it in each frame. The channel must outlive the
 * recorder, whose destructor unregisters from it.
 */
#include "sim/probes/spi_recorder.h"

#include "sim/engine/clock.h"

namespace sim {

SpiRecorder::SpiRecorder(Spi& channel, Pin chip_select, std::initializer_list<Pin> tagged)
    : channel_(channel), chip_select_(chip_select), tagged_(tagged) {
  channel_.add_monitor(this, {chip_select_});
  if (selected_now()) {
    // Already selected: the period is open from the moment recording starts.
    periods_.push_back(Period{0, Clock::kNever, 0});
    open_period_ = 0;
  }
}

SpiRecorder::~SpiRecorder() { channel_.remove_monitor(this); }

bool SpiRecorder::selected_now() const {
  const PinReader* pins = channel_.pins();
  return pins && !pins->level(chip_select_);
}

void SpiRecorder::frame_done(const SpiFrame& frame) {
  std::uint32_t levels = 0;
  if (const PinReader* pins = channel_.pins()) {
    // With two tagged pins and only the second high, levels is 2. The mask has room for 32 pins.
    for (std::size_t i = 0; i < tagged_.size(); ++i)
      if (pins->level(tagged_[i])) levels |= 1u << i;
  }
  if (open_period_ >= 0) ++periods_[static_cast<std::size_t>(open_period_)].frames;
  frames_.push_back(Frame{frame.bits, frame.value, frame.start, frame.end, levels, open_period_});
}

void SpiRecorder::pin_changed(Pin pin, bool level, Cycles at) {
  if (!(pin == chip_select_)) return;
  // A repeated low level opens no second period.
  if (!level && open_period_ < 0) {
    periods_.push_back(Period{at, Clock::kNever, 0});
    open_period_ = static_cast<int>(periods_.size()) - 1;
  } else if (level && open_period_ >= 0) {
    periods_[static_cast<std::size_t>(open_period_)].end = at;
    open_period_ = -1;
  }
}

bool SpiRecorder::level(const Frame& frame, Pin pin) const {
  for (std::size_t i = 0; i < tagged_.size(); ++i)
    if (tagged_[i] == pin) return (frame.levels >> i) & 1u;
  return false;
}

// Index -1 gives the frames that ended with no period open.
std::vector<std::uint32_t> SpiRecorder::values_in(int index) const {
  std::vector<std::uint32_t> values;
  for (const Frame& f : frames_)
    if (f.period == index) values.push_back(f.value);
  return values;
}

// Period indices start again from 0, so frames copied earlier no longer match periods().
void SpiRecorder::clear() {
  frames_.clear();
  periods_.clear();
  open_period_ = -1;
  if (selected_now()) {
    periods_.push_back(Period{0, Clock::kNever, 0});
    open_period_ = 0;
  }
}

}  // namespace sim
