// Text lines in fixed slots of the portrait screen, each over a freshly
// painted background band, and the line buffer the display threads format
// their text into (formatted and drawn within one scheduler turn).
#pragma once

constexpr int kLineBufferSize = 60;
extern char buffer[kLineBufferSize];

// Slot n at pixel row 10 n, text size 1, band 239 x 8.
void printLine(int line_number, const char* print_buffer, short text_color, short back_color);
// Slot n at pixel row 20 n, text size 2, band 239 x 16.
void printLine2(int line_number, const char* print_buffer, short text_color, short back_color);
