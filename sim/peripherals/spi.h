// An SPI channel (SPI1 and SPI2 are two instances): SPIxCON, SPIxSTAT, SPIxBUF,
// SPIxBRG, SPIxCON2, in standard-buffer master mode. A word written to SPIxBUF
// waits in the one-word transmit buffer until the shift register is idle; the
// frame width (8, 16 or 32 bits) is taken when it enters the shift register and
// the frame lasts bits * 2 (BRG + 1) PBCLK cycles. When its last bit is out the
// word goes to every attached device whose chip select is low, and the answer
// lands in the receive buffer.
//
// Deliberate inaccuracies:
// - Enhanced buffer mode (ENHBUF), framed mode (FRMEN), slave mode (MSTEN = 0)
//   and audio mode are reported as not modelled; the channel acts as a
//   standard-buffer master regardless.
// - Clock polarity and phase (CKP, CKE, SMP) and DISSDO are stored only:
//   devices get whole words, not edges, and the pin mapping of SDO and SDI is
//   not checked. With DISSDI, or with no device selected, a frame reads back 0.
// - Clearing ON abandons a frame in progress and empties both buffers.
// - The channel raises no interrupt requests (nothing in the firmware uses them).
// - With two devices selected both get the word and the first one's answer is
//   kept ("spiN.double_select").
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/engine/diagnostics.h"
#include "sim/engine/pins.h"
#include "sim/engine/spi_device.h"

namespace sim {

class State;

struct SpiFrame {
  int bits;              // 8, 16 or 32
  std::uint32_t value;   // the word sent (MOSI)
  std::uint32_t answer;  // the word shifted back (MISO)
  Cycles start, end;     // into the shift register; last bit out
  int selected;          // devices that received it
};

// Watches a channel: every frame at its end, and the changes of the pins it
// names when it is added.
class SpiMonitor : public PinListener {
 public:
  virtual void frame_done(const SpiFrame& frame) = 0;
  void pin_changed(Pin pin, bool level, Cycles at) override { (void)pin, (void)level, (void)at; }
};

class Spi : public Device {
 public:
  Spi(const char* name, Clock& clock, Diagnostics& diag);

  const char* name() const override { return name_; }
  std::uint32_t read(std::uint32_t offset) override;
  // SPIxBUF's read empties the receive buffer; SPIxSTAT changes only at a
  // frame's events or a write.
  bool peek(std::uint32_t offset, std::uint32_t& value) override;
  bool read_repeats(std::uint32_t offset) const override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // Chip-select levels are read at each frame end. Each device's select line
  // and each monitor sign up with the ports for their own pins only, so an
  // edge goes straight to those who hear it.
  void attach_pins(const PinReader* pins, PinEvents* events);
  const PinReader* pins() const { return pins_; }
  // A device selected while `chip_select` is low.
  void attach(SpiDevice* device, Pin chip_select);
  // A monitor hears every frame, and the changes of the pins it names.
  void add_monitor(SpiMonitor* monitor, std::initializer_list<Pin> watched = {});
  void remove_monitor(SpiMonitor* monitor);

  Cycles frame_cycles(int bits) const;
  std::uint64_t frames() const { return frames_; }

 private:
  struct Attached {
    SpiDevice* device;
    Pin chip_select;
  };
  // A device's chip-select line: its edges reach the device as selects.
  class SelectLine : public PinListener {
   public:
    explicit SelectLine(SpiDevice* device) : device_(device) {}
    void pin_changed(Pin, bool level, Cycles at) override { device_->select_changed(!level, at); }

   private:
    SpiDevice* device_;
  };
  struct Watch {
    PinListener* listener;
    Pin pin;
  };

  bool on() const;
  int frame_bits() const;
  void write_con(std::uint32_t alias, std::uint32_t value);
  void write_buf(std::uint32_t value);
  std::uint32_t read_buf();
  void load_shift_register();
  void frame_end();
  void update();
  static void on_frame_end(void* self) { static_cast<Spi*>(self)->frame_end(); }

  const char* name_;
  Clock& clock_;
  Diagnostics& diag_;
  const PinReader* pins_ = nullptr;
  PinEvents* events_ = nullptr;
  std::vector<Watch> watched_;  // signed up for once events_ is there
  void watch(PinListener* listener, Pin pin);
  std::vector<Attached> devices_;
  std::deque<SelectLine> lines_;  // the ports keep their addresses
  std::vector<SpiMonitor*> monitors_;
  Event frame_;

  std::uint32_t con_ = 0, con2_ = 0, brg_ = 0, stat_ = 0;
  bool tx_full_ = false, shifting_ = false, rx_full_ = false, overflow_ = false;
  std::uint32_t tx_buf_ = 0, rx_buf_ = 0;
  SpiFrame current_{};
  std::uint64_t frames_ = 0;
};

}  // namespace sim
