// What a text line of the consoles looks like on the glass, drawn by the
// firmware's own display code on a board of the test's own, for comparison
// with a program's --screenshot. Compiled once, in e2e_screen.cpp.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_console_support.h"

namespace e2e {

constexpr int kTextLinePitch = 20, kTextLineHeight = 16;  // printLine2's slots

// The display started as the consoles start it, then `text` in slot `line`.
Picture expected_text_line(int line, const char* text, short text_color, short back_color);

// Whether slot `line` of the screenshot at `png` shows exactly `text` as the
// firmware draws it, every pixel of the slot's rows.
::testing::AssertionResult shows_text_line(const Picture& shot, int line, const char* text, short text_color,
                                           short back_color);
::testing::AssertionResult shows_text_line(const std::string& png, int line, const char* text, short text_color,
                                           short back_color);

}  // namespace e2e
