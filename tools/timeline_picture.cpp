// Draws a stretch of a timeline (--timeline's JSON) as a PNG, a row for each
// track as a trace viewer lays it out: slices as boxes with their names,
// instants as ticks, counters as steps, and a time scale. docs/timeline.png
// is drawn by it (scripts/timeline-picture.sh).
//   timeline_picture TIMELINE.json OUTPUT.png FROM_US TO_US
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "display/glcdfont.h"
#include "sim/probes/screenshot.h"

namespace {

using nlohmann::json;

// The left 300 pixels hold the row titles, so the stretch of time is spread over the remaining
// 1100. The scale takes the top 30 pixels and each row 26 below it.
constexpr int kWidth = 1400, kLabelWidth = 300, kRowHeight = 26, kScaleHeight = 30;
constexpr int kGlyphWidth = 6;  // five columns and a gap
constexpr std::uint32_t kPaper = 0xFFFFFF, kInk = 0x202020, kRule = 0xD8D8D8, kLabel = 0xF2F2F2;
constexpr std::uint32_t kPalette[] = {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F,
                                      0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC};
constexpr int kExitFailed = 1, kExitUsage = 2;

class Canvas {
 public:
  // Three bytes a pixel, red first, row after row with no padding. The vector starts as zeros,
  // which would be black, hence the fill with paper.
  Canvas(int width, int height) : width_(width), height_(height), rgb_(static_cast<std::size_t>(width * height * 3)) {
    fill(0, 0, width, height, kPaper);
  }
  // Paints x0 to x1 and y0 to y1, the far edges excluded. The rectangle is cut to the canvas, so
  // callers may pass coordinates beyond it, and an empty or reversed one paints nothing.
  void fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
        std::uint8_t* p = &rgb_[static_cast<std::size_t>((y * width_ + x) * 3)];
        p[0] = static_cast<std::uint8_t>(colour >> 16), p[1] = static_cast<std::uint8_t>(colour >> 8);
        p[2] = static_cast<std::uint8_t>(colour);
      }
  }
  // The display's own 5 x 7 font, `scale` pixels a dot; text past `right` is left out.
  void text(int x, int y, const std::string& s, std::uint32_t colour, int scale, int right) {
    // Unsigned, so that bytes above 127 don't become negative indexes into the font.
    for (unsigned char c : s) {
      // Only whole glyphs are drawn. The test counts the five columns but not the gap, so a last
      // glyph may end exactly at `right`.
      if (x + 5 * scale > right) return;
      for (int col = 0; col < kFontColumns; ++col) {
        // The font is stored by column, one byte each, with bit 0 the top dot.
        unsigned bits = font[c * kFontColumns + col];
        for (int row = 0; row < 8; ++row)
          if (bits & (1u << row)) fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, colour);
      }
      x += kGlyphWidth * scale;
    }
  }
  bool write(const std::string& path, std::string* error) const {
    return sim::write_rgb_png(rgb_.data(), width_, height_, path, error);
  }

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

// Slices are drawn in the colour of their name, so one thread or routine
// keeps its colour along its track.
std::uint32_t colour_of(const std::string& name) {
  // With ten colours, different names can share one.
  return kPalette[std::hash<std::string>{}(name) % (sizeof kPalette / sizeof kPalette[0])];
}

// "250 us", "1.5 ms": a time on the scale.
std::string time_text(double us) {
  char text[32];
  // 250 gives "250 us" and 1500 gives "1.500 ms"; below a millisecond, fractions are rounded away.
  if (us >= 1000) std::snprintf(text, sizeof text, "%.3f ms", us / 1000);
  else std::snprintf(text, sizeof text, "%.0f us", us);
  return text;
}

struct Row {
  std::string title;
  // Points into the parsed trace, which must outlive the rows and stay unchanged while they are in
  // use.
  std::vector<const json*> events;
};

// The tracks in the order of their thread ids, then a row for each counter.
std::vector<Row> rows_of(const json& trace) {
  // Rows are made on first mention of a thread id, so a thread's name may come before or after its
  // events in the file.
  std::map<int, Row> tracks;
  std::map<std::string, Row> counters;
  for (const json& e : trace["traceEvents"]) {
    const std::string ph = e["ph"];
    if (ph == "M" && e["name"] == "thread_name") tracks[e["tid"].get<int>()].title = e["args"]["name"];
    else if (ph == "M") continue;
    else if (ph == "C") counters[e["name"]].events.push_back(&e);
    else tracks[e["tid"].get<int>()].events.push_back(&e);
  }
  std::vector<Row> rows;
  // A thread that was named but has no events gets no row.
  for (auto& [tid, row] : tracks)
    if (!row.events.empty()) rows.push_back(std::move(row));
  for (auto& [name, row] : counters) rows.push_back({name, std::move(row.events)});
  return rows;
}

void draw_scale(Canvas& canvas, double from, double to) {
  const double span = to - from;
  // The step grows until at most ten fit, and stays 1, 2 or 5 times a power of ten. A span of 3000
  // goes 10, 100, then 30 steps are left, so times 5 makes 500 and six intervals.
  double step = 1;
  while (span / step > 10) step *= span / step > 50 ? 10 : (span / step > 20 ? 5 : 2);
  // Ticks fall on multiples of the step, not on offsets from the start: from 1234 with a step of
  // 500, the first is at 1500.
  for (double t = std::ceil(from / step) * step; t <= to; t += step) {
    int x = kLabelWidth + static_cast<int>((t - from) / span * (kWidth - kLabelWidth));
    canvas.fill(x, 0, x + 1, kScaleHeight - 4, kInk);
    canvas.text(x + 3, 4, time_text(t), kInk, 1, kWidth);
  }
}

void draw_row(Canvas& canvas, const Row& row, int top, double from, double to) {
  const double scale = (kWidth - kLabelWidth) / (to - from);
  // Clamping first cuts slices that cross an edge of the stretch and keeps them out of the label
  // column. It needs from < to, which main checks.
  auto x_of = [&](double us) { return kLabelWidth + static_cast<int>((std::clamp(us, from, to) - from) * scale); };
  canvas.fill(0, top, kLabelWidth - 4, top + kRowHeight - 2, kLabel);
  canvas.text(4, top + 6, row.title, kInk, 2, kLabelWidth - 6);
  canvas.fill(kLabelWidth, top + kRowHeight - 1, kWidth, top + kRowHeight, kRule);
  // The peak is taken over the whole trace, not just the stretch, so a counter keeps its height
  // scale from picture to picture. Starting at 1 avoids dividing by zero when all values are 0.
  double counter_max = 1;
  for (const json* e : row.events)
    if ((*e)["ph"] == "C") counter_max = std::max(counter_max, (*e)["args"]["value"].get<double>());
  // Until its first change a counter is drawn at zero, on the baseline.
  int level_x = kLabelWidth, level_y = top + kRowHeight - 4;
  for (const json* e : row.events) {
    const std::string ph = (*e)["ph"], name = (*e)["name"];
    const double ts = (*e)["ts"];
    if (ph == "X") {
      double end = ts + (*e)["dur"].get<double>();
      // Without this, clamping would leave a one-pixel box at the edge for each slice outside the
      // stretch.
      if (end < from || ts > to) continue;
      // At least one pixel wide, so very short slices still show. A box under 8 pixels has no room
      // for a letter of its name.
      int x0 = x_of(ts), x1 = std::max(x_of(end), x0 + 1);
      canvas.fill(x0, top + 3, x1, top + kRowHeight - 4, colour_of(name));
      canvas.text(x0 + 2, top + 9, name, kPaper, 1, x1 - 1);
    } else if (ph == "i") {
      if (ts < from || ts > to) continue;
      int x = x_of(ts);
      canvas.fill(x, top + 4, x + 1, top + kRowHeight - 4, kInk);
      // Forty pixels leave room for six letters, which limits how far a name runs over its
      // neighbours.
      canvas.text(x + 2, top + 4, name, kInk, 1, std::min(x + 40, kWidth));
    } else if (ph == "C") {
      // A step line: the level holds from one change to the next.
      int x = x_of(ts), y = top + kRowHeight - 4 -
                            static_cast<int>((*e)["args"]["value"].get<double>() / counter_max * (kRowHeight - 8));
      // Stopping here relies on a counter's events being in time order. Those before the stretch
      // are not skipped: clamped to the left edge, they set the level it begins with.
      if (ts > to) break;
      // First the old level up to this change, then the vertical to the new one. With a peak of
      // 100, a value of 50 lies 9 pixels above the baseline, half of the 18 available.
      canvas.fill(level_x, level_y, std::max(x, level_x + 1), level_y + 1, colour_of(row.title));
      canvas.fill(x, std::min(y, level_y), x + 1, std::max(y, level_y) + 1, colour_of(row.title));
      level_x = x, level_y = y;
    }
  }
  // The last level holds to the right edge. The first event is enough to tell a counter's row, as
  // rows_of never mixes counters with other events.
  if (level_x > kLabelWidth || !row.events.empty())
    if ((*row.events.front())["ph"] == "C") canvas.fill(level_x, level_y, kWidth, level_y + 1, colour_of(row.title));
}

[[noreturn]] void usage(const std::string& what) {
  std::fprintf(stderr, "timeline_picture: %s\nUsage: timeline_picture TIMELINE.json OUTPUT.png FROM_US TO_US\n",
               what.c_str());
  std::exit(kExitUsage);
}

double microseconds(const char* text) {
  char* end = nullptr;
  double us = std::strtod(text, &end);
  // Refuses empty text, trailing characters as in "10us", and negative times. usage() does not
  // return, so only an accepted value gets past this line.
  if (end == text || *end != '\0' || us < 0) usage(std::string("'") + text + "' is not a time in microseconds");
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts("Draws a stretch of a timeline (--timeline's JSON) as a PNG.\n"
              "Usage: timeline_picture TIMELINE.json OUTPUT.png FROM_US TO_US\n"
              "Exit status: 0 written, 1 the timeline could not be read or the picture written, 2 bad usage.");
    return 0;
  }
  if (argc != 5) usage("give the timeline, the picture and the stretch to draw");
  const double from = microseconds(argv[3]), to = microseconds(argv[4]);
  // An empty stretch is refused too, since the drawing divides by its length.
  if (to <= from) usage("the stretch ends before it starts");
  std::ifstream in(argv[1]);
  // With exceptions off, bad JSON comes back as a discarded value. A file that can't be opened
  // reads as empty input and ends in the same message.
  json trace = json::parse(in, nullptr, false);
  if (trace.is_discarded() || !trace.contains("traceEvents")) {
    std::fprintf(stderr, "timeline_picture: %s: not a timeline (JSON with traceEvents)\n", argv[1]);
    return kExitFailed;
  }
  std::vector<Row> rows = rows_of(trace);
  Canvas canvas(kWidth, kScaleHeight + static_cast<int>(rows.size()) * kRowHeight);
  draw_scale(canvas, from, to);
  for (std::size_t k = 0; k < rows.size(); ++k)
    draw_row(canvas, rows[k], kScaleHeight + static_cast<int>(k) * kRowHeight, from, to);
  std::string error;
  if (!canvas.write(argv[2], &error)) {
    std::fprintf(stderr, "timeline_picture: %s\n", error.c_str());
    return kExitFailed;
  }
  return 0;
}
