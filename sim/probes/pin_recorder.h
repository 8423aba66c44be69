// Pin-change recording: PinRecorder keeps the level changes of chosen pins
// with their times (for tests); VcdWriter writes them as a VCD file for the
// runner's --trace=FILE.vcd (timescale 1 ns; one cycle is 25 ns).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pins.h"

namespace sim {

struct PinChange {
  Pin pin;
  bool level;
  Cycles at;
  friend bool operator==(const PinChange& a, const PinChange& b) {
    return a.pin == b.pin && a.level == b.level && a.at == b.at;
  }
};

class PinRecorder : public PinListener {
 public:
  // Records the given pins (all pins when the list is empty).
  explicit PinRecorder(std::vector<Pin> pins = {}) : pins_(std::move(pins)) {}

  void pin_changed(Pin pin, bool level, Cycles at) override;

  const std::vector<PinChange>& changes() const { return changes_; }
  std::vector<PinChange> changes_of(Pin pin) const;
  void clear() { changes_.clear(); }

 private:
  bool wanted(Pin pin) const;
  std::vector<Pin> pins_;
  std::vector<PinChange> changes_;
};

// A traced pin and the name it carries in the VCD file.
struct TracedPin {
  Pin pin;
  const char* name;
};

// The runner's default trace: the status pin, the chip selects, D/C and reset.
extern const std::vector<TracedPin> kDefaultTrace;
// The pin of the trace that `name` names, by its port pin ("RB4") or its name
// in the file ("RB4_dac_cs"); nullptr for none.
const TracedPin* traced_pin(const std::string& name);
// The trace's port pins, for a message: "RA0, RB1, ...".
std::string traced_pin_names();

class VcdWriter : public PinListener {
 public:
  VcdWriter() = default;
  ~VcdWriter() override;
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Creates the file and writes the header and the pins' levels at `now`.
  // On failure returns false and puts a message in *error.
  bool open(const std::string& path, const std::vector<TracedPin>& pins, const PinReader& levels,
            Cycles now, std::string* error);
  // Opens a trace this writer made before a board reset, to go on at its end
  // with the pins' levels after the reset: the times given from now on count
  // from the reset, which was `origin` cycles into the trace.
  bool open_to_continue(const std::string& path, const std::vector<TracedPin>& pins, const PinReader& levels,
                        Cycles origin, Cycles now, std::string* error);
  void pin_changed(Pin pin, bool level, Cycles at) override;
  // Writes the closing time stamp and closes the file.
  void close(Cycles now);
  bool is_open() const { return file_ != nullptr; }
  // Empty while every write and the close have worked; otherwise why the
  // first failed ("cannot write PATH: CAUSE"). After a failure nothing more
  // is written.
  const std::string& error() const { return error_; }

  static constexpr std::uint64_t kNsPerCycle = 1'000'000'000 / kSysclkHz;

 private:
  int index_of(Pin pin) const;
  void stamp(Cycles at);
  [[gnu::format(printf, 2, 3)]] void put(const char* format, ...);
  void fail();
  bool start(const std::string& path, const char* mode, const std::vector<TracedPin>& pins, std::string* error);
  void dump_levels(const PinReader& levels, Cycles now, bool initial);

  std::FILE* file_ = nullptr;
  Cycles origin_ = 0;  // trace time of the clock's zero
  std::string path_, error_;
  std::vector<TracedPin> pins_;
  Cycles last_stamp_ = ~Cycles{0};
};

}  // namespace sim
