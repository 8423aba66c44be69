// The inputs of a run, each with the board time at which the board took it:
// a run is a function of its program and of these, so a log of them is what
// record and replay write and play, and what a snapshot's input position
// counts in. Board time is counted in cycles from the first power-on, across
// the menu's resets.
//
// What the board takes: a console byte when its character starts on UART2's
// line (whatever typed it: a pipe, a terminal, the pty, --send, a scenario,
// an upload); a keypad edge when it takes effect (--keys, a scenario, the
// menu, the window); a reset of the board (the menu, a debugger). The end of
// the run is logged too, so that a replay stops where the run stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/board.h"
#include "sim/devices/keypad.h"
#include "sim/engine/time_model.h"

namespace sim::runner {

enum class InputKind : std::uint8_t {
  kConsoleByte,  // value: the byte
  kKeyDown,      // value: the chord (chord_value)
  kKeyUp,
  kReset,        // the board from power-on; the run goes on from here
  // The run ended at a runner event (a signal, the menu's quit, --run-for, the
  // window closed) or just after a console byte (--expect-text, --fail-text,
  // a scenario's wait); value: the console's bytes since the last power-on.
  kEndAtEvent,
  kEndAtConsoleByte,
};

struct TimedInput {
  Cycles at;  // from the first power-on
  InputKind kind;
  std::uint64_t value;
  bool operator==(const TimedInput& o) const { return at == o.at && kind == o.kind && value == o.value; }
};

// A chord as one number: keys in bits 0-11, shift in bit 15.
constexpr std::uint64_t kShiftBit = 1u << 15;
constexpr std::uint64_t chord_value(const KeyChord& chord) { return chord.keys | (chord.shift ? kShiftBit : 0); }
constexpr KeyChord chord_of_value(std::uint64_t value) {
  return KeyChord{static_cast<std::uint16_t>(value & 0x0FFF), (value & kShiftBit) != 0};
}

// The log of one run, in the order the board took its inputs. Recording, each
// input the board takes is added; replaying (a log read back), each must be
// the one the log has next, and `position` moves past it. Either way
// position() is the runner's place in the log: the inputs taken so far.
class InputLog {
 public:
  using Listener = std::function<void(const TimedInput&)>;

  // The board took `input`. False, with the log's own input in *expected,
  // when a replay has gone another way than the recorded run.
  bool took(const TimedInput& input, TimedInput* expected = nullptr);
  // Told of each input as it is recorded (the recording file).
  void set_listener(Listener listener) { listener_ = std::move(listener); }
  // Whether the inputs recorded are kept here or only counted, when the
  // listener is all that needs them: an endless pipe recorded to a file then
  // costs no memory.
  void keep_inputs(bool keep) { kept_ = keep; }

  // The inputs a run before a reset recorded: this run records on after them.
  void go_on_from(std::vector<TimedInput> inputs) {
    position_ = inputs.size();
    if (kept_) inputs_ = std::move(inputs);
  }
  // A log read back, to be replayed from `position` on.
  void replay(std::vector<TimedInput> inputs, std::size_t position = 0);
  bool replaying() const { return replaying_; }

  const std::vector<TimedInput>& inputs() const { return inputs_; }
  std::size_t size() const { return inputs_.size(); }
  const TimedInput& operator[](std::size_t i) const { return inputs_[i]; }
  std::size_t position() const { return position_; }
  // The input at the position, or nullptr past the end.
  const TimedInput* next() const { return position_ < inputs_.size() ? &inputs_[position_] : nullptr; }

 private:
  std::vector<TimedInput> inputs_;
  std::size_t position_ = 0;
  bool replaying_ = false, kept_ = true;
  Listener listener_;
};

// Logs what the board's terminal and keypad take into `log`, in board time
// from the first power-on (`origin`: the board time of the last reset); what
// it takes while it replays a stretch (Board::replaying) is no new input. A
// replay that goes another way calls `diverged` with what the board took and
// what the log has there.
using Divergence = std::function<void(const TimedInput& taken, const TimedInput& expected)>;
void log_board_inputs(Board& board, InputLog& log, Cycles origin, Divergence diverged);
void stop_logging_board_inputs(Board& board);

// A replay: gives the board the log's console bytes and keypad edges from its
// position up to the next reset or end, each timed for the cycle the board
// took it; the runner carries out that reset or end itself. Returns the
// index of that reset or end (the log's size when there is none).
std::size_t feed_board(Board& board, const InputLog& log, Cycles origin);
// The same from the log's input `from` on, in place of what the board holds
// typed and not yet taken, and key changes not yet made (a board loaded from
// a snapshot or a keyframe taken at that position).
std::size_t feed_board_from(Board& board, const InputLog& log, Cycles origin, std::size_t from);

}  // namespace sim::runner
