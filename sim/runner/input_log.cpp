/*
 * Keeps a run's inputs in order, either adding each as the board takes it or comparing it with the
 * next one in a log read back. Listeners on the terminal and keypad report to took(), which moves
 * the position. For a replay, feed_board queues the logged inputs on the same devices, whose
 * listeners then check them as they are taken.
 */
#include "sim/runner/input_log.h"

namespace sim::runner {

bool InputLog::took(const TimedInput& input, TimedInput* expected) {
  if (!replaying_) {
    // The position counts on even when inputs are not kept, so it can exceed size().
    if (kept_) inputs_.push_back(input);
    ++position_;
    if (listener_) listener_(input);
    return true;
  }
  const TimedInput* want = next();
  if (want && *want == input) return ++position_, true;
  // On a mismatch the position stays put. Past the log's end the expected input is made up: an end
  // event at the time of the input taken.
  if (expected) *expected = want ? *want : TimedInput{input.at, InputKind::kEndAtEvent, 0};
  return false;
}

void InputLog::replay(std::vector<TimedInput> inputs, std::size_t position) {
  inputs_ = std::move(inputs);
  position_ = position;
  replaying_ = true;
}

void log_board_inputs(Board& board, InputLog& log, Cycles origin, Divergence diverged) {
  // A stretch a debugger runs again takes inputs the log holds already.
  auto take = [&board, &log, diverged](const TimedInput& input) {
    if (board.replaying()) return;
    TimedInput expected{};
    if (!log.took(input, &expected) && diverged) diverged(input, expected);
  };
  // The devices count from the last power-on, the log from the first: with origin 1000, a byte
  // started at 250 is logged at 1250, and feed_board_from queues it at 250 again.
  board.terminal.set_taken_listener([take, origin](std::uint8_t byte, Cycles started) {
    take({origin + started, InputKind::kConsoleByte, byte});
  });
  board.keypad.set_change_listener([take, origin](Cycles at, const KeyChord& chord, bool down) {
    take({origin + at, down ? InputKind::kKeyDown : InputKind::kKeyUp, chord_value(chord)});
  });
}

void stop_logging_board_inputs(Board& board) {
  board.terminal.set_taken_listener(nullptr);
  board.keypad.set_change_listener(nullptr);
}

std::size_t feed_board(Board& board, const InputLog& log, Cycles origin) {
  return feed_board_from(board, log, origin, log.position());
}

std::size_t feed_board_from(Board& board, const InputLog& log, Cycles origin, std::size_t from) {
  board.terminal.drop_pending_input();
  board.keypad.drop_pending_changes();
  std::size_t i = from;
  for (; i < log.size(); ++i) {
    const TimedInput& input = log[i];
    Cycles at = input.at - origin;  // a log read back never goes back in time
    switch (input.kind) {
      case InputKind::kConsoleByte:
        board.terminal.queue_input_at(at, std::string(1, static_cast<char>(input.value)));
        break;
      case InputKind::kKeyDown:
      case InputKind::kKeyUp:
        board.keypad.change_at(at, chord_of_value(input.value), input.kind == InputKind::kKeyDown);
        break;
      case InputKind::kReset:
      case InputKind::kEndAtEvent:
      case InputKind::kEndAtConsoleByte:
        // Inputs after a reset belong to the next power-on, so feeding stops here.
        return i;
    }
  }
  return i;
}

}  // namespace sim::runner
