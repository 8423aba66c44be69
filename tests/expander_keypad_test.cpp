// The keypad and shift button as the expander's port A sees them, and the key
// scripts that press them at simulated times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/diagnostics.h"
#include "sim/expander.h"
#include "sim/keypad.h"

namespace {

using sim::Key;
using sim::KeyChord;
using sim::key_bit;

constexpr std::uint8_t kRowsOut = 0x0F;   // Y0..Y3 driven by the expander
constexpr std::uint8_t kPullUps = 0xF0;   // on Y4..Y7

KeyChord chord(const std::string& text) {
  KeyChord c;
  EXPECT_TRUE(sim::parse_key_chord(text, c)) << text;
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
    if (*c.keys) {
      KeyChord held;
      if (std::string(c.keys) == "shift") {
        held.shift = true;
      } else {
        held = chord(c.keys);
      }
      pad.press(held);
    }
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

TEST(KeyScript, ParsesItemsWithTimesKeysAndHolds) {
  std::vector<sim::KeyPress> presses;
  std::string error;
  ASSERT_TRUE(sim::parse_key_script("2:5,4:shift+5,6.5:1+2:250,7:#", presses, error)) << error;
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[0].at, sim::seconds_to_cycles(2));
  EXPECT_EQ(presses[0].chord, (KeyChord{key_bit(Key::k5), false}));
  EXPECT_EQ(presses[0].hold, sim::seconds_to_cycles(0.1));
  EXPECT_EQ(presses[1].chord, (KeyChord{key_bit(Key::k5), true}));
  EXPECT_EQ(presses[2].chord.keys, key_bit(Key::k1) | key_bit(Key::k2));
  EXPECT_EQ(presses[2].hold, sim::seconds_to_cycles(0.25));
  EXPECT_EQ(presses[3].chord.keys, key_bit(Key::kHash));
}

TEST(KeyScript, RejectsBadItemsNamingThem) {
  for (const char* bad : {"", "2", "2:", "x:5", "-1:5", "2:55", "2:shift", "2:shift+", "2:5:0", "2:5:ms",
                          "2:5:100:1", "2:5,,3:1", "2:a"}) {
    std::vector<sim::KeyPress> presses;
    std::string error;
    EXPECT_FALSE(sim::parse_key_script(bad, presses, error)) << bad;
    EXPECT_NE(error.find("bad key press"), std::string::npos) << bad;
  }
}

TEST(KeyScript, PressesHoldAndReleaseOnTheClock) {
  sim::Clock clock;
  sim::Keypad pad(clock);
  std::vector<sim::KeyPress> presses;
  std::string error;
  ASSERT_TRUE(sim::parse_key_script("1:5:300,1.1:5+6", presses, error));
  pad.schedule(presses);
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
