/*
 * Collects the function symbols of the running executable, shifted to their run-time addresses and
 * sorted, so that a lookup is a binary search. Names stay mangled until one is asked for. If the
 * table cannot be read, the list stays empty and lookups return "".
 */
#include "sim/timeline/host_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace sim::timeline {
namespace {

// Where the executable was loaded: a position-independent one's symbols are
// offsets from it.
std::uintptr_t load_base(bool position_independent) {
  // A fixed-address executable's symbols already hold run-time addresses.
  if (!position_independent) return 0;
  Dl_info info{};
  static const int here = 0;
  // Any object inside the executable will do: dladdr finds the module that contains it and where
  // that was loaded.
  if (dladdr(&here, &info) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  // A plain C name such as main does not demangle and is returned unchanged. The buffer comes from
  // malloc, and freeing null is harmless.
  std::string result = status == 0 && text ? text : name;
  std::free(text);
  return result;
}

}  // namespace

HostSymbols::HostSymbols() {
  // libelf requires this call before any other.
  if (elf_version(EV_CURRENT) == EV_NONE) return;
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  GElf_Ehdr header;
  if (elf && gelf_getehdr(elf, &header)) {
    std::uintptr_t base = load_base(header.e_type == ET_DYN);
    for (Elf_Scn* section = nullptr; (section = elf_nextscn(elf, section)) != nullptr;) {
      GElf_Shdr shdr;
      if (!gelf_getshdr(section, &shdr) || shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
      Elf_Data* data = elf_getdata(section, nullptr);
      for (std::size_t k = 0; data && k < shdr.sh_size / shdr.sh_entsize; ++k) {
        GElf_Sym sym;
        if (!gelf_getsym(data, static_cast<int>(k), &sym) || GELF_ST_TYPE(sym.st_info) != STT_FUNC) continue;
        const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
        // The name is copied into a string, as libelf's pointer ends with elf_end.
        if (name && *name) functions_.push_back({base + sym.st_value, sym.st_size, name});
      }
    }
  }
  if (elf) elf_end(elf);
  ::close(fd);
  std::sort(functions_.begin(), functions_.end(),
            [](const Function& a, const Function& b) { return a.address < b.address; });
}

std::string HostSymbols::name_of(std::uintptr_t address) const {
  // Finds the first function that starts beyond the address; the candidate is the one before it.
  // With functions at 0x1000 (size 0x20) and 0x1040, 0x1010 gives the first, and 0x1030 lies in
  // the gap and gives "".
  auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                [](std::uintptr_t a, const Function& f) { return a < f.address; });
  if (after == functions_.begin()) return {};
  const Function& f = *(after - 1);
  // A symbol of size 0 counts as one byte long, so it still matches its exact address.
  if (address - f.address >= std::max<std::uintptr_t>(f.size, 1)) return {};
  return demangled(f.name);
}

}  // namespace sim::timeline
