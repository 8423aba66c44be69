// Where everything sits in the board's window, in panel pixels (multiplied by
// the window's scale): the panel at the left, the keypad as on the board (rows
// 1 2 3, 4 5 6, 7 8 9, * 0 #) with the shift button under it, the RA0 LED, the
// mute and screenshot buttons, and the status line along the bottom.
#pragma once

#include <array>
#include <optional>

#include "sim/devices/keypad.h"
#include "sim/devices/panel.h"

namespace sim::window {

struct Rect {
  int x, y, w, h;
  constexpr bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  constexpr Rect scaled(int s) const { return {x * s, y * s, w * s, h * s}; }
};

enum class Control { kKey, kShift, kMute, kScreenshot };

struct Button {
  Control control;
  Key key;            // for kKey
  const char* label;  // drawn in the display's own 5 x 7 font
  Rect area;
};

namespace geometry {
constexpr int kMargin = 8, kGap = 12;
constexpr Rect kPanel{kMargin, kMargin, Panel::kWidth, Panel::kHeight};
constexpr int kSide = kPanel.x + kPanel.w + kGap;  // left edge of the controls
constexpr int kKeyW = 34, kKeyH = 30, kKeyPitchX = 40, kKeyPitchY = 36;
constexpr int kSideW = 2 * kKeyPitchX + kKeyW;
constexpr Rect key_cell(int row, int column) {
  return {kSide + column * kKeyPitchX, kMargin + row * kKeyPitchY, kKeyW, kKeyH};
}
constexpr int kBelowKeys = kMargin + 4 * kKeyPitchY;
constexpr Rect kShiftArea{kSide, kBelowKeys, kSideW, 24};
constexpr int kLedY = kBelowKeys + 36;
constexpr Rect kLed{kSide, kLedY, 14, 14};
constexpr int kLedLabelX = kSide + 20, kLedLabelY = kLedY + 4;
constexpr Rect kMuteArea{kSide, kLedY + 26, kSideW, 20};
constexpr Rect kShotArea{kSide, kLedY + 52, kSideW, 20};
constexpr int kStatusY = kPanel.y + kPanel.h + 4;
constexpr int kCharW = 6, kCharH = 8;  // one glyph cell of the font at size 1
constexpr int kWidth = kSide + kSideW + kMargin;
constexpr int kHeight = kStatusY + kCharH + kMargin;
}  // namespace geometry

constexpr std::array<Button, 15> kButtons{{
    {Control::kKey, Key::k1, "1", geometry::key_cell(0, 0)},
    {Control::kKey, Key::k2, "2", geometry::key_cell(0, 1)},
    {Control::kKey, Key::k3, "3", geometry::key_cell(0, 2)},
    {Control::kKey, Key::k4, "4", geometry::key_cell(1, 0)},
    {Control::kKey, Key::k5, "5", geometry::key_cell(1, 1)},
    {Control::kKey, Key::k6, "6", geometry::key_cell(1, 2)},
    {Control::kKey, Key::k7, "7", geometry::key_cell(2, 0)},
    {Control::kKey, Key::k8, "8", geometry::key_cell(2, 1)},
    {Control::kKey, Key::k9, "9", geometry::key_cell(2, 2)},
    {Control::kKey, Key::kStar, "*", geometry::key_cell(3, 0)},
    {Control::kKey, Key::k0, "0", geometry::key_cell(3, 1)},
    {Control::kKey, Key::kHash, "#", geometry::key_cell(3, 2)},
    {Control::kShift, Key::k0, "shift", geometry::kShiftArea},
    {Control::kMute, Key::k0, "mute  M", geometry::kMuteArea},
    {Control::kScreenshot, Key::k0, "shot  F12", geometry::kShotArea},
}};

// The window at one scale: sizes in window pixels and the button under a point.
class Layout {
 public:
  explicit Layout(int scale) : scale_(scale) {}
  int scale() const { return scale_; }
  int width() const { return geometry::kWidth * scale_; }
  int height() const { return geometry::kHeight * scale_; }
  Rect panel() const { return geometry::kPanel.scaled(scale_); }
  Rect area(const Button& b) const { return b.area.scaled(scale_); }
  const Button* button_at(int x, int y) const {
    for (const Button& b : kButtons)
      if (area(b).contains(x, y)) return &b;
    return nullptr;
  }
  const Button& key_button(Key key) const {
    for (const Button& b : kButtons)
      if (b.control == Control::kKey && b.key == key) return b;
    return kButtons[0];
  }
  const Button& button(Control control) const {
    for (const Button& b : kButtons)
      if (b.control == control) return b;
    return kButtons[0];
  }

 private:
  int scale_;
};

}  // namespace sim::window
