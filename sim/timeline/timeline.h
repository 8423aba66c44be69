// The run's timeline (--timeline=FILE.json): what the whole board did, in
// simulated time, as tracks of a Chrome trace (sim/timeline/trace_writer.h).
//   - each interrupt vector: its routine from entry to return;
//   - the scheduler: each thread's turn, named by the thread;
//   - SPI1 and SPI2: each transaction on its device's track (the select line
//     that framed it), decoded (sim/timeline/spi_decoder.h); the tone's DAC
//     words are counted per second unless each is asked for;
//   - UART2: each byte sent and received, and each line's text as a slice;
//   - the keypad: each press, from down to up; the traced pins as counters;
//   - the run: power-on and resets, scenario steps, --send and --keys items,
//     the start and the end.
// It only listens: a probe of the models and of the CPU side (CpuProbe, fed
// by the host build's dispatch and turn hints or by the image's core), so the
// run is the same with it or without.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"
#include "sim/probes/cpu_probe.h"
#include "sim/timeline/trace_writer.h"

namespace sim::timeline {

class SpiTrack;

class Timeline : public CpuProbe, public LineTap, public PinListener {
 public:
  // The function's name for code at an address of the CPU side ("" when none).
  using Namer = std::function<std::string(std::uint64_t code)>;
  struct Settings {
    std::string path;
    std::uint64_t limit = 0;
    bool each_dac_word = false;
  };

  Timeline(Board& board, Settings settings, Namer namer);
  ~Timeline() override;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Another CPU side's names (the chip image's symbols for its addresses).
  void set_namer(Namer namer) {
    namer_ = std::move(namer), named_.assign(kFirstSlots, Named{}), named_count_ = 0;
  }

  // Creates the file and starts listening; false with a message.
  bool open(std::string* error);
  // Goes on with a file a timeline closed at a board reset, which was
  // `origin` cycles into it: this board's times count from the reset.
  bool open_to_continue(const TraceWriter::Handover& from, Cycles origin, std::string* error);
  // Ends what is still open at `now`, notes `why` on the run's track, and
  // writes the file's end. The writer's handover is then what a reset passes on.
  void close(Cycles now, std::string_view why);
  TraceWriter::Handover handover() const { return writer_.handover(); }
  const std::string& error() const { return writer_.error(); }
  bool is_open() const { return writer_.is_open(); }

  // An event of the run itself, on its track.
  void note(std::string_view what, Cycles at, std::string_view detail = {});

  // CpuProbe
  void interrupt_entered(int vector, std::uint64_t routine, Cycles at) override;
  void interrupt_returned(Cycles at) override;
  void turn_started(std::uint64_t thread, Cycles at) override;
  void turn_ended(Cycles at) override;
  // LineTap
  void byte_sent(std::uint8_t byte, Cycles at) override;
  void byte_received(std::uint8_t byte, Cycles at) override;
  // PinListener: the traced pins
  void pin_changed(Pin pin, bool level, Cycles at) override;

  // Tracks (the trace's thread ids), in the order a viewer lists them.
  enum Track : int {
    kRun = 1,
    kScheduler,
    kVectorBase = 10,  // + vector
    kPanel = 100,
    kExpander,
    kDac,
    kUartSent,
    kUartReceived,
    kKeypad,
  };

 private:
  // A line of console text being gathered, terminal codes left out.
  struct Line {
    std::string text;
    Cycles start = 0;
    bool open = false;
    int escape = 0;  // inside a terminal code: 1 after ESC, 2 in its parameters
  };
  struct Open {
    int vector;
    std::uint64_t code;
    Cycles at;
  };
  struct Press {
    KeyChord chord;
    Cycles at;
  };

  void attach();
  void detach();
  void name_tracks();
  Cycles t(Cycles at) const { return origin_ + at; }
  TraceWriter::Name name_of(std::uint64_t code) {
    const Named& first = named_[hash(code) & (named_.size() - 1)];
    return first.code == code && first.name.number ? first.name : find_name(code);
  }
  void take_line_byte(Line& line, int track, std::uint8_t byte, Cycles at);
  void end_line(Line& line, int track, Cycles at);
  void key_changed(const KeyChord& chord, bool down, Cycles at);
  void count_dac_word(Cycles at);
  void flush_dac_count();

  Board& board_;
  Settings settings_;
  Namer namer_;
  TraceWriter writer_;
  Cycles origin_ = 0;
  bool attached_ = false;
  // The names of code addresses, quoted, each made once. A turn or a
  // routine looks its name up: an open-addressed table of every address
  // named so far, at most half full, so a look-up is a probe or two.
  struct Named {
    std::uint64_t code = 0;
    TraceWriter::Name name;  // the writer's; number 0 while the slot is free
  };
  static constexpr std::size_t kFirstSlots = 64;
  std::vector<Named> named_ = std::vector<Named>(kFirstSlots);
  std::size_t named_count_ = 0;
  // Fibonacci hashing: code addresses, alike in their low bits, spread over
  // the table by their high product bits.
  static std::size_t hash(std::uint64_t code) {
    return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ull) >> 40);
  }
  std::size_t slot_of(std::uint64_t code) const;
  TraceWriter::Name find_name(std::uint64_t code);
  std::vector<TraceWriter::Name> pin_names_;  // the traced pins' counters, by their place in kDefaultTrace
  TraceWriter::Name dac_words_name_;
  std::vector<bool> vector_named_ = std::vector<bool>(256, false);
  std::vector<Open> interrupts_;  // entered, not yet returned (nested ones on top)
  std::vector<Open> turns_;
  Line sent_, received_;
  std::vector<Press> presses_;
  std::vector<std::unique_ptr<SpiTrack>> spi_;
  std::uint64_t dac_second_ = 0, dac_words_ = 0;  // the second being counted and its words so far
  friend class SpiTrack;
};

}  // namespace sim::timeline
