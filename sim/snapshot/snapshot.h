// Snapshots of the chip image's board: the whole state (the core and CP0,
// RAM, every peripheral and device model, the clock and its pending events)
// as bytes, and as a file that a later run starts from.
//
// A file is checked whole before anything is loaded: its kind and format
// version, the layout of the models that wrote it (another build whose models
// hold other fields is refused), the image it was taken of (SHA-256 of its
// segments) and a CRC-32 of every byte. A file that fails any check is
// refused with one line; the board is left as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"

namespace sim::snapshot {

using ImageDigest = std::array<std::uint8_t, 32>;
ImageDigest image_digest(const emulated::ElfImage& image);

// The state as the models carry it, and back. restore() is given only bytes
// that take() made in this process or a file has passed its checks for.
std::vector<std::uint8_t> take(emulated::EmulatedCpu& cpu);
bool restore(emulated::EmulatedCpu& cpu, const std::vector<std::uint8_t>& state);
// The state zlib-packed for keeping (a file, a keyframe; empty if zlib
// fails), and back to the `size` bytes it was; false when it does not unpack.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& state);
bool unpack(const std::uint8_t* packed, std::size_t packed_size, std::size_t size, std::vector<std::uint8_t>* state);
// The fingerprint of the models' fields in this build.
std::uint64_t layout(emulated::EmulatedCpu& cpu);

// What a file says of itself beside the state.
struct Point {
  Cycles cycle = 0;                // the board's time
  std::uint64_t instructions = 0;  // the core's count
  std::uint64_t inputs = 0;        // the runner's position in the run's input log (sim/runner/input_log.h)
};

// Writes the board's state now; "" or what went wrong.
std::string write_file(const std::string& path, emulated::EmulatedCpu& cpu, const ImageDigest& image,
                       std::uint64_t inputs);

struct Loaded {
  Point point;
  std::vector<std::uint8_t> state;
};
// Reads and checks a file for this image and this build; the state or the
// one-line reason it is refused in *error.
std::optional<Loaded> read_file(const std::string& path, const ImageDigest& image, std::uint64_t layout,
                                std::string* error);

// The format's version: raised when the file's own layout changes (the
// models' fields are checked by their fingerprint).
constexpr std::uint32_t kFormatVersion = 2;

}  // namespace sim::snapshot
