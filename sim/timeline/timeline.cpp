/*
 * Turns what the board's probes report into trace events on fixed tracks. Opening the writer leads
 * to attach(), which registers the callbacks; from then on the interrupt, turn, UART, key and pin
 * handlers and the SPI tracks write through the one shared writer. Things with a length are kept
 * open in member state (stacks, lines, presses, decoders) and written as slices when they end.
 * close() ends what is left, then detaches before it closes the writer, so no callback meets a
 * closed one.
 */
#include "sim/timeline/timeline.h"

#include <cstdio>

#include "sim/probes/pin_recorder.h"
#include "sim/timeline/spi_decoder.h"

namespace sim::timeline {
namespace {

constexpr Cycles kSecond = kSysclkHz;
constexpr char kEscape = 0x1B;
constexpr std::size_t kLongestLine = 200;  // a line slice's name keeps this much of its text

// The name a function goes by in the timeline: the source's name without
// its parameters or the compiler's clone suffixes, the same on both targets
// ("protothread_key(pt*) [clone .cold]" is protothread_key).
std::string plain_name(std::string name) {
  // A name that begins with a parenthesis, such as "(anonymous namespace)::tick()", is kept whole,
  // since cutting at position 0 would leave nothing.
  std::size_t cut = name.find_first_of("( ");
  if (cut != std::string::npos && cut > 0) name.resize(cut);
  return name;
}

// How a byte is shown as an instant: itself when printable, else its code.
std::string shown_byte(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

bool is_dac_select(Pin pin) { return pin == wiring::kDacCs; }

}  // namespace

// One device's track on an SPI channel: its frames while its select is low,
// decoded into slices as its transactions end. The DAC's words are counted
// per second instead, unless each is asked for.
class SpiTrack : public SpiMonitor {
 public:
  SpiTrack(Timeline& timeline, Spi& channel, Pin select, int track, std::unique_ptr<TransactionDecoder> decoder,
           bool counted)
      : timeline_(timeline), channel_(channel), select_(select), track_(track), decoder_(std::move(decoder)),
        counted_(counted) {
    // The monitor sees the edges of this select alone. If the select is already low at this point,
    // its falling edge has passed, so one is made up here; otherwise the frames of the current
    // pulse would be dropped.
    channel_.add_monitor(this, {select_});
    const PinReader* pins = channel_.pins();
    if (pins && !pins->level(select_)) pin_changed(select_, false, timeline_.board_.clock.now());
  }
  ~SpiTrack() override { channel_.remove_monitor(this); }

  void frame_done(const SpiFrame& frame) override {
    // The expander and the DAC share a channel, so each track drops the frames that come while its
    // own select is high.
    if (!selected_) return;
    ++frames_;
    if (!counted_) decoder_->frame(frame, channel_.pins()->level(wiring::kTftDc));
  }

  void pin_changed(Pin, bool level, Cycles at) override {
    // selected_ is the inverse of the line's level, so an edge to the level already known does
    // nothing and a decoder gets its select calls strictly in turn.
    if (level == !selected_) return;
    selected_ = !level;
    if (selected_) {
      frames_ = 0;
      if (!counted_) decoder_->selected(at);
    } else if (counted_) {
      // A pulse counts as one word however many frames it held, and as none if it was empty.
      if (frames_) timeline_.count_dac_word(at);
    } else {
      draw(decoder_->deselected(at));
    }
  }

  void close(Cycles at) {
    if (!counted_) draw(decoder_->finish(at));
    // With the select taken as high, a later rising edge is ignored and can't draw the finished
    // transaction again.
    selected_ = false;
  }

 private:
  void draw(const std::vector<Decoded>& done) {
    for (const Decoded& d : done)
      timeline_.writer_.slice(track_, TraceWriter::quoted(d.name), timeline_.t(d.start), timeline_.t(d.end), d.args);
  }

  Timeline& timeline_;
  Spi& channel_;
  Pin select_;
  int track_;
  std::unique_ptr<TransactionDecoder> decoder_;
  bool counted_;
  bool selected_ = false;
  int frames_ = 0;
};

Timeline::Timeline(Board& board, Settings settings, Namer namer)
    : board_(board), settings_(std::move(settings)), namer_(std::move(namer)) {}

Timeline::~Timeline() { detach(); }

bool Timeline::open(std::string* error) {
  if (!writer_.open(settings_.path, settings_.limit, error)) return false;
  name_tracks();
  attach();
  return true;
}

bool Timeline::open_to_continue(const TraceWriter::Handover& from, Cycles origin, std::string* error) {
  if (!writer_.open_to_continue(settings_.path, settings_.limit, from, error)) return false;
  // Set before attach(), which already writes the pins' first levels at times shifted by the
  // origin.
  origin_ = origin;
  attach();
  return true;
}

void Timeline::name_tracks() {
  // The writer takes names as JSON text, so the literals carry their own quotes.
  writer_.name_process("\"board\"");
  writer_.name_track(kRun, "\"run\"");
  writer_.name_track(kScheduler, "\"scheduler: thread turns\"");
  writer_.name_track(kPanel, "\"SPI1: panel (RB1)\"");
  writer_.name_track(kExpander, "\"SPI2: expander (RB9)\"");
  writer_.name_track(kDac, settings_.each_dac_word ? "\"SPI2: DAC (RB4)\"" : "\"SPI2: DAC (RB4), words counted per second\"");
  writer_.name_track(kUartSent, "\"UART2 sent\"");
  writer_.name_track(kUartReceived, "\"UART2 received\"");
  writer_.name_track(kKeypad, "\"keypad\"");
}

void Timeline::attach() {
  pin_names_.clear();
  // The counters' names must exist before any pin is listened to, because pin_changed() picks them
  // by the same index as kDefaultTrace.
  for (const TracedPin& p : kDefaultTrace) pin_names_.push_back(writer_.intern(TraceWriter::quoted(p.name)));
  dac_words_name_ = writer_.intern("\"DAC words per second\"");
  board_.set_cpu_probe(this);
  board_.terminal.set_tap(this);
  board_.keypad.set_change_tap([this](const KeyChord& chord, bool down, Cycles at) { key_changed(chord, down, at); });
  for (const TracedPin& p : kDefaultTrace) {
    if (is_dac_select(p.pin) && !settings_.each_dac_word) continue;
    board_.pins.listen(this, p.pin);
    // The present level is written at once, so that each counter has a value before its pin's
    // first edge.
    pin_changed(p.pin, board_.pins.level(p.pin), board_.clock.now());
  }
  spi_.push_back(std::make_unique<SpiTrack>(*this, board_.spi1, wiring::kTftCs, kPanel, panel_decoder(board_.panel),
                                            false));
  spi_.push_back(
      std::make_unique<SpiTrack>(*this, board_.spi2, wiring::kExpanderCs, kExpander, expander_decoder(), false));
  spi_.push_back(std::make_unique<SpiTrack>(*this, board_.spi2, wiring::kDacCs, kDac, dac_decoder(),
                                            !settings_.each_dac_word));
  attached_ = true;
}

// Runs from both close() and the destructor; attached_ makes the second call harmless. Clearing
// spi_ destroys the tracks, and each takes its monitor off its channel.
void Timeline::detach() {
  if (!attached_) return;
  attached_ = false;
  board_.set_cpu_probe(nullptr);
  board_.terminal.set_tap(nullptr);
  board_.keypad.set_change_tap(nullptr);
  board_.pins.remove_listener(this);
  spi_.clear();
}

void Timeline::close(Cycles now, std::string_view why) {
  if (!writer_.is_open()) return;
  for (auto& track : spi_) track->close(now);
  while (!interrupts_.empty()) interrupt_returned(now);
  while (!turns_.empty()) turn_ended(now);
  end_line(sent_, kUartSent, now);
  end_line(received_, kUartReceived, now);
  for (const Press& p : presses_) writer_.slice(kKeypad, TraceWriter::quoted(chord_name(p.chord)), t(p.at), t(now));
  presses_.clear();
  flush_dac_count();
  note(why, now);
  detach();
  writer_.close();
}

void Timeline::note(std::string_view what, Cycles at, std::string_view detail) {
  if (detail.empty()) return writer_.instant(kRun, TraceWriter::quoted(what), t(at));
  writer_.instant(kRun, TraceWriter::quoted(what), t(at), "{\"detail\":" + TraceWriter::quoted(detail) + "}");
}

std::size_t Timeline::slot_of(std::uint64_t code) const {
  // The mask works because the table's size is a power of two: 64, then doubled. The probe wraps
  // from slot 63 to (63 + 1) & 63 = 0, and it ends because at least half of the slots are free.
  const std::size_t mask = named_.size() - 1;
  std::size_t slot = hash(code) & mask;
  while (named_[slot].name.number && named_[slot].code != code) slot = (slot + 1) & mask;
  return slot;
}

// Past the first probe: the address further on, or its name made now.
TraceWriter::Name Timeline::find_name(std::uint64_t code) {
  const Named& known = named_[slot_of(code)];
  if (known.name.number) return known.name;
  std::string name = plain_name(namer_ ? namer_(code) : std::string());
  if (name.empty()) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(code));
    name = text;
  }
  const TraceWriter::Name interned = writer_.intern(TraceWriter::quoted(name));
  // Grows before the new name goes in: the 33rd name in 64 slots gives 66 > 64, so the table
  // becomes 128. The old entries are placed afresh, since their slots depend on the mask.
  if (2 * ++named_count_ > named_.size()) {
    std::vector<Named> all(2 * named_.size());
    all.swap(named_);
    for (const Named& n : all) {
      if (n.name.number) named_[slot_of(n.code)] = n;
    }
  }
  // The slot is looked up again, as growing may have moved it.
  named_[slot_of(code)] = {code, interned};
  return interned;
}

void Timeline::interrupt_entered(int vector, std::uint64_t routine, Cycles at) {
  // Keeps the index inside the 256 flags of vector_named_. A vector's track is named at its first
  // entry, so vectors that never fire get none.
  int v = vector & 0xFF;
  if (!vector_named_[static_cast<std::size_t>(v)]) {
    vector_named_[static_cast<std::size_t>(v)] = true;
    writer_.name_track(kVectorBase + v, TraceWriter::quoted("interrupt vector " + std::to_string(v)));
  }
  interrupts_.push_back({v, routine, at});
}

void Timeline::interrupt_returned(Cycles at) {
  // A return whose entry wasn't seen, as when listening began inside the routine, has no start and
  // is dropped.
  if (interrupts_.empty()) return;
  Open entry = interrupts_.back();
  interrupts_.pop_back();
  writer_.slice(kVectorBase + entry.vector, name_of(entry.code), t(entry.at), t(at));
}

void Timeline::turn_started(std::uint64_t thread, Cycles at) { turns_.push_back({0, thread, at}); }

void Timeline::turn_ended(Cycles at) {
  if (turns_.empty()) return;
  Open turn = turns_.back();
  turns_.pop_back();
  writer_.slice(kScheduler, name_of(turn.code), t(turn.at), t(at));
}

void Timeline::byte_sent(std::uint8_t byte, Cycles at) { take_line_byte(sent_, kUartSent, byte, at); }
void Timeline::byte_received(std::uint8_t byte, Cycles at) { take_line_byte(received_, kUartReceived, byte, at); }

// Every byte is an instant; the text between line ends, terminal codes
// (ESC [ parameters final) left out, is one slice.
void Timeline::take_line_byte(Line& line, int track, std::uint8_t byte, Cycles at) {
  writer_.instant(track, TraceWriter::quoted(shown_byte(byte)), t(at), "{\"byte\":" + std::to_string(byte) + "}");
  // A line end counts even inside a terminal code. In "\r\n" the first byte closes the line and
  // the second finds none open, so one slice results.
  if (byte == '\r' || byte == '\n') return end_line(line, track, at);
  // The line starts at its first byte, even an ESC, and the fresh Line also clears any escape
  // state left by the last one.
  if (!line.open) line = Line{{}, at, true, 0};
  if (line.escape == 1) {
    line.escape = byte == '[' ? 2 : 0;
  } else if (line.escape == 2) {
    // For ESC [ 2 J the state goes 1, 2, stays 2 at '2' (0x32), and returns to 0 at 'J' (0x4A);
    // none of the four reaches the text.
    if (byte >= 0x40 && byte <= 0x7E) line.escape = 0;
  } else if (byte == kEscape) {
    line.escape = 1;
  } else if (line.text.size() < kLongestLine) {
    line.text.push_back(static_cast<char>(byte));
  }
}

void Timeline::end_line(Line& line, int track, Cycles at) {
  if (!line.open) return;
  line.open = false;
  if (line.text.empty()) return;  // only terminal codes
  writer_.slice(track, TraceWriter::quoted(line.text), t(line.start), t(at));
}

void Timeline::key_changed(const KeyChord& chord, bool down, Cycles at) {
  if (down) return presses_.push_back({chord, at});
  // Presses may overlap and end in any order, so a release is matched by its chord, the oldest
  // press first. One without a recorded press is ignored.
  for (auto p = presses_.begin(); p != presses_.end(); ++p) {
    if (!(p->chord == chord)) continue;
    writer_.slice(kKeypad, TraceWriter::quoted(chord_name(chord)), t(p->at), t(at));
    presses_.erase(p);
    return;
  }
}

void Timeline::pin_changed(Pin pin, bool level, Cycles at) {
  for (std::size_t k = 0; k < kDefaultTrace.size(); ++k) {
    if (kDefaultTrace[k].pin == pin) return writer_.counter(pin_names_[k], t(at), level ? 1 : 0);
  }
}

// The DAC's words per second, as a counter at the start of each second.
void Timeline::count_dac_word(Cycles at) {
  std::uint64_t second = t(at) / kSecond;
  // The flush comes first because it stamps the count with the old dac_second_. Words at 0.2, 0.9
  // and 3.1 s give the value 2 at 0 s and, once flushed, 1 at 3 s, with no points between.
  if (second != dac_second_) flush_dac_count(), dac_second_ = second;
  ++dac_words_;
}

// Also called by close(), which writes the last, perhaps partial, second; no later word would push
// it out.
void Timeline::flush_dac_count() {
  if (dac_words_ == 0) return;
  writer_.counter(dac_words_name_, dac_second_ * kSecond, static_cast<std::int64_t>(dac_words_));
  dac_words_ = 0;
}

}  // namespace sim::timeline
