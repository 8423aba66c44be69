/*
 * Turns a panel's picture, or a packed RGB buffer, into a PNG file. write_panel_png renders into a
 * temporary buffer and passes it to write_rgb_png, which owns the file and the libpng structures.
 * An error inside libpng calls on_png_error, which keeps the message and jumps back to the setjmp
 * branch, where both are released.
 */
#include "sim/probes/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {
namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

struct PngFailure {
  char message[200] = {};
};

// libpng requires that an error handler never return, hence the jump. Messages over 199 characters
// are cut to fit.
void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_rgb_png(const std::uint8_t* rgb, int width, int height, const std::string& path, std::string* error) {
  // Pointers into the caller's pixels, not copies: at width 240, row 2 starts at byte 2 * 240 * 3
  // = 1440.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]);

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    set_error(error, "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    set_error(error, "cannot write " + path + ": libpng could not start");
    return false;
  }
  // Errors in the libpng calls below land here. rows is built earlier because a longjmp must not
  // skip the destructor of an object made after this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    set_error(error, "cannot write " + path + ": " + failure.message);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(file) != 0) {
    set_error(error, "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool write_panel_png(const Panel& panel, const std::string& path, std::string* error) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(Panel::kWidth) * Panel::kHeight * 3);
  panel_rgb(panel, rgb.data(), 3);
  return write_rgb_png(rgb.data(), Panel::kWidth, Panel::kHeight, path, error);
}

}  // namespace sim
