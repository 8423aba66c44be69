// The TFT panel's ILI934x-class controller on SPI1: chip select RB1, D/C RB0
// (low = command byte, high = parameter or pixel data), reset RB2 (low =
// reset). It takes the serial stream byte by byte, as the controller does, with
// D/C sampled at the end of each frame: a 16-bit frame is two bytes, high byte
// first. It decodes the address window (column and page address set), memory
// write and its wrap at the window's end, memory access control (row/column
// exchange, mirrors, BGR) and the pixel format, sleep, display on/off and
// inversion, into a 240 x 320 RGB 5-6-5 picture as the glass shows it. The other
// commands of the start-up sequence are accepted and recorded.
//
// Frames out of protocol are counted and reported: data with no command to
// take it ("panel.data_without_command"), an 8-bit frame of 16-bit pixel data
// ("panel.pixel_frame_8bit"), chip select changing while a frame shifts
// ("panel.cs_mid_frame"), a frame while reset is held ("panel.frame_in_reset"),
// an unknown command ("panel.unknown_command"), a 32-bit frame
// ("panel.frame_32bit") and an unmodelled pixel format ("panel.pixel_format").
//
// Deliberate inaccuracies:
// - The reset line acts on its edges: a falling edge resets the controller and
//   frames are refused until it rises. Before the first edge the controller is
//   taken as out of power-on reset (the module's pull-up on RESX).
// - Frame memory starts black; on the chip it holds whatever power-up left.
// - Start-up timing (5 ms after reset, 120 ms after sleep out) is not checked.
// - Frames whose chip select changed mid-way are reported but still decoded
//   when the controller was selected at their end.
// - Scrolling, partial mode, idle mode, tearing and read commands are not
//   modelled (they are recorded like any other command).
// - The glass is taken as column-mirrored and BGR-ordered, as the board's
//   module is: MADCTL 0x48 shows memory column 0 at the left, upright, with
//   RGB 5-6-5 words in their nominal colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/engine/diagnostics.h"
#include "sim/engine/pins.h"
#include "sim/engine/spi_device.h"
#include "sim/peripherals/spi.h"

namespace sim {

class State;

// A probe of the panel: told of each pixel of frame memory whose colour a
// write changes, at the glass's x and y.
class PixelListener {
 public:
  virtual ~PixelListener() = default;
  virtual void pixel_changed(int x, int y) = 0;
};

class Panel : public SpiDevice, public PinListener {
 public:
  static constexpr int kWidth = 240, kHeight = 320;

  // Controller commands the model acts on (ILI9341 command set).
  enum Command : std::uint8_t {
    kNop = 0x00,
    kSoftwareReset = 0x01,
    kSleepIn = 0x10,
    kSleepOut = 0x11,
    kInversionOff = 0x20,
    kInversionOn = 0x21,
    kDisplayOff = 0x28,
    kDisplayOn = 0x29,
    kColumnAddressSet = 0x2A,
    kPageAddressSet = 0x2B,
    kMemoryWrite = 0x2C,
    kMemoryAccessControl = 0x36,
    kPixelFormatSet = 0x3A,
    kMemoryWriteContinue = 0x3C,
  };
  // MADCTL bits.
  static constexpr std::uint8_t kMadctlRowOrder = 0x80;           // MY: mirror rows
  static constexpr std::uint8_t kMadctlColumnOrder = 0x40;        // MX: mirror columns
  static constexpr std::uint8_t kMadctlRowColumnExchange = 0x20;  // MV: exchange
  static constexpr std::uint8_t kMadctlBgr = 0x08;                // BGR: swap red and blue
  static constexpr std::uint8_t kPixelFormat16 = 0x55;            // DBI = DPI = 16 bits a pixel

  struct Record {
    std::uint8_t command;
    std::vector<std::uint8_t> params;  // pixel data is not kept
  };

  Panel(Diagnostics& diag);

  // The datasheet's mnemonic of a command the controller takes ("CASET"),
  // or nullptr for one outside its set.
  static const char* command_name(std::uint8_t code);

  // SpiDevice
  const char* name() const override { return "panel"; }
  std::uint32_t transfer(std::uint32_t frame, int bits, Cycles at) override;
  void select_changed(bool selected, Cycles at) override;
  // PinListener: D/C and reset.
  void pin_changed(Pin pin, bool level, Cycles at) override;
  // Watches the channel for chip-select edges inside a frame; add it to SPI1's monitors.
  SpiMonitor* frame_check() { return &frame_check_; }

  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // The picture as the glass shows it: frame memory when the display is on
  // and awake, white otherwise (the blank level of a normally-white panel).
  std::uint16_t shown(int x, int y) const;
  // Frame memory as it maps onto the glass, whatever the display state.
  std::uint16_t pixel(int x, int y) const { return memory_[index(x, y)]; }
  bool showing() const { return display_on_ && !sleeping_; }
  bool sleeping() const { return sleeping_; }
  bool display_on() const { return display_on_; }
  std::uint8_t madctl() const { return madctl_; }
  std::uint8_t pixel_format() const { return pixel_format_; }
  // Bytes of one pixel in a memory write: 3 at 18 bits a pixel, else 2.
  int bytes_per_pixel() const;

  // Commands received, in order (the first kHistoryLimit), and how often each came.
  const std::vector<Record>& history() const { return history_; }
  std::uint64_t command_count(std::uint8_t command) const { return counts_[command]; }
  std::uint64_t pixels_written() const { return pixels_written_; }
  void set_pixel_listener(PixelListener* listener) { pixel_listener_ = listener; }
  static constexpr size_t kHistoryLimit = 4096;

 private:
  class FrameCheck : public SpiMonitor {
   public:
    explicit FrameCheck(Panel& panel) : panel_(panel) {}
    void frame_done(const SpiFrame& frame) override;

   private:
    Panel& panel_;
  };

  static int index(int x, int y) { return y * kWidth + x; }
  void take_byte(std::uint8_t byte, bool data);
  void take_command(std::uint8_t command);
  void take_parameter(std::uint8_t byte);
  void apply_parameters();
  void take_pixel_byte(std::uint8_t byte);
  void store_pixel(std::uint16_t color);
  std::uint16_t word_param(int i) const;

  Diagnostics& diag_;
  FrameCheck frame_check_{*this};
  bool dc_ = false, in_reset_ = false;
  Cycles last_select_edge_ = 0;
  bool any_select_edge_ = false;

  // Controller registers.
  std::uint16_t column_start_ = 0, column_end_ = 0, page_start_ = 0, page_end_ = 0;
  std::uint8_t madctl_ = 0, pixel_format_ = 0;
  bool sleeping_ = true, display_on_ = false, inverted_ = false;

  // Decoder state: the open command, its parameters, the memory-write pointer.
  int command_ = -1;
  bool recorded_ = false;  // the open command has its entry in history_
  std::vector<std::uint8_t> params_;
  std::uint16_t column_ = 0, page_ = 0;
  std::array<std::uint8_t, 3> pixel_bytes_{};
  int pixel_fill_ = 0;

  std::vector<std::uint16_t> memory_;
  std::vector<Record> history_;
  std::array<std::uint64_t, 256> counts_{};
  std::uint64_t pixels_written_ = 0;
  PixelListener* pixel_listener_ = nullptr;
};

}  // namespace sim
