// Draws the whole font table at size 2 through the display library onto the
// simulated panel and saves the picture: docs/font.png.
//   font_sheet OUTPUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/glcdfont.h"
#include "display/tft_gfx.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"
#include "sim/runner/project_version.h"

namespace {

constexpr short kLeft = 24, kTop = 12;       // room for the row and column labels
constexpr short kCellWidth = 12, kCellHeight = 17;  // a size-2 cell and a one-row gap
constexpr unsigned short kInk = 0xFFFF, kPaper = 0x0000, kLabel = 0xFFE0, kGrid = 0x2104;

void draw_labels() {
  char text[4];
  tft_setTextSize(1);
  tft_setTextColor(kLabel);
  for (int n = 0; n < 16; ++n) {
    std::snprintf(text, sizeof text, "%X", n);
    tft_setCursor(static_cast<short>(kLeft + n * kCellWidth + 3), 0);
    tft_writeString(text);
    std::snprintf(text, sizeof text, "%X_", n);
    tft_setCursor(4, static_cast<short>(kTop + n * kCellHeight + 4));
    tft_writeString(text);
  }
}

void draw_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const short x = static_cast<short>(kLeft + (code % 16) * kCellWidth);
    const short y = static_cast<short>(kTop + (code / 16) * kCellHeight);
    tft_fillRect(x, y, 10, 16, kGrid);  // the five glyph columns, so blanks show their cell
    tft_drawChar(x, y, static_cast<unsigned char>(code), kInk, kInk, 2);
  }
}

constexpr int kExitWriteFailed = 1, kExitUsage = 2;

constexpr const char* kHelp =
    "Draws the display font's table onto the simulated panel and writes it as PNG.\n"
    "Usage: font_sheet OUTPUT.png\n"
    "\n"
    "Options:\n"
    "  --version   print the version and the git description it was built from\n"
    "  -h,--help   print this help and exit\n"
    "\n"
    "Exit status: 0 written, 1 the picture could not be written, 2 bad usage.\n";

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "font_sheet: %s\n", what.c_str());
  std::exit(kExitUsage);
}

// The output file from the command line, in the runners' words; exits on
// --help, --version and bad usage. (One word: CLI11's header would cost this
// tool's build more than all the rest of it.)
std::string parse_output(int argc, char** argv) {
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("font_sheet %s (built from git %s)\n", sim::runner::kProjectVersion, sim::runner::kGitDescription);
      std::exit(0);
    }
    if (arg.size() > 1 && arg[0] == '-') usage_error(arg.substr(0, arg.find('=')) + ": no such option (see --help)");
    if (!output.empty()) usage_error("OUTPUT: one picture only");
    output = arg;
  }
  if (output.empty()) usage_error("OUTPUT: give the picture to write, e.g. docs/font.png");
  std::size_t dot = output.rfind('.');
  std::string extension = dot == std::string::npos || output.find('/', dot) != std::string::npos ? "" : output.substr(dot);
  if (!extension.empty() && extension != ".png" && extension != ".PNG")
    usage_error("OUTPUT: '" + output + "': the file is a PNG; give a name ending in .png");
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = parse_output(argc, argv);
  sim::Board board;
  tft_init_hw();
  tft_begin();
  tft_setRotation(0);
  tft_fillScreen(kPaper);
  draw_labels();
  draw_glyphs();
  std::string error;
  if (!sim::write_panel_png(board.panel, output, &error)) {
    std::fprintf(stderr, "font_sheet: %s\n", error.c_str());
    return kExitWriteFailed;
  }
  return 0;
}
