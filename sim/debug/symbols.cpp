/*
 * Finds which function an address lies in by binary search over a table sorted only when a lookup
 * follows an addition, so an index from find() may name another function after the next add() and
 * find().
 */
#include "sim/debug/symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace sim::debug {
namespace {

// C++ names as the source writes them; others as they are.
std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && text ? text : name;
  // The demangler allocates its result with malloc; on failure it is null, which free() accepts.
  std::free(text);
  return result;
}

}  // namespace

Symbols::Symbols(const std::vector<emulated::ElfFunction>& functions) {
  for (const emulated::ElfFunction& f : functions) add({f.address, f.size, demangled(f.name.c_str())});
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
  // f.address is at most address, so the subtraction cannot wrap: with size 0x10 at 0x100, 0x10F
  // is inside and 0x110 gives -1.
  bool inside = f.size ? address - f.address < f.size : after == functions_.end() || address < after->address;
  return inside ? static_cast<int>(after - 1 - functions_.begin()) : -1;
}

}  // namespace sim::debug
