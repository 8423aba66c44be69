#include "sim/emulated/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Bytes held in memory: a test's image, or a stream read whole.
class MemoryBytes : public FileBytes {
 public:
  explicit MemoryBytes(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t count, std::uint8_t* out) override {
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return {};
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// A regular file, read by offset where it is asked.
class DescriptorBytes : public FileBytes {
 public:
  DescriptorBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t offset, std::size_t count, std::uint8_t* out) override {
    while (count > 0) {
      ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
      if (n == 0) return "cannot read: the file became shorter while it was read";
      out += n, offset += static_cast<std::uint64_t>(n), count -= static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// A stream (a pipe, a FIFO, a /proc file) read to its end, at most
// kMaxStreamBytes; one that does not begin as an ELF file is read no further.
std::string read_stream(int fd, std::vector<std::uint8_t>& bytes) {
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
    if (n == 0) return {};
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return {};
    if (bytes.size() > kMaxStreamBytes)
      return "more than " + std::to_string(kMaxStreamBytes >> 20) + " MB; a chip image is far smaller";
  }
}

// The header checks, in the order a reader would ask them.
std::string check_header(FileBytes& file, Elf32_Ehdr& h) {
  std::uint8_t magic[SELFMAG];
  if (file.size() < SELFMAG) return "not an ELF file";
  if (std::string why = file.read(0, SELFMAG, magic); !why.empty()) return why;
  if (std::memcmp(magic, ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (file.size() < sizeof h) return "truncated ELF header";
  if (std::string why = file.read(0, sizeof h, reinterpret_cast<std::uint8_t*>(&h)); !why.empty()) return why;
  if (h.e_ident[EI_CLASS] != ELFCLASS32) return "not a 32-bit ELF file (the chip is MIPS32)";
  if (h.e_ident[EI_DATA] != ELFDATA2LSB) return "a big-endian ELF file; the PIC32MX is little-endian";
  if (h.e_machine != EM_MIPS) return "an ELF file for machine " + std::to_string(h.e_machine) + ", not MIPS";
  if (h.e_type != ET_EXEC) return "not an executable (ELF type " + std::to_string(h.e_type) + ")";
  if (h.e_phnum != 0 && h.e_phentsize != sizeof(Elf32_Phdr))
    return "program header entries of " + std::to_string(h.e_phentsize) + " bytes; an ELF32 file's have " +
           std::to_string(sizeof(Elf32_Phdr));
  return {};
}

std::string read_segment(const Elf32_Phdr& p, std::size_t index, FileBytes& file, ElfImage& image) {
  std::string which = "segment " + std::to_string(index);
  if (p.p_filesz > p.p_memsz) return which + " has more file bytes than memory bytes";
  std::optional<std::uint64_t> load = physical(p.p_paddr), run = physical(p.p_vaddr);
  if (p.p_filesz > 0 && (!load || !inside_one_region(*load, p.p_filesz)))
    return which + " loaded at " + range(p.p_paddr, p.p_filesz) + " " + kOutside;
  if (!run || !inside_one_region(*run, p.p_memsz))
    return which + " running at " + range(p.p_vaddr, p.p_memsz) + " " + kOutside;
  if (p.p_filesz == 0) return {};  // .bss: no bytes in the file, wherever p_offset points
  std::uint64_t end = std::uint64_t{p.p_offset} + p.p_filesz;
  if (end > file.size())
    return "truncated: " + which + " ends at byte " + std::to_string(end) + " of " + std::to_string(file.size());
  Segment segment{static_cast<std::uint32_t>(*load), std::vector<std::uint8_t>(p.p_filesz)};
  if (std::string why = file.read(p.p_offset, p.p_filesz, segment.bytes.data()); !why.empty())
    return which + ": " + why;
  image.segments.push_back(std::move(segment));
  return {};
}

std::string read_segments(const Elf32_Ehdr& h, FileBytes& file, ElfImage& image) {
  const std::uint64_t table_end = std::uint64_t{h.e_phoff} + std::uint64_t{h.e_phnum} * sizeof(Elf32_Phdr);
  if (table_end > file.size()) return "truncated or damaged program header table";
  for (std::size_t k = 0; k < h.e_phnum; ++k) {
    Elf32_Phdr p;
    std::string why = file.read(h.e_phoff + k * sizeof p, sizeof p, reinterpret_cast<std::uint8_t*>(&p));
    if (!why.empty()) return why;
    if (p.p_type != PT_LOAD || p.p_memsz == 0) continue;
    why = read_segment(p, k, file, image);
    if (!why.empty()) return why;
  }
  if (image.segments.empty()) return "no loadable segment";
  return {};
}

// `count` bytes at `offset`, or nothing if they do not lie inside the file
// or exceed kMaxSymbolBytes.
std::optional<std::vector<std::uint8_t>> read_bounded(FileBytes& file, std::uint64_t offset, std::uint64_t count) {
  if (count > kMaxSymbolBytes || offset > file.size() || count > file.size() - offset) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (!file.read(offset, bytes.size(), bytes.data()).empty()) return std::nullopt;
  return bytes;
}

template <typename T>
T entry_at(const std::vector<std::uint8_t>& table, std::size_t index) {
  T entry;
  std::memcpy(&entry, table.data() + index * sizeof(T), sizeof(T));
  return entry;
}

// The named STT_FUNC symbols of every symbol table. A section table that is
// missing, damaged or too large gives none: the symbols name functions in a
// profile, they take no part in running the image.
void read_functions(const Elf32_Ehdr& h, FileBytes& file, ElfImage& image) {
  if (h.e_shnum == 0 || h.e_shentsize != sizeof(Elf32_Shdr)) return;
  auto sections = read_bounded(file, h.e_shoff, std::uint64_t{h.e_shnum} * sizeof(Elf32_Shdr));
  if (!sections) return;
  for (std::size_t k = 0; k < h.e_shnum; ++k) {
    const auto symtab = entry_at<Elf32_Shdr>(*sections, k);
    if (symtab.sh_type != SHT_SYMTAB || symtab.sh_entsize != sizeof(Elf32_Sym) || symtab.sh_link >= h.e_shnum)
      continue;
    const auto strtab = entry_at<Elf32_Shdr>(*sections, symtab.sh_link);
    auto symbols = read_bounded(file, symtab.sh_offset, symtab.sh_size / sizeof(Elf32_Sym) * sizeof(Elf32_Sym));
    auto names = read_bounded(file, strtab.sh_offset, strtab.sh_size);
    if (!symbols || !names) continue;
    for (std::size_t n = 0; n < symbols->size() / sizeof(Elf32_Sym); ++n) {
      const auto sym = entry_at<Elf32_Sym>(*symbols, n);
      if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= names->size()) continue;
      const char* name = reinterpret_cast<const char*>(names->data()) + sym.st_name;
      const std::size_t length = strnlen(name, names->size() - sym.st_name);
      if (length > 0 && length < names->size() - sym.st_name)  // NUL-terminated inside the table
        image.functions.push_back({sym.st_value, sym.st_size, std::string(name, length)});
    }
  }
}

constexpr char kDownloadSection[] = ".board.download";
constexpr std::size_t kDownloadRecordSize = 16;  // board::DownloadRecord: capacity, end, command

// The .board.download record, found by the section's name. A record that is
// damaged gives none, as a missing one does: the image then takes uploads as
// plain text.
void read_download(const Elf32_Ehdr& h, FileBytes& file, ElfImage& image) {
  if (h.e_shnum == 0 || h.e_shentsize != sizeof(Elf32_Shdr) || h.e_shstrndx >= h.e_shnum) return;
  auto sections = read_bounded(file, h.e_shoff, std::uint64_t{h.e_shnum} * sizeof(Elf32_Shdr));
  if (!sections) return;
  const auto shstrtab = entry_at<Elf32_Shdr>(*sections, h.e_shstrndx);
  auto names = read_bounded(file, shstrtab.sh_offset, shstrtab.sh_size);
  if (!names) return;
  for (std::size_t k = 0; k < h.e_shnum; ++k) {
    const auto section = entry_at<Elf32_Shdr>(*sections, k);
    if (section.sh_name + sizeof kDownloadSection > names->size() || section.sh_size != kDownloadRecordSize ||
        std::memcmp(names->data() + section.sh_name, kDownloadSection, sizeof kDownloadSection) != 0)
      continue;
    auto record = read_bounded(file, section.sh_offset, kDownloadRecordSize);
    if (!record) return;
    const auto* bytes = record->data();
    std::uint32_t capacity = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    const char* command = reinterpret_cast<const char*>(bytes + 5);
    std::size_t length = strnlen(command, kDownloadRecordSize - 5);
    if (length == 0 || length == kDownloadRecordSize - 5 || capacity == 0 || capacity > (1u << 20)) return;
    image.download = ImageDownload{std::string(command, length), static_cast<char>(bytes[4]), static_cast<int>(capacity)};
    return;
  }
}

// What a file is, for the one that is no image at all.
std::string kind_refused(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, not a chip image";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a chip image";
  return "not a regular file or a pipe";
}

template <typename T>
void append(std::vector<std::uint8_t>& file, const T& entry) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
  file.insert(file.end(), bytes, bytes + sizeof entry);
}

// The functions and the download record as a section table: the null
// section, the symbol table and its string table, then, for an image with a
// download, the record and the table of section names.
void write_sections(const ElfImage& image, Elf32_Ehdr& h, std::vector<std::uint8_t>& file) {
  const std::vector<ElfFunction>& functions = image.functions;
  std::vector<std::uint8_t> names(1, 0);
  std::vector<std::uint8_t> symbols(sizeof(Elf32_Sym), 0);  // symbol 0 is the null symbol
  for (const ElfFunction& f : functions) {
    Elf32_Sym sym{};
    sym.st_name = static_cast<Elf32_Word>(names.size());
    sym.st_value = f.address, sym.st_size = f.size;
    sym.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_FUNC);
    sym.st_shndx = SHN_ABS;
    append(symbols, sym);
    names.insert(names.end(), f.name.begin(), f.name.end());
    names.push_back(0);
  }
  Elf32_Shdr none{}, symtab{}, strtab{};
  symtab.sh_type = SHT_SYMTAB, symtab.sh_link = 2, symtab.sh_info = 1;
  symtab.sh_entsize = sizeof(Elf32_Sym), symtab.sh_addralign = 4;
  symtab.sh_offset = static_cast<Elf32_Off>(file.size()), symtab.sh_size = static_cast<Elf32_Word>(symbols.size());
  file.insert(file.end(), symbols.begin(), symbols.end());
  strtab.sh_type = SHT_STRTAB, strtab.sh_addralign = 1;
  strtab.sh_offset = static_cast<Elf32_Off>(file.size()), strtab.sh_size = static_cast<Elf32_Word>(names.size());
  file.insert(file.end(), names.begin(), names.end());
  Elf32_Shdr record{}, section_names{};
  if (const std::optional<ImageDownload>& d = image.download) {
    std::uint8_t bytes[kDownloadRecordSize] = {};
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(d->capacity) >> (8 * k));
    bytes[4] = static_cast<std::uint8_t>(d->end);
    std::memcpy(bytes + 5, d->command.data(), std::min(d->command.size(), kDownloadRecordSize - 6));
    record.sh_type = SHT_PROGBITS, record.sh_addralign = 1, record.sh_name = 1;
    record.sh_offset = static_cast<Elf32_Off>(file.size()), record.sh_size = kDownloadRecordSize;
    file.insert(file.end(), bytes, bytes + kDownloadRecordSize);
    std::vector<std::uint8_t> shnames(1, 0);
    shnames.insert(shnames.end(), kDownloadSection, kDownloadSection + sizeof kDownloadSection);
    section_names.sh_type = SHT_STRTAB, section_names.sh_addralign = 1;
    section_names.sh_offset = static_cast<Elf32_Off>(file.size()), section_names.sh_size = static_cast<Elf32_Word>(shnames.size());
    file.insert(file.end(), shnames.begin(), shnames.end());
  }
  while (file.size() % 4) file.push_back(0);
  h.e_shoff = static_cast<Elf32_Off>(file.size());
  h.e_shentsize = sizeof(Elf32_Shdr);
  h.e_shnum = 3;
  append(file, none), append(file, symtab), append(file, strtab);
  if (image.download) {
    h.e_shnum = 5, h.e_shstrndx = 4;
    append(file, record), append(file, section_names);
  }
}

}  // namespace

LoadResult read_elf_image(FileBytes& file) {
  LoadResult result;
  Elf32_Ehdr header{};
  ElfImage image;
  result.error = check_header(file, header);
  if (result.error.empty()) {
    image.entry = header.e_entry;
    result.error = read_segments(header, file, image);
  }
  if (result.error.empty()) read_functions(header, file, image), read_download(header, file, image);
  if (result.error.empty()) result.image = std::move(image);
  return result;
}

LoadResult read_elf_image(const std::vector<std::uint8_t>& file) {
  MemoryBytes bytes(file);
  return read_elf_image(bytes);
}

LoadResult read_elf_file(const std::string& path) {
  LoadResult result;
  // Without O_NONBLOCK a FIFO that nothing writes would hold the open for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return result.error = std::string("cannot read: ") + std::strerror(errno), result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = std::string("cannot read: ") + std::strerror(errno);
  } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
    DescriptorBytes bytes(fd, static_cast<std::uint64_t>(st.st_size));
    result = read_elf_image(bytes);
  } else if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
    // Now wait for a writer that is there; a FIFO without one reads as empty.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::vector<std::uint8_t> stream;
    result.error = read_stream(fd, stream);
    if (result.error.empty() && stream.empty() && S_ISFIFO(st.st_mode))
      result.error = "an empty pipe or FIFO (nothing was written to it)";
    else if (result.error.empty())
      result = read_elf_image(stream);
  } else {
    result.error = kind_refused(st.st_mode);
  }
  ::close(fd);
  return result;
}

std::vector<std::uint8_t> write_elf_image(const ElfImage& image) {
  Elf32_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_EXEC;
  h.e_machine = EM_MIPS;
  h.e_version = EV_CURRENT;
  h.e_entry = image.entry;
  h.e_phoff = sizeof h;
  h.e_ehsize = sizeof h;
  h.e_phentsize = sizeof(Elf32_Phdr);
  h.e_phnum = static_cast<Elf32_Half>(image.segments.size());
  std::vector<std::uint8_t> file(sizeof h + image.segments.size() * sizeof(Elf32_Phdr));
  for (std::size_t k = 0; k < image.segments.size(); ++k) {
    const Segment& s = image.segments[k];
    Elf32_Phdr p{};
    p.p_type = PT_LOAD;
    p.p_offset = static_cast<Elf32_Off>(file.size());
    p.p_paddr = p.p_vaddr = s.phys;  // physical addresses, as the reader takes them
    p.p_filesz = p.p_memsz = static_cast<Elf32_Word>(s.bytes.size());
    p.p_flags = PF_R | PF_W | PF_X;
    p.p_align = 4;
    std::memcpy(file.data() + sizeof h + k * sizeof p, &p, sizeof p);
    file.insert(file.end(), s.bytes.begin(), s.bytes.end());
  }
  if (!image.functions.empty() || image.download) write_sections(image, h, file);
  std::memcpy(file.data(), &h, sizeof h);
  return file;
}

}  // namespace sim::emulated
