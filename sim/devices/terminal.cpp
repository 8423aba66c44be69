#include "sim/devices/terminal.h"

namespace sim {

Terminal::Terminal(Clock& clock, Uart& uart)
    : clock_(clock), uart_(uart), frame_(clock, "terminal.frame", on_frame_done, this),
      wake_(clock, "terminal.wake", on_wake, this) {
  uart_.attach_peer(this);
}

Terminal::~Terminal() { uart_.attach_peer(nullptr); }

void Terminal::queue_input(std::string_view bytes) { queue_input_at(clock_.now(), bytes); }

void Terminal::queue_input_at(Cycles when, std::string_view bytes) {
  for (char c : bytes) input_.push_back(Typed{static_cast<std::uint8_t>(c), when});
  try_send();
}

void Terminal::set_input_stream(InputStream stream) {
  stream_ = std::move(stream);
  try_send();
}

// Puts the next waiting byte on the line if its time has come and the receiver
// can take it; otherwise waits for its time or for the receiver. While the
// stream lasts, its bytes come first.
void Terminal::try_send() {
  if (on_line_) return;
  if (stream_) {
    if (!uart_.can_receive()) return;  // receiver_ready() calls again
    if (stream_has_byte()) return start_frame(true);
  }
  if (input_.empty()) return;
  Cycles due = input_.front().not_before;
  if (due > clock_.now()) {
    if (!wake_.pending() || wake_.when() != due) wake_.schedule_at(due);
    return;
  }
  if (!uart_.can_receive()) return;  // receiver_ready() calls again
  start_frame(false);
}

bool Terminal::stream_has_byte() {
  if (streamed_at_ < streamed_.size()) return true;
  streamed_ = stream_();
  streamed_at_ = 0;
  if (streamed_.empty()) stream_ = nullptr;
  return !streamed_.empty();
}

void Terminal::start_frame(bool streamed) {
  on_line_ = true;
  head_streamed_ = streamed;
  uart_.receive_begin();
  frame_.schedule_in(uart_.frame_cycles());
}

void Terminal::frame_done() {
  // The receiver may have gone off during the character: it is held back, not lost.
  if (!uart_.can_receive()) {
    on_line_ = false;
    uart_.receive_abandoned();
    return;
  }
  std::uint8_t byte;
  if (head_streamed_) {
    byte = static_cast<std::uint8_t>(streamed_[streamed_at_++]);
  } else {
    byte = input_.front().byte;
    input_.pop_front();
  }
  on_line_ = false;
  uart_.receive(byte);
  try_send();
}

void Terminal::receiver_ready(Cycles) { try_send(); }

void Terminal::line_byte(std::uint8_t byte, Cycles at) {
  transcript_.push_back(static_cast<char>(byte));
  if (sink_) sink_(byte, at);
}

}  // namespace sim
