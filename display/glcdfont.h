// The 5 x 7 font (plus a descender row) for character codes 0 to 254: five
// column bytes a glyph, left column first, bit 0 the top row of the cell.
#pragma once

constexpr int kFontGlyphs = 255;
constexpr int kFontColumns = 5;

extern const unsigned char font[kFontGlyphs * kFontColumns];
