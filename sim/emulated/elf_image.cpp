#include "sim/emulated/elf_image.h"

#include <elf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/sfr.h"

namespace sim::emulated {
namespace {

struct Region {
  const char* name;
  std::uint32_t base, size;
};
constexpr Region kRegions[] = {
    {"boot flash", board::map::kBootPhys, board::map::kBootSize},
    {"program flash", board::map::kFlashPhys, board::map::kFlashSize},
    {"RAM", board::map::kRamPhys, board::map::kRamSize},
};

// KSEG0 and KSEG1 reach the physical map through the fixed mapping; an
// address below them is taken as physical already (the link's load
// addresses); KSEG2 and KSEG3 hold nothing on this chip.
constexpr std::uint64_t kKseg0 = board::map::kKseg0, kKseg2 = board::map::kKseg2;

std::optional<std::uint64_t> physical(std::uint64_t addr) {
  if (addr >= kKseg2) return std::nullopt;
  return addr >= kKseg0 ? addr & board::map::kPhysicalMask : addr;
}

// Whether [phys, phys + size) lies inside one region.
bool inside_one_region(std::uint64_t phys, std::uint64_t size) {
  for (const Region& r : kRegions)
    if (phys >= r.base && phys + size <= std::uint64_t{r.base} + r.size) return true;
  return false;
}

std::string hex(std::uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

std::string range(std::uint64_t from, std::uint64_t size) { return hex(from) + ".." + hex(from + size); }

const char* kOutside = "is outside boot flash, program flash and RAM";

// The ELF32 structures are read straight from the file's bytes: the header
// check has established little-endian order, which is the order of every host
// this builds for (Linux and WebAssembly), so no byte swapping is needed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the chip-image reader assumes a little-endian host");

template <typename T>
bool read_struct(const std::vector<std::uint8_t>& file, std::uint64_t offset, T& out) {
  if (offset > file.size() || sizeof(T) > file.size() - offset) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// The header checks, in the order a reader would ask them.
std::string check_header(const std::vector<std::uint8_t>& file, Elf32_Ehdr& header) {
  if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (!read_struct(file, 0, header)) return "truncated ELF header";
  if (file[EI_CLASS] != ELFCLASS32) return "not a 32-bit ELF file (the chip is MIPS32)";
  if (file[EI_DATA] != ELFDATA2LSB) return "a big-endian ELF file; the PIC32MX is little-endian";
  if (header.e_machine != EM_MIPS) return "an ELF file for machine " + std::to_string(header.e_machine) + ", not MIPS";
  if (header.e_type != ET_EXEC) return "not an executable (ELF type " + std::to_string(header.e_type) + ")";
  return {};
}

std::string read_segment(const Elf32_Phdr& p, size_t index, const std::vector<std::uint8_t>& file, ElfImage& image) {
  std::string which = "segment " + std::to_string(index);
  if (p.p_filesz > p.p_memsz) return which + " has more file bytes than memory bytes";
  if (p.p_offset > file.size() || p.p_filesz > file.size() - p.p_offset)
    return "truncated: " + which + " ends at byte " + std::to_string(std::uint64_t{p.p_offset} + p.p_filesz) +
           " of " + std::to_string(file.size());
  std::optional<std::uint64_t> load = physical(p.p_paddr), run = physical(p.p_vaddr);
  if (p.p_filesz > 0 && (!load || !inside_one_region(*load, p.p_filesz)))
    return which + " loaded at " + range(p.p_paddr, p.p_filesz) + " " + kOutside;
  if (!run || !inside_one_region(*run, p.p_memsz))
    return which + " running at " + range(p.p_vaddr, p.p_memsz) + " " + kOutside;
  if (p.p_filesz == 0) return {};
  auto from = file.begin() + static_cast<std::ptrdiff_t>(p.p_offset);
  image.segments.push_back({static_cast<std::uint32_t>(*load), {from, from + static_cast<std::ptrdiff_t>(p.p_filesz)}});
  return {};
}

// The program header table: e_phnum entries of e_phentsize bytes from
// e_phoff, each at least an Elf32_Phdr (a larger entry's tail is ignored, as
// the format allows).
std::string read_segments(const Elf32_Ehdr& header, const std::vector<std::uint8_t>& file, ElfImage& image) {
  if (header.e_phnum > 0 && header.e_phentsize < sizeof(Elf32_Phdr))
    return "truncated or damaged program header table";
  for (size_t k = 0; k < header.e_phnum; ++k) {
    Elf32_Phdr p;
    if (!read_struct(file, std::uint64_t{header.e_phoff} + k * header.e_phentsize, p))
      return "truncated or damaged program header table";
    if (p.p_type != PT_LOAD || p.p_memsz == 0) continue;
    std::string error = read_segment(p, k, file, image);
    if (!error.empty()) return error;
  }
  if (image.segments.empty()) return "no loadable segment";
  return {};
}

}  // namespace

LoadResult read_elf_image(const std::vector<std::uint8_t>& file) {
  LoadResult result;
  Elf32_Ehdr header;
  ElfImage image;
  result.error = check_header(file, header);
  if (result.error.empty()) {
    image.entry = header.e_entry;
    result.error = read_segments(header, file, image);
  }
  if (result.error.empty()) result.image = std::move(image);
  return result;
}

LoadResult read_elf_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LoadResult result;
    result.error = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return read_elf_image(file);
}

}  // namespace sim::emulated
