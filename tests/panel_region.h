// Checks on the panel model's picture for the display tests: a region of one
// colour, or a region drawn as rows of characters with a colour legend.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/devices/panel.h"

namespace panel_test {

inline std::string hex(std::uint16_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", c);
  return text;
}

// Every pixel of frame memory in x .. x + w - 1, y .. y + h - 1 is `color`.
// Names the first few that are not.
inline ::testing::AssertionResult RegionIs(const sim::Panel& panel, int x, int y, int w, int h,
                                           std::uint16_t color) {
  int wrong = 0;
  std::string where;
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) {
      if (panel.pixel(i, j) == color) continue;
      if (++wrong <= 5) where += " (" + std::to_string(i) + "," + std::to_string(j) + ")=" + hex(panel.pixel(i, j));
    }
  }
  if (!wrong) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels of " << w << "x" << h << " at (" << x << "," << y
                                       << ") are not " << hex(color) << ":" << where;
}

// The region whose top-left is (x, y) looks like `rows`, each character one
// pixel, mapped to a colour by `legend`; a character not in the legend is not
// checked.
inline ::testing::AssertionResult RegionMatches(const sim::Panel& panel, int x, int y,
                                                const std::vector<std::string>& rows,
                                                const std::map<char, std::uint16_t>& legend) {
  int wrong = 0;
  std::string where;
  for (size_t j = 0; j < rows.size(); ++j) {
    for (size_t i = 0; i < rows[j].size(); ++i) {
      auto want = legend.find(rows[j][i]);
      if (want == legend.end()) continue;
      const int px = x + static_cast<int>(i), py = y + static_cast<int>(j);
      if (panel.pixel(px, py) == want->second) continue;
      if (++wrong <= 5) {
        where += " (" + std::to_string(px) + "," + std::to_string(py) + ")=" + hex(panel.pixel(px, py)) +
                 " not " + hex(want->second);
      }
    }
  }
  if (!wrong) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << where;
}

}  // namespace panel_test
