// Draws the whole font table at size 2 through the display library onto the
// simulated panel and saves the picture: docs/font.png.
//   font_sheet OUTPUT.png
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/glcdfont.h"
#include "display/tft_gfx.h"
#include "sim/board.h"
#include "sim/probes/screenshot.h"
#include "sim/runner/command_line.h"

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

// The output file from the command line, in the runners' words; exits on
// --help, --version and bad usage.
std::string parse_output(int argc, char** argv) {
  auto usage_error = [](const std::string& what) {
    std::fprintf(stderr, "font_sheet: %s\n", what.c_str());
    std::exit(kExitUsage);
  };
  std::string output;
  bool version = false;
  CLI::App app{"Draws the display font's table onto the simulated panel and writes it as PNG.", "font_sheet"};
  app.add_flag("--version", version, "print the version and the git description it was built from");
  app.add_option("OUTPUT", output, "the picture to write (docs/font.png)")->type_name("");
  app.footer("Exit status: 0 written, 1 the picture could not be written, 2 bad usage.");
  sim::runner::lay_out_help(app);
  std::string wrong_form = sim::runner::check_option_forms(app, argc, argv);
  if (!wrong_form.empty()) usage_error(wrong_form);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::exit(app.exit(e));
  } catch (const CLI::ExtrasError&) {
    usage_error("OUTPUT: one picture only");
  } catch (const CLI::ParseError& e) {
    usage_error(sim::runner::describe_parse_error(e));
  }
  if (version) {
    std::fputs(sim::runner::version_text("font_sheet").c_str(), stdout);
    std::exit(0);
  }
  if (output.empty()) usage_error("OUTPUT: give the picture to write, e.g. docs/font.png");
  std::string unwritable = sim::runner::check_output_files({{"OUTPUT", output, "PNG"}});
  if (!unwritable.empty()) usage_error(unwritable);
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
