// Records what a device on an SPI channel sees: every frame (width, value,
// start and end, the levels of chosen pins such as D/C at its end, the chip-
// select low period it fell in) and every low period of one chip select. The
// display and expander tests compare these streams frame by frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/peripherals/spi.h"

namespace sim {

class SpiRecorder : public SpiMonitor {
 public:
  struct Frame {
    int bits;
    std::uint32_t value;
    Cycles start, end;
    std::uint32_t levels;  // bit i: level of tagged pin i at the frame end
    int period;            // index into periods(), -1 if the chip select was high
  };
  struct Period {
    Cycles start, end;  // end is Clock::kNever while the chip select is still low
    int frames;
  };

  // Records `channel`, with chip select `chip_select` and the pins `tagged`
  // read at each frame end (through the channel's pin reader).
  SpiRecorder(Spi& channel, Pin chip_select, std::initializer_list<Pin> tagged = {});
  ~SpiRecorder() override;
  SpiRecorder(const SpiRecorder&) = delete;
  SpiRecorder& operator=(const SpiRecorder&) = delete;

  const std::vector<Frame>& frames() const { return frames_; }
  const std::vector<Period>& periods() const { return periods_; }
  // Level of tagged pin `pin` at the end of `frame`.
  bool level(const Frame& frame, Pin pin) const;
  // The values of the frames in period `index`, in order.
  std::vector<std::uint32_t> values_in(int index) const;
  void clear();

  // SpiMonitor
  void frame_done(const SpiFrame& frame) override;
  void pin_changed(Pin pin, bool level, Cycles at) override;

 private:
  bool selected_now() const;

  Spi& channel_;
  Pin chip_select_;
  std::vector<Pin> tagged_;
  std::vector<Frame> frames_;
  std::vector<Period> periods_;
  int open_period_ = -1;
};

}  // namespace sim
