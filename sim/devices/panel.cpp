#include "sim/devices/panel.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "sim/engine/state.h"

namespace sim {
namespace {

constexpr int kAnyCount = -1;    // vendor commands: the parameters are taken as they come
constexpr int kPixelStream = -2;  // memory write: data bytes are pixels

struct CommandInfo {
  std::uint8_t code;
  int params;
  const char* name;  // the datasheet's mnemonic
};
// The controller's commands that the driver may send, with their parameter counts.
constexpr CommandInfo kCommands[] = {
    {Panel::kNop, 0, "NOP"},
    {Panel::kSoftwareReset, 0, "SWRESET"},
    {Panel::kSleepIn, 0, "SLPIN"},
    {Panel::kSleepOut, 0, "SLPOUT"},
    {0x13, 0, "NORON"},  // normal display mode on
    {Panel::kInversionOff, 0, "INVOFF"},
    {Panel::kInversionOn, 0, "INVON"},
    {0x26, 1, "GAMSET"},  // gamma set
    {Panel::kDisplayOff, 0, "DISPOFF"},
    {Panel::kDisplayOn, 0, "DISPON"},
    {Panel::kColumnAddressSet, 4, "CASET"},
    {Panel::kPageAddressSet, 4, "PASET"},
    {Panel::kMemoryWrite, kPixelStream, "RAMWR"},
    {Panel::kMemoryAccessControl, 1, "MADCTL"},
    {Panel::kPixelFormatSet, 1, "PIXSET"},
    {Panel::kMemoryWriteContinue, kPixelStream, "RAMWRC"},
    {0xB1, 2, "FRMCTR1"},          // frame rate control
    {0xB6, kAnyCount, "DISCTRL"},  // display function control (3 or 4 bytes)
    {0xC0, 1, "PWCTRL1"},          // power control 1
    {0xC1, 1, "PWCTRL2"},          // power control 2
    {0xC5, 2, "VMCTRL1"},          // VCOM control 1
    {0xC7, 1, "VMCTRL2"},          // VCOM control 2
    {0xCB, 5, "PWCTRLA"},          // power control A
    {0xCF, 3, "PWCTRLB"},          // power control B
    {0xE0, 15, "PGAMCTRL"},        // positive gamma correction
    {0xE1, 15, "NGAMCTRL"},        // negative gamma correction
    {0xE8, 3, "DTCTRLA"},          // driver timing control A
    {0xEA, 2, "DTCTRLB"},          // driver timing control B
    {0xED, 4, "PWONSEQ"},          // power-on sequence control
    {0xEF, kAnyCount, "0xEF"},     // vendor command outside the documented set
    {0xF2, 1, "EN3G"},             // 3-gamma function enable
    {0xF7, 1, "PUMPRC"},           // pump ratio control
};

// Each command code's entry in kCommands, one past it (0: not in the set):
// every data byte asks for its command's, a pixel stream's among them.
constexpr auto kCommandByCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t i = 0; i < std::size(kCommands); ++i) t[kCommands[i].code] = static_cast<std::uint8_t>(i + 1);
  return t;
}();
static_assert(std::size(kCommands) < 256, "an entry's index and one fit a byte");

constexpr const CommandInfo* find_command(int code) {
  if (code < 0 || code > 0xFF) return nullptr;
  const std::uint8_t entry = kCommandByCode[static_cast<std::size_t>(code)];
  return entry ? &kCommands[entry - 1] : nullptr;
}

constexpr std::uint8_t kPixelFormat18 = 0x66;  // reset value: 18 bits a pixel, 3 bytes
constexpr std::uint8_t kDbiMask = 0x07;        // serial interface format
constexpr std::uint8_t kDbi16 = 0x05, kDbi18 = 0x06;
constexpr std::uint16_t kWhite = 0xFFFF;

std::uint16_t swap_red_blue(std::uint16_t c) {
  return static_cast<std::uint16_t>(((c & 0x1F) << 11) | (c & 0x07E0) | (c >> 11));
}

}  // namespace

const char* Panel::command_name(std::uint8_t code) {
  const CommandInfo* info = find_command(code);
  return info ? info->name : nullptr;
}

Panel::Panel(Diagnostics& diag) : diag_(diag), memory_(kWidth * kHeight, 0) { reset(); }

// Hardware or software reset: the registers' reset values; memory is kept.
void Panel::reset() {
  column_start_ = 0, column_end_ = kWidth - 1;
  page_start_ = 0, page_end_ = kHeight - 1;
  madctl_ = 0, pixel_format_ = kPixelFormat18;
  sleeping_ = true, display_on_ = false, inverted_ = false;
  command_ = -1;
  params_.clear();
  column_ = page_ = 0;
  pixel_fill_ = 0;
}

void Panel::pin_changed(Pin pin, bool level, Cycles) {
  if (pin == wiring::kTftDc) {
    dc_ = level;
  } else if (pin == wiring::kTftReset) {
    if (!level && !in_reset_) reset();
    in_reset_ = !level;
  }
}

void Panel::select_changed(bool selected, Cycles at) {
  last_select_edge_ = at;
  any_select_edge_ = true;
  // Deselecting resets the serial interface; a parameter sequence goes on.
  (void)selected;
}

void Panel::FrameCheck::frame_done(const SpiFrame& frame) {
  if (panel_.any_select_edge_ && panel_.last_select_edge_ > frame.start && panel_.last_select_edge_ < frame.end) {
    panel_.diag_.report("panel.cs_mid_frame", "chip select changed while frame 0x%X was shifting", frame.value);
  }
}

std::uint32_t Panel::transfer(std::uint32_t frame, int bits, Cycles) {
  if (in_reset_) {
    diag_.report("panel.frame_in_reset", "frame 0x%X while reset is held", frame);
    return 0;
  }
  const CommandInfo* open = find_command(command_);
  const bool pixels = open && open->params == kPixelStream;
  if (dc_ && pixels && bits == 8 && (pixel_format_ & kDbiMask) != kDbi18) {
    diag_.report("panel.pixel_frame_8bit", "8-bit frame 0x%02X in a memory write", frame);
  }
  if (bits == 32) diag_.report("panel.frame_32bit", "32-bit frame 0x%08X", frame);
  for (int shift = bits - 8; shift >= 0; shift -= 8) {
    take_byte(static_cast<std::uint8_t>(frame >> shift), dc_);
  }
  return 0;  // the controller's output is not wired (write-only link)
}

void Panel::take_byte(std::uint8_t byte, bool data) {
  if (data) {
    take_parameter(byte);
  } else {
    take_command(byte);
  }
}

void Panel::take_command(std::uint8_t command) {
  ++counts_[command];
  recorded_ = history_.size() < kHistoryLimit;
  if (recorded_) history_.push_back(Record{command, {}});
  command_ = command;
  params_.clear();
  pixel_fill_ = 0;
  const CommandInfo* info = find_command(command);
  if (!info) diag_.report("panel.unknown_command", "command 0x%02X is not in the controller's set", command);
  switch (command) {
    case kSoftwareReset: reset(); break;
    case kSleepIn: sleeping_ = true; break;
    case kSleepOut: sleeping_ = false; break;
    case kInversionOff: inverted_ = false; break;
    case kInversionOn: inverted_ = true; break;
    case kDisplayOff: display_on_ = false; break;
    case kDisplayOn: display_on_ = true; break;
    case kMemoryWrite:
      column_ = column_start_;
      page_ = page_start_;
      break;
    default: break;
  }
}

void Panel::take_parameter(std::uint8_t byte) {
  const CommandInfo* info = find_command(command_);
  if (command_ < 0 || (info && info->params >= 0 && static_cast<int>(params_.size()) >= info->params)) {
    diag_.report("panel.data_without_command", "data byte 0x%02X with no command to take it", byte);
    return;
  }
  if (info && info->params == kPixelStream) {
    take_pixel_byte(byte);
    return;
  }
  params_.push_back(byte);
  if (recorded_) history_.back().params.push_back(byte);
  if (info && static_cast<int>(params_.size()) == info->params) apply_parameters();
}

std::uint16_t Panel::word_param(int i) const {
  return static_cast<std::uint16_t>(params_[static_cast<size_t>(i)] << 8 | params_[static_cast<size_t>(i) + 1]);
}

void Panel::apply_parameters() {
  switch (command_) {
    case kColumnAddressSet:
      column_start_ = word_param(0);
      column_end_ = word_param(2);
      break;
    case kPageAddressSet:
      page_start_ = word_param(0);
      page_end_ = word_param(2);
      break;
    case kMemoryAccessControl: madctl_ = params_[0]; break;
    case kPixelFormatSet:
      pixel_format_ = params_[0];
      if ((pixel_format_ & kDbiMask) != kDbi16 && (pixel_format_ & kDbiMask) != kDbi18) {
        diag_.report("panel.pixel_format", "pixel format 0x%02X not modelled; 16 bits a pixel assumed",
                     pixel_format_);
      }
      break;
    default: break;
  }
}

// 16 bits a pixel: two bytes, RGB 5-6-5 high byte first. 18 bits: three bytes,
// one a colour, its six high bits used.
void Panel::take_pixel_byte(std::uint8_t byte) {
  pixel_bytes_[static_cast<size_t>(pixel_fill_++)] = byte;
  const bool wide = bytes_per_pixel() == 3;
  if (pixel_fill_ < bytes_per_pixel()) return;
  pixel_fill_ = 0;
  if (wide) {
    store_pixel(static_cast<std::uint16_t>((pixel_bytes_[0] >> 3) << 11 | (pixel_bytes_[1] >> 2) << 5 |
                                           (pixel_bytes_[2] >> 3)));
  } else {
    store_pixel(static_cast<std::uint16_t>(pixel_bytes_[0] << 8 | pixel_bytes_[1]));
  }
}

// Writes at the pointer, then steps it along the window: right, then down to
// the next row, and back to the window's start after its last pixel.
void Panel::store_pixel(std::uint16_t color) {
  const bool exchange = madctl_ & kMadctlRowColumnExchange;
  const int a = exchange ? page_ : column_;  // frame-memory column
  const int b = exchange ? column_ : page_;  // frame-memory row
  if (a < kWidth && b < kHeight) {
    const int memory_column = (madctl_ & kMadctlColumnOrder) ? kWidth - 1 - a : a;
    const int memory_row = (madctl_ & kMadctlRowOrder) ? kHeight - 1 - b : b;
    const int x = kWidth - 1 - memory_column;  // the glass is column-mirrored
    std::uint16_t& cell = memory_[index(x, memory_row)];
    const std::uint16_t stored = (madctl_ & kMadctlBgr) ? color : swap_red_blue(color);
    if (pixel_listener_ && cell != stored) pixel_listener_->pixel_changed(x, memory_row);
    cell = stored;
    ++pixels_written_;
  }
  if (column_ < column_end_) {
    ++column_;
    return;
  }
  column_ = column_start_;
  if (page_ < page_end_) {
    ++page_;
  } else {
    page_ = page_start_;
  }
}

int Panel::bytes_per_pixel() const { return (pixel_format_ & kDbiMask) == kDbi18 ? 3 : 2; }

std::uint16_t Panel::shown(int x, int y) const {
  if (!showing()) return kWhite;
  const std::uint16_t c = pixel(x, y);
  return inverted_ ? static_cast<std::uint16_t>(~c) : c;
}

void Panel::carry(State& state) {
  state.fields(dc_, in_reset_, last_select_edge_, any_select_edge_, column_start_, column_end_, page_start_, page_end_,
               madctl_, pixel_format_, sleeping_, display_on_, inverted_, command_, recorded_, params_, column_, page_,
               pixel_bytes_, pixel_fill_, memory_, counts_, pixels_written_);
}

}  // namespace sim
