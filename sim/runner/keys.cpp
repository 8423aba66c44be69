/*
 * Turns parsed key items into keypad presses that start when the hook is called.
 */
#include "sim/runner/keys.h"

namespace sim::runner {

KeyChord key_chord(const KeyItem& item) {
  KeyChord chord;
  chord.shift = item.shift;
  for (char name : item.keys) {
    Key key;
    if (key_of_char(name, key)) chord.keys |= key_bit(key);
  }
  return chord;
}

std::function<void(const KeyItem&)> keypad_press_hook(Board& board) {
  // Captured by reference, so the board must outlive the hook.
  return [&board](const KeyItem& item) {
    board.keypad.schedule(KeyPress{board.clock.now(), key_chord(item), item.hold});
  };
}

}  // namespace sim::runner
