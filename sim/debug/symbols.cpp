#include "sim/debug/symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim::debug {
namespace {

// C++ names as the source writes them; others as they are.
std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && text ? text : name;
  std::free(text);
  return result;
}

// The ELF32 structures straight from the file's bytes (the image loader has
// checked it is little-endian ELF32, as the host is), each read bounded.
template <typename T>
bool read_at(const std::vector<char>& file, std::uint64_t offset, T& out) {
  if (offset > file.size() || sizeof(T) > file.size() - offset) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// A NUL-terminated name inside the string table [table, table + size).
const char* name_at(const std::vector<char>& file, const Elf32_Shdr& table, std::uint32_t at) {
  if (table.sh_offset > file.size() || table.sh_size > file.size() - table.sh_offset || at >= table.sh_size)
    return nullptr;
  const char* from = file.data() + table.sh_offset + at;
  return std::memchr(from, '\0', table.sh_size - at) ? from : nullptr;
}

}  // namespace

bool Symbols::read(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return *error = path + ": " + std::strerror(errno), false;
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf32_Ehdr header;
  if (!read_at(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_shentsize != sizeof(Elf32_Shdr))
    return *error = path + ": no ELF32 section table to read the functions from", false;
  for (std::uint32_t k = 0; k < header.e_shnum; ++k) {
    Elf32_Shdr symtab, strtab;
    if (!read_at(file, header.e_shoff + std::uint64_t{k} * sizeof(Elf32_Shdr), symtab)) break;
    if (symtab.sh_type != SHT_SYMTAB || symtab.sh_entsize != sizeof(Elf32_Sym)) continue;
    if (!read_at(file, header.e_shoff + std::uint64_t{symtab.sh_link} * sizeof(Elf32_Shdr), strtab)) continue;
    for (std::uint32_t n = 0; n < symtab.sh_size / sizeof(Elf32_Sym); ++n) {
      Elf32_Sym sym;
      if (!read_at(file, symtab.sh_offset + std::uint64_t{n} * sizeof(Elf32_Sym), sym)) break;
      if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC) continue;
      const char* name = name_at(file, strtab, sym.st_name);
      if (name && *name) add({sym.st_value, sym.st_size, demangled(name)});
    }
  }
  return true;
}

int Symbols::find(std::uint32_t address) {
  if (!sorted_) {
    std::sort(functions_.begin(), functions_.end(),
              [](const Function& a, const Function& b) { return a.address < b.address; });
    sorted_ = true;
  }
  auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                [](std::uint32_t a, const Function& f) { return a < f.address; });
  if (after == functions_.begin()) return -1;
  const Function& f = *(after - 1);
  bool inside = f.size ? address - f.address < f.size : after == functions_.end() || address < after->address;
  return inside ? static_cast<int>(after - 1 - functions_.begin()) : -1;
}

}  // namespace sim::debug
