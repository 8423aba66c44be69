// The panel's picture as a PNG file (240 x 320, 8-bit RGB), written through
// libpng. The host runner's --screenshot and the display tests use it.
#pragma once

#include <string>

#include "sim/devices/panel.h"

namespace sim {

// Writes what the glass shows (Panel::shown). On failure returns false and,
// when `error` is given, says why in one line.
bool write_panel_png(const Panel& panel, const std::string& path, std::string* error);

// The same for any RGB 5-6-5 picture of width x height, row by row.
bool write_rgb565_png(const std::uint16_t* pixels, int width, int height, const std::string& path,
                      std::string* error);

}  // namespace sim
