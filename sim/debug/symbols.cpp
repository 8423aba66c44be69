#include "sim/debug/symbols.h"

#include <gelf.h>
#include <libelf.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

bool Symbols::read(const std::string& path, std::string* error) {
  if (elf_version(EV_CURRENT) == EV_NONE) return *error = "libelf is out of date", false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return *error = path + ": " + std::strerror(errno), false;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  if (!elf) {
    close(fd);
    return *error = path + ": not an ELF file", false;
  }
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr header;
    if (!gelf_getshdr(scn, &header) || header.sh_type != SHT_SYMTAB || header.sh_entsize == 0) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) continue;
    std::size_t count = header.sh_size / header.sh_entsize;
    for (std::size_t k = 0; k < count; ++k) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(k), &sym) || GELF_ST_TYPE(sym.st_info) != STT_FUNC) continue;
      const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
      if (!name || !*name) continue;
      add({static_cast<std::uint32_t>(sym.st_value), static_cast<std::uint32_t>(sym.st_size), demangled(name)});
    }
  }
  elf_end(elf);
  close(fd);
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
