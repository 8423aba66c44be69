// Key presses from the command line (--keys) and the escape menu, put on the
// board's keypad.
#pragma once

#include <functional>

#include "sim/board.h"
#include "sim/devices/keypad.h"
#include "sim/runner/options.h"

namespace sim::runner {

// The keys of a --keys item as a chord; names the parser let through only.
KeyChord key_chord(const KeyItem& item);

// The press_keys hook of a board with a keypad: holds the item's keys from now
// for its hold time.
std::function<void(const KeyItem&)> keypad_press_hook(Board& board);

}  // namespace sim::runner
