// The panel's picture as a PNG file (240 x 320, 8-bit RGB), written through
// libpng. The host runner's --screenshot and the display tests use it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/panel.h"

namespace sim {

// Writes what the glass shows (Panel::shown). On failure returns false and,
// when `error` is given, says why in one line.
bool write_panel_png(const Panel& panel, const std::string& path, std::string* error);

// An RGB 5-6-5 word as 0xRRGGBB: 5 or 6 bits widened to 8 by repeating the
// high bits, so full scale stays 255.
constexpr std::uint32_t rgb888_of_565(std::uint16_t c) {
  const unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// What the glass shows (Panel::shown) as 8-bit RGB, row by row, `channels`
// bytes a pixel: 3, or 4 with an opaque alpha byte (a canvas's RGBA).
inline void panel_rgb(const Panel& panel, std::uint8_t* out, int channels) {
  for (int y = 0; y < Panel::kHeight; ++y) {
    for (int x = 0; x < Panel::kWidth; ++x, out += channels) {
      const std::uint32_t c = rgb888_of_565(panel.shown(x, y));
      out[0] = static_cast<std::uint8_t>(c >> 16), out[1] = static_cast<std::uint8_t>(c >> 8);
      out[2] = static_cast<std::uint8_t>(c);
      if (channels == 4) out[3] = 0xFF;
    }
  }
}

// Any 8-bit RGB picture of width x height, three bytes a pixel, row by row.
bool write_rgb_png(const std::uint8_t* rgb, int width, int height, const std::string& path, std::string* error);

}  // namespace sim
