// A chip image as the board's flash and RAM receive it: the loadable
// segments of an ELF32 little-endian MIPS executable, each placed by its
// physical load address in boot flash, program flash or RAM. Anything else
// (another machine or byte order, a segment that falls outside those three,
// a truncated file, a file that cannot be read) is refused with a one-line
// reason, before anything runs.
//
// Only what the headers name is read: the header, the program header table
// and each segment's file bytes, after the header has passed and the segment
// has been found to fit the chip's memory; then the function symbols, if the
// section table holds a symbol table of bounded size. So a huge or endless
// file costs no more than a chip image does.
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

// A function symbol (STT_FUNC with a name), for the profile.
struct ElfFunction {
  std::uint32_t address = 0, size = 0;
  std::string name;  // as the symbol table spells it (C++ names mangled)
};

// What the image takes as a program over the console, from its
// .board.download record (board/board.h: BOARD_DOWNLOAD_RECORD).
struct ImageDownload {
  std::string command;  // what starts a download, e.g. "d\r"
  char end = 0;         // the character that ends it
  int capacity = 0;     // the characters it keeps
};

struct ElfImage {
  std::uint32_t entry = 0;  // e_entry, for notes; the core itself starts at the reset vector
  std::vector<Segment> segments;
  // Empty for a file without a usable symbol table: the image still runs.
  std::vector<ElfFunction> functions;
  std::optional<ImageDownload> download;  // none for an image that takes no downloads
};

// Either the image or the reason it is refused.
struct LoadResult {
  std::optional<ElfImage> image;
  std::string error;
};

// Where a file's bytes come from, read by offset.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual std::uint64_t size() const = 0;
  // `count` bytes from `offset` (inside size()) into `out`; "" or the reason.
  virtual std::string read(std::uint64_t offset, std::size_t count, std::uint8_t* out) = 0;
};

LoadResult read_elf_image(FileBytes& file);
LoadResult read_elf_image(const std::vector<std::uint8_t>& file);
// The file at `path`: a regular file is read by offset; a pipe or FIFO (or a
// file that gives no size, as /proc's do) is read as a stream, at most
// kMaxStreamBytes. A directory, a device or a file that fails to read is
// refused the same way as a bad image. Opening never waits for a writer.
LoadResult read_elf_file(const std::string& path);
constexpr std::uint64_t kMaxStreamBytes = 64u << 20;
// A symbol table (or its string table) larger than this is not read: a chip
// image's is a few kilobytes.
constexpr std::uint64_t kMaxSymbolBytes = 16u << 20;

// The image as an ELF file of its own (a program header per segment, at its
// physical address, and a symbol table of its functions), which
// read_elf_image takes back unchanged: what a reset starts again when the
// original file is gone or was a pipe.
std::vector<std::uint8_t> write_elf_image(const ElfImage& image);

}  // namespace sim::emulated
