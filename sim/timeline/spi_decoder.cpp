/*
 * Turns the SPI frames of the panel, the DAC and the expander into named slices with JSON
 * arguments. The caller reports select, frames and deselect in bus order and calls finish at the
 * end for whatever is still open. The DAC and expander give one slice per select pulse, whereas a
 * panel command may run over several pulses and is handed out only once the next command or finish
 * closes it. Decoders keep state between calls, so each device needs its own.
 */
#include "sim/timeline/spi_decoder.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "sim/devices/dac.h"
#include "sim/devices/expander.h"

namespace sim::timeline {
namespace {

using nlohmann::json;

constexpr std::size_t kShownParts = 4;   // a slice's name lists this many, then how many more
constexpr std::size_t kKeptParams = 16;  // the longest parameter list (a gamma table) is 15

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A frame's bytes, the first out first, with their place in the frame.
template <typename Take>
void each_byte(std::uint32_t word, int bits, Take take) {
  // A 16-bit frame 0x1234 gives 0x12 with shift 8, then 0x34 with shift 0. A frame under 8 bits
  // gives nothing.
  for (int shift = bits - 8; shift >= 0; shift -= 8) take(static_cast<std::uint8_t>(word >> shift), shift);
}

// Six parts come out as the first four followed by " +2 more".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t k = 0; k < parts.size() && k < kShownParts; ++k) text += (k ? ", " : "") + parts[k];
  if (parts.size() > kShownParts) text += " +" + std::to_string(parts.size() - kShownParts) + " more";
  return text.empty() ? "(no frames)" : text;
}

class PanelDecoder : public TransactionDecoder {
 public:
  explicit PanelDecoder(const Panel& panel) : panel_(panel) {}

  // Commands take their start from the pulse, not from their own frame, so two commands in one
  // pulse share a start.
  void selected(Cycles at) override { pulse_start_ = at; }

  void frame(const SpiFrame& frame, bool data) override {
    each_byte(frame.value, frame.bits, [&](std::uint8_t byte, int) { take(byte, data); });
  }

  std::vector<Decoded> deselected(Cycles at) override {
    // The command stays open, since its data may follow in a later pulse; each deselect only moves
    // its end. What is returned are commands that a later command byte has closed.
    if (open_) command_.end = at;
    // Moving hands over the finished slices and leaves the vector empty for the next ones.
    return std::move(done_);
  }

  std::vector<Decoded> finish(Cycles at) override {
    // An end not beyond the start means no later deselect was seen, so the command runs up to the
    // finish time.
    if (open_) close_command(command_.end > command_.start ? command_.end : at);
    return std::move(done_);
  }

 private:
  struct Command {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> params;
    std::uint64_t data_bytes = 0, stray = 0;
    Cycles start = 0, end = 0;
  };

  static bool is_memory_write(std::uint8_t code) {
    return code == Panel::kMemoryWrite || code == Panel::kMemoryWriteContinue;
  }

  // A command byte ends the command before it; data bytes with no command
  // before them are counted on their own.
  void take(std::uint8_t byte, bool data) {
    if (!data) {
      if (open_) close_command(command_.end);
      // The end begins equal to the start, which finish takes as a command not yet deselected.
      command_ = Command{byte, {}, 0, 0, pulse_start_, pulse_start_};
      open_ = true;
      return;
    }
    // The first data byte without a command opens a slice that gathers all such bytes until a
    // command byte arrives.
    if (!open_) {
      command_ = Command{0, {}, 0, 0, pulse_start_, pulse_start_};
      command_.stray = 1;
      open_ = true;
      stray_only_ = true;
      return;
    }
    if (stray_only_) return static_cast<void>(++command_.stray);
    ++command_.data_bytes;
    // Pixel data is counted but not kept, so a full-screen write costs no memory. Other commands
    // keep their first 16 bytes, while data_bytes goes on counting.
    if (!is_memory_write(command_.code) && command_.params.size() < kKeptParams) command_.params.push_back(byte);
  }

  void close_command(Cycles end) {
    // At two bytes per pixel, 153600 data bytes make 76800 pixels; an incomplete last pixel is
    // dropped. The pixel size is the panel's at the moment the command closes.
    std::uint64_t pixels = is_memory_write(command_.code)
                               ? command_.data_bytes / static_cast<std::uint64_t>(panel_.bytes_per_pixel())
                               : 0;
    // summary reads the open command and stray_only_, so it has to run before the flags are
    // cleared below.
    Decoded d{summary(pixels), {}, command_.start, end};
    if (stray_only_) {
      d.args = json{{"data_without_command", command_.stray}}.dump();
    } else {
      const char* name = Panel::command_name(command_.code);
      json args = {{"command", name ? name : hex_byte(command_.code)}, {"code", command_.code}};
      if (is_memory_write(command_.code)) args["pixels"] = pixels;
      else args["params"] = command_.params;
      d.args = args.dump();
    }
    done_.push_back(std::move(d));
    open_ = stray_only_ = false;
  }

  // "CASET 0..239", "RAMWR 76800 px", "MADCTL 0x48".
  std::string summary(std::uint64_t pixels) const {
    if (stray_only_) return std::to_string(command_.stray) + " data bytes without a command";
    const Command& c = command_;
    const char* name = Panel::command_name(c.code);
    std::string text = name ? name : hex_byte(c.code);
    if (is_memory_write(c.code)) return text + " " + std::to_string(pixels) + " px";
    bool window = c.code == Panel::kColumnAddressSet || c.code == Panel::kPageAddressSet;
    // Start and end are two bytes each, high byte first: 00 00 00 EF reads as 0..239. With any
    // other number of parameters they are listed as hex bytes.
    if (window && c.params.size() == 4)
      return text + " " + std::to_string(c.params[0] << 8 | c.params[1]) + ".." +
             std::to_string(c.params[2] << 8 | c.params[3]);
    for (std::uint8_t p : c.params) text += " " + hex_byte(p);
    return text;
  }

  // Held by reference, so the panel must outlive the decoder.
  const Panel& panel_;
  Command command_;
  bool open_ = false, stray_only_ = false;
  Cycles pulse_start_ = 0;
  std::vector<Decoded> done_;
};

// A device whose every select pulse is one transaction.
class PulseDecoder : public TransactionDecoder {
 public:
  void selected(Cycles at) override {
    start_ = at;
    open_ = true;
  }
  std::vector<Decoded> deselected(Cycles at) override {
    // Covers a deselect without a select, and a finish after the last pulse has already ended.
    if (!open_) return {};
    open_ = false;
    Decoded d = decode();
    // decode leaves the times at 0; they are filled in here.
    d.start = start_, d.end = at;
    return {std::move(d)};
  }
  std::vector<Decoded> finish(Cycles at) override { return deselected(at); }

 protected:
  virtual Decoded decode() = 0;  // the pulse's frames, and ready for the next

 private:
  Cycles start_ = 0;
  bool open_ = false;
};

class DacDecoder : public PulseDecoder {
 public:
  void frame(const SpiFrame& frame, bool) override {
    // Only the low 16 bits are decoded. A frame of another length is still shown, with its length
    // added to the name.
    DacSample s = Dac::decode(static_cast<std::uint16_t>(frame.value), frame.end);
    std::string name = std::string(s.channel_b ? "B " : "A ") + std::to_string(s.level);
    if (!s.active) name += " (shut down)";
    if (frame.bits != 16) name += " (" + std::to_string(frame.bits) + "-bit frame)";
    shown_.push_back(name);
    words_.push_back({{"channel", s.channel_b ? "B" : "A"},
                      {"level", s.level},
                      {"gain", s.gain_x1 ? "x1" : "x2"},
                      {"active", s.active},
                      {"bits", frame.bits}});
  }

 private:
  Decoded decode() override {
    // A single word gives its fields directly as the arguments; none or several go into a "words"
    // array.
    Decoded d{joined(shown_), (words_.size() == 1 ? words_[0] : json{{"words", words_}}).dump(), 0, 0};
    // Cleared only after the slice is built, so the next pulse starts empty.
    shown_.clear();
    words_ = json::array();
    return d;
  }

  std::vector<std::string> shown_;
  json words_ = json::array();
};

class ExpanderDecoder : public PulseDecoder {
 public:
  void frame(const SpiFrame& frame, bool) override {
    each_byte(frame.value, frame.bits, [&](std::uint8_t byte, int shift) {
      sent_.push_back(byte);
      // The same shift picks the answer bits that crossed the bus with this byte, so both lists
      // have equal length and index k means the same byte in each.
      answers_.push_back(static_cast<std::uint8_t>(frame.answer >> shift));
    });
  }

 private:
  // "write IODIRA 0xF0", "read GPIOA 0x7F".
  Decoded decode() override {
    Decoded d{"(no frames)", "{}", 0, 0};
    // The mask ignores the lowest bit, which tells a read from a write; any other opcode is shown
    // by itself, without its data.
    if (!sent_.empty() && (sent_[0] & 0xFE) != Expander::kOpcodeWrite) {
      d = {"opcode " + hex_byte(sent_[0]), json{{"opcode", sent_[0]}}.dump(), 0, 0};
    } else if (!sent_.empty()) {
      bool read = sent_[0] == Expander::kOpcodeRead;
      // On a read the values are what the device answered, but the opcode and register still come
      // from the sent bytes.
      const std::vector<std::uint8_t>& values = read ? answers_ : sent_;
      d.name = read ? "read" : "write";
      json args = {{"op", d.name}};
      if (sent_.size() > 1) {
        const char* reg = Expander::register_name(sent_[1]);
        std::string reg_name = reg ? reg : hex_byte(sent_[1]);
        d.name += " " + reg_name;
        args["register"] = reg_name;
        json taken = json::array();
        // The first two bytes are opcode and register, so values start at index 2. Further bytes
        // in the pulse are all listed after the one register name.
        for (std::size_t k = 2; k < values.size(); ++k) {
          d.name += " " + hex_byte(values[k]);
          taken.push_back(values[k]);
        }
        args["values"] = taken;
      }
      d.args = args.dump();
    }
    // Reached for unknown opcodes too, so no bytes spill into the next pulse.
    sent_.clear();
    answers_.clear();
    return d;
  }

  std::vector<std::uint8_t> sent_, answers_;
};

}  // namespace

std::unique_ptr<TransactionDecoder> panel_decoder(const Panel& panel) { return std::make_unique<PanelDecoder>(panel); }
std::unique_ptr<TransactionDecoder> dac_decoder() { return std::make_unique<DacDecoder>(); }
std::unique_ptr<TransactionDecoder> expander_decoder() { return std::make_unique<ExpanderDecoder>(); }

}  // namespace sim::timeline
