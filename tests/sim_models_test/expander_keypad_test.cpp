// The keypad and shift button as the expander's port A sees them, and timed
// presses on the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/clock.h"
#include "sim/engine/diagnostics.h"
#include "sim/devices/expander.h"
#include "sim/devices/keypad.h"

namespace {

using sim::Key;
using sim::KeyChord;
using sim::key_bit;

constexpr std::uint8_t kRowsOut = 0x0F;   // Y0..Y3 driven by the expander
constexpr std::uint8_t kPullUps = 0xF0;   // on Y4..Y7

// "5", "1+2", "shift+*": the keys of a chord by name.
KeyChord chord(const std::string& text) {
  KeyChord c;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 5, "shift") == 0) {
      c.shift = true;
      at += 4;
    } else if (text[at] != '+') {
      sim::Key key;
      EXPECT_TRUE(sim::key_of_char(text[at], key)) << text;
      c.keys |= key_bit(key);
    }
  }
  return c;
}

struct WiringCase {
  const char* keys;  // "" for none
  std::uint8_t row_pattern;
  std::uint8_t expected;
};

TEST(KeypadWiring, PortLevelsForHeldKeys) {
  const WiringCase cases[] = {
      {"", 0x07, 0xF7},         // nothing held, last row driven
      {"shift", 0x07, 0x77},    // shift alone: Y7 low, no column
      {"5", 0x0D, 0xDD},        // row Y1, column Y5
      {"5", 0x0E, 0xFE},        // not in the driven row: no column low
      {"0", 0x07, 0xD7},
      {"shift+5", 0x0D, 0x5D},
      {"shift+*", 0x07, 0x37},
      {"shift+#", 0x07, 0x67},
      {"1+2", 0x0E, 0x9E},      // two columns of one row
      {"1+5", 0x0E, 0xBE},      // different rows: only the driven one shows
      {"1+4", 0x0E, 0xBC},      // one column joins rows Y0 and Y1: the low driver wins
  };
  for (const WiringCase& c : cases) {
    sim::Clock clock;
    sim::Keypad pad(clock);
    pad.press(chord(c.keys));
    EXPECT_EQ(pad.levels(kRowsOut, c.row_pattern, kPullUps), c.expected) << c.keys;
  }
}

TEST(KeypadWiring, ExpanderReadsThroughTheKeypad) {
  sim::Clock clock;
  sim::Diagnostics diag{clock};
  sim::Expander chip{diag};
  sim::Keypad pad(clock);
  chip.wire_port_a(&pad);
  auto write = [&](std::uint8_t reg, std::uint8_t value) {
    chip.select_changed(true, 0);
    for (std::uint8_t b : {std::uint8_t{0x40}, reg, value}) chip.transfer(b, 8, 0);
    chip.select_changed(false, 0);
  };
  write(0x0A, 0x20);
  write(0x00, 0xF0);
  write(0x0C, 0xF0);
  write(0x12, 0x0D);
  pad.press(chord("5"));
  EXPECT_EQ(chip.peek(sim::Expander::GPIOA), 0xDD);
  pad.release(chord("5"));
  EXPECT_EQ(chip.peek(sim::Expander::GPIOA), 0xFD);
}

TEST(KeyNames, DigitsStarAndHashOnly) {
  sim::Key key;
  EXPECT_TRUE(sim::key_of_char('0', key) && key == Key::k0);
  EXPECT_TRUE(sim::key_of_char('9', key) && key == Key::k9);
  EXPECT_TRUE(sim::key_of_char('*', key) && key == Key::kStar);
  EXPECT_TRUE(sim::key_of_char('#', key) && key == Key::kHash);
  for (char bad : {'a', '+', ' ', '\0'}) EXPECT_FALSE(sim::key_of_char(bad, key)) << bad;
}

TEST(KeypadSchedule, PressesHoldAndReleaseOnTheClock) {
  sim::Clock clock;
  sim::Keypad pad(clock);
  pad.schedule({{sim::seconds_to_cycles(1), chord("5"), sim::seconds_to_cycles(0.3)},
                {sim::seconds_to_cycles(1.1), chord("5+6"), sim::seconds_to_cycles(0.1)}});
  clock.advance_to(sim::seconds_to_cycles(0.999));
  EXPECT_EQ(pad.held(), KeyChord{});
  clock.advance_to(sim::seconds_to_cycles(1.15));
  EXPECT_EQ(pad.held().keys, key_bit(Key::k5) | key_bit(Key::k6));
  clock.advance_to(sim::seconds_to_cycles(1.25));  // the first press still holds 5
  EXPECT_EQ(pad.held().keys, key_bit(Key::k5));
  clock.advance_to(sim::seconds_to_cycles(1.31));
  EXPECT_EQ(pad.held(), KeyChord{});
  EXPECT_EQ(pad.pending(), 0u);
}

}  // namespace
