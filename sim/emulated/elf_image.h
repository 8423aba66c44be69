// A chip image as the board's flash and RAM receive it: the loadable
// segments of an ELF32 little-endian MIPS executable, each placed by its
// physical load address in boot flash, program flash or RAM. Anything else
// (another machine or byte order, a segment that falls outside those three,
// a truncated file) is refused with a one-line reason, before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::emulated {

struct Segment {
  std::uint32_t phys;               // where its bytes go
  std::vector<std::uint8_t> bytes;  // p_filesz bytes; the rest of p_memsz is the start-up's to clear
};

struct ElfImage {
  std::uint32_t entry = 0;  // e_entry, for notes; the core itself starts at the reset vector
  std::vector<Segment> segments;
};

// Either the image or the reason it is refused.
struct LoadResult {
  std::optional<ElfImage> image;
  std::string error;
};

LoadResult read_elf_image(const std::vector<std::uint8_t>& file);
// The file at `path`; an unreadable file is refused the same way.
LoadResult read_elf_file(const std::string& path);

}  // namespace sim::emulated
