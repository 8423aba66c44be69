/*
 * Feeds the UART typed input from a pulled stream and a timed queue, and passes on what the
 * firmware sends. New input or a due wake-up calls uart_.offer(); has_byte picks the source and
 * notes it in head_streamed_, which take_byte follows. So take_byte needs a preceding has_byte
 * that returned true.
 */
#include "sim/devices/terminal.h"

#include "sim/engine/state.h"

namespace sim {

Terminal::Terminal(Clock& clock, Uart& uart)
    : clock_(clock), uart_(uart), wake_(clock, "terminal.wake", on_wake, this) {
  uart_.attach_peer(this);
}

Terminal::~Terminal() { uart_.attach_peer(nullptr); }

void Terminal::queue_input(std::string_view bytes) { queue_input_at(clock_.now(), bytes); }

void Terminal::queue_input_at(Cycles when, std::string_view bytes) {
  // Only the front byte's time is checked, so one due at 500 also holds back a byte queued behind
  // it for 100.
  for (char c : bytes) input_.push_back(Typed{static_cast<std::uint8_t>(c), when});
  uart_.offer();
}

void Terminal::set_input_stream(InputStream stream) {
  stream_ = std::move(stream);
  uart_.offer();
}

// The UART asks only when its receiver can take a byte. While the stream
// lasts, its bytes come first; a queued byte waits for its time.
bool Terminal::has_byte(Cycles now) {
  offered_at_ = now;
  if (stream_ && !stream_paused_ && stream_has_byte()) return head_streamed_ = true;
  head_streamed_ = false;
  if (input_.empty()) return false;
  Cycles due = input_.front().not_before;
  if (due > now) {
    // An event already set for this time is left alone, since has_byte may be asked repeatedly.
    if (!wake_.pending() || wake_.when() != due) wake_.schedule_at(due);
    return false;
  }
  return true;
}

bool Terminal::stream_has_byte() {
  if (streamed_at_ < streamed_.size()) return true;
  streamed_ = stream_();
  streamed_at_ = 0;
  // An empty chunk ends the stream for good; the queue takes over.
  if (streamed_.empty()) stream_ = nullptr;
  return !streamed_.empty();
}

std::uint8_t Terminal::take_byte() {
  std::uint8_t byte;
  if (head_streamed_) {
    byte = static_cast<std::uint8_t>(streamed_[streamed_at_++]);
  } else {
    byte = input_.front().byte;
    input_.pop_front();
  }
  if (taken_) taken_();
  // The log gets the time of the last has_byte call, the tap the time of taking.
  if (logged_) logged_(byte, offered_at_);
  if (tap_) tap_->byte_received(byte, clock_.now());
  return byte;
}

void Terminal::line_byte(std::uint8_t byte, Cycles at) {
  transcript_.push_back(static_cast<char>(byte));
  ++shown_;
  if (tap_) tap_->byte_sent(byte, at);
  if (sink_) sink_(byte, at);
}

// The rest of the chunk pulled last is carried as the chunk.
void Terminal::drop_pending_input() {
  input_.clear();
  streamed_.clear();
  streamed_at_ = 0;
  head_streamed_ = false;
  wake_.cancel();
}

void Terminal::carry(State& state) {
  if (!state.loading()) {
    // The read index is not carried, so taken bytes are cut first: "abcd" at index 1 is saved as
    // "bcd" at 0.
    streamed_.erase(0, streamed_at_);
    streamed_at_ = 0;
  }
  state.fields(input_, streamed_, head_streamed_, offered_at_, shown_, wake_);
  streamed_at_ = 0;
}

}  // namespace sim
