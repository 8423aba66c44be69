#include "port_expander/keypad.h"

#include <stdio.h>

#include "apps/common/tft_lines.h"
#include "board/plib.h"
#include "port_expander/port_expander.h"

namespace {

constexpr int kScanPeriodMs = 30;  // also the only debouncing
constexpr int kRows = 4;
constexpr int kKeyCodes = 24;
constexpr int kNoKey = -1;
constexpr std::uint8_t kRowPins = 0x0F;     // Y0..Y3: outputs, one row each
constexpr std::uint8_t kInputPins = 0xF0;   // Y4..Y6 columns, Y7 shift, pulled up
constexpr int kColumnBits = 0x70;           // all high: no key in the driven row
constexpr int kFirstShifted = 12;           // codes 12..23: 0..11 with shift (Y7) low
constexpr int kStarCode = 10, kHashCode = 11;
constexpr int kKeyLine = 10;
constexpr unsigned short kPlainColour = 0x07E0;    // green
constexpr unsigned short kShiftedColour = 0xF800;  // red
constexpr unsigned short kBackground = 0x0000;

// The expander is shared with the tone routine's DAC words on SPI2.
void mask_tone() { INTEnable(INT_T2, INT_DISABLED); }
void unmask_tone() { INTEnable(INT_T2, INT_ENABLED); }

int decode(int keypad, const int (&keytable)[kKeyCodes]) {
  if (keypad <= 0) return kNoKey;
  for (int code = 0; code < kKeyCodes; ++code) {
    if (keytable[code] == keypad) return code;
  }
  return kNoKey;
}

// Text for a key code, the raw port byte first, in lower-case hex.
void format_key(int keypad, int code) {
  int key = code % kFirstShifted;
  const char* shift = code >= kFirstShifted ? "shift-" : "";
  if (key == kStarCode) {
    snprintf(buffer, sizeof buffer, "   %x %s*", keypad, shift);
  } else if (key == kHashCode) {
    snprintf(buffer, sizeof buffer, "   %x %s#", keypad, shift);
  } else {
    snprintf(buffer, sizeof buffer, "   %x %s%d", keypad, shift, key);
  }
}

void show_key(int keypad, int code) {
  if (code == kNoKey) return;  // the last key stays on the screen
  format_key(keypad, code);
  printLine2(kKeyLine, buffer, code >= kFirstShifted ? kShiftedColour : kPlainColour, kBackground);
}

}  // namespace

char protothread_key(struct pt* pt) {
  static int keypad = 0;  // raw port-Y byte of the last read
  static int i = 0;       // row during the scan, key code after decoding
  // Row drive patterns: Y0, Y1, Y2, Y3 low in turn.
  static const char out_table[kRows] = {0x0E, 0x0D, 0x0B, 0x07};
  // Port bytes of the recognised key states, indexed by key code: column and
  // shift levels in the high nibble, the row pattern in the low one.
  static const int keytable[kKeyCodes] = {
      0xD7, 0xBE, 0xDE, 0xEE, 0xBD, 0xDD, 0xED, 0xBB, 0xDB, 0xEB, 0xB7, 0xE7,  // 0..9 * #
      0x57, 0x3E, 0x5E, 0x6E, 0x3D, 0x5D, 0x6D, 0x3B, 0x5B, 0x6B, 0x37, 0x67,  // shifted
  };

  PT_BEGIN(pt);
  mask_tone();
  initPE();
  mPortYSetPinsOut(kRowPins);
  mPortYSetPinsIn(kInputPins);
  mPortYEnablePullUp(kInputPins);
  unmask_tone();

  while (1) {
    PT_YIELD_MSEC(pt, kScanPeriodMs);
    // The first row with a column low ends the scan; with none, the byte read
    // with row Y3 driven stays.
    for (i = 0; i < kRows; i++) {
      mask_tone();
      writePE(pe::kGPIOA, static_cast<std::uint8_t>(out_table[i]));
      keypad = readPE(pe::kGPIOA);
      unmask_tone();
      if ((keypad & kColumnBits) != kColumnBits) break;
    }
    i = decode(keypad, keytable);
    show_key(keypad, i);
  }
  PT_END(pt);
}
