// The keypad thread through the expander and keypad models, with the tone
// playing: what it draws on text line 10 for each key state, and that SPI2 is
// never shared badly while it scans.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "apps/common/tft_lines.h"
#include "apps/common/tone.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "kernel/pt.h"
#include "port_expander/keypad.h"
#include "sim/board.h"

namespace {

using sim::Key;
using sim::KeyChord;
using sim::key_bit;

constexpr int kKeyLineTop = 200, kKeyLineRows = 16;
constexpr unsigned short kGreen = 0x07E0, kRed = 0xF800;

using Rows = std::vector<std::uint16_t>;

Rows key_line(const sim::Board& board) {
  Rows rows;
  for (int y = kKeyLineTop; y < kKeyLineTop + kKeyLineRows; ++y)
    for (int x = 0; x < sim::Panel::kWidth; ++x) rows.push_back(board.panel.pixel(x, y));
  return rows;
}

void start_display() {
  tft_init_hw();
  tft_begin();
  tft_fillScreen(0);
  tft_setRotation(0);
}

// Line 10 as printLine2 draws `text` in `color` on a freshly started display.
Rows drawn_alone(const char* text, unsigned short color) {
  sim::Board reference;
  start_display();
  snprintf(buffer, sizeof buffer, "%s", text);
  printLine2(10, buffer, static_cast<short>(color), 0);
  return key_line(reference);
}

KeyChord keys(std::initializer_list<Key> held, bool shift = false) {
  KeyChord chord{0, shift};
  for (Key k : held) chord.keys |= key_bit(k);
  return chord;
}

class KeypadThread : public ::testing::Test {
 protected:
  void SetUp() override {
    tone_setup_timer();
    tone_enable_interrupt();
    tone_setup_dac();
    INTEnableSystemMultiVectoredInt();
    start_display();
    blank = key_line(board);
    PT_INIT(&pt);
    run_ms(1);  // the set-up, then the first 30 ms wait
  }

  // Moves the board and the millisecond count on together, one turn a
  // millisecond; in between the CPU idles in a busy-wait, taking interrupts.
  void run_ms(int ms) {
    for (int n = 0; n < ms; ++n) {
      sim::Cycles until = board.clock.now() + sim::seconds_to_cycles(0.001);
      while (board.clock.now() < until) board.spend_busy_wait_pass();
      ++time_tick_millsec;
      protothread_key(&pt);
    }
  }
  // Holds the chord for one scan, then lets go.
  void scan_with(const KeyChord& chord) {
    board.keypad.press(chord);
    run_ms(31);
    board.keypad.release(chord);
  }

  sim::Board board;
  struct pt pt;
  Rows blank;
};

struct KeyCase {
  const char* name;
  KeyChord chord;
  const char* text;  // nullptr: nothing drawn
  unsigned short color;
  std::uint8_t last_row;  // the row pattern the scan stopped on
};

TEST_F(KeypadThread, DrawsTheKeyOnLine10InItsColour) {
  const KeyCase cases[] = {
      {"no key", keys({}), nullptr, 0, 0x07},
      {"shift alone", keys({}, true), nullptr, 0, 0x07},
      {"5", keys({Key::k5}), "   dd 5", kGreen, 0x0D},
      {"0", keys({Key::k0}), "   d7 0", kGreen, 0x07},
      {"*", keys({Key::kStar}), "   b7 *", kGreen, 0x07},
      {"shift-5", keys({Key::k5}, true), "   5d shift-5", kRed, 0x0D},
      {"shift-*", keys({Key::kStar}, true), "   37 shift-*", kRed, 0x07},
      {"shift-#", keys({Key::kHash}, true), "   67 shift-#", kRed, 0x07},
      {"1 and 5: the first row wins", keys({Key::k1, Key::k5}), "   be 1", kGreen, 0x0E},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rows before = key_line(board);
    scan_with(c.chord);
    EXPECT_EQ(board.expander.peek(sim::Expander::OLATA), c.last_row);
    if (c.text) {
      EXPECT_EQ(key_line(board), drawn_alone(c.text, c.color));
    } else {
      EXPECT_EQ(key_line(board), before);
    }
  }
}

TEST_F(KeypadThread, KeysNotInTheTableLeaveTheLastKeyShown) {
  scan_with(keys({Key::k3}));
  Rows three = drawn_alone("   ee 3", kGreen);
  ASSERT_EQ(key_line(board), three);
  run_ms(100);  // released: nothing changes
  EXPECT_EQ(key_line(board), three);
  scan_with(keys({Key::k1, Key::k2}));  // two keys of one row: 0x9e
  EXPECT_EQ(key_line(board), three);
}

TEST_F(KeypadThread, ScansEvery30msAndSetsUpTheExpanderOnce) {
  EXPECT_EQ(board.expander.peek(sim::Expander::IODIRA), 0xF0);
  EXPECT_EQ(board.expander.peek(sim::Expander::GPPUA), 0xF0);
  EXPECT_EQ(board.expander.peek(sim::Expander::IOCON), 0x20);
  std::uint64_t before = board.expander.transactions();
  run_ms(310);  // ten scans of four rows, a write and a read each
  EXPECT_EQ(board.expander.transactions() - before, 10u * 4 * 2);
}

TEST_F(KeypadThread, TheToneKeepsPlayingAndNeverMeetsAnExpanderTransaction) {
  std::uint64_t samples = board.dac.samples().size();
  scan_with(keys({Key::k5}));
  run_ms(300);
  EXPECT_GT(board.dac.samples().size() - samples, 30000u);
  EXPECT_TRUE(IEC0 & IEC0_T2IE);
  EXPECT_EQ(board.spi2_checker.faults(), 0);
  EXPECT_EQ(board.diag.count("spi2.double_select"), 0);
  EXPECT_EQ(board.diag.count("spi2.overrun"), 0);
}

}  // namespace
