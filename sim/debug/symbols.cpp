/*
 * Finds functions by address or by name, and reads instruction words and jump targets from the
 * core's memory. Lookups go through one vector, sorted by address at the first lookup after an
 * add. The indices they return are positions in that sorted vector, so an add followed by another
 * lookup can change which function an index means.
 */
#include "sim/debug/symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "sim/m4k/opcodes.h"

namespace sim::debug {
namespace {

// C++ names as the source writes them; others as they are.
std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that is not a mangled C++ one gives a nonzero status and is kept. The buffer comes from
  // malloc, hence the free, which accepts null.
  std::string result = status == 0 && text ? text : name;
  std::free(text);
  return result;
}

}  // namespace

Symbols::Symbols(const std::vector<emulated::ElfFunction>& functions) {
  for (const emulated::ElfFunction& f : functions) add({f.address, f.size, demangled(f.name.c_str())});
}

void Symbols::sort() {
  if (sorted_) return;
  std::sort(functions_.begin(), functions_.end(),
            [](const Function& a, const Function& b) { return a.address < b.address; });
  sorted_ = true;
}

std::vector<int> Symbols::named(const std::string& name) {
  sort();
  std::vector<int> found;
  for (int k = 0; k < static_cast<int>(functions_.size()); ++k) {
    const std::string& full = functions_[static_cast<std::size_t>(k)].name;
    // A whole match drops any partial ones found so far.
    if (full == name) return {k};
    // The '(' must follow directly, so "printLine2" does not match "printLine21(int)".
    if (full.size() > name.size() && full.compare(0, name.size(), name) == 0 && full[name.size()] == '(')
      found.push_back(k);
  }
  return found;
}

// `why` is written only on failure, and must then point to a string.
int Symbols::one_named(const std::string& name, std::string* why) {
  std::vector<int> found = named(name);
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    *why = "the image has no function '" + name + "'";
  } else {
    *why = "'" + name + "' names " + std::to_string(found.size()) + " functions; give one whole:";
    for (int k : found) *why += " '" + function(k).name + "'";
  }
  return -1;
}

int Symbols::find(std::uint32_t address) {
  sort();
  // Finds the first function beyond the address; the one before it is the only candidate. With
  // functions at 0x100 and 0x200, address 0x180 leads to the one at 0x100.
  auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                [](std::uint32_t a, const Function& f) { return a < f.address; });
  if (after == functions_.begin()) return -1;
  const Function& f = *(after - 1);
  // Comparing the offset with the size avoids adding address and size, which could overflow. A
  // last function of size 0 has no upper end.
  bool inside = f.size ? address - f.address < f.size : after == functions_.end() || address < after->address;
  return inside ? static_cast<int>(after - 1 - functions_.begin()) : -1;
}

std::optional<std::uint32_t> word_at(const m4k::Core& core, std::uint32_t address) {
  std::uint32_t word = 0;
  for (int k = 3; k >= 0; --k) {
    std::uint8_t byte = 0;
    if (!core.peek(address + static_cast<std::uint32_t>(k), byte)) return std::nullopt;
    word = word << 8 | byte;
  }
  return word;
}

std::optional<std::uint32_t> jump_at(const m4k::Core& core, std::uint32_t address) {
  std::optional<std::uint32_t> insn = word_at(core, address);
  if (!insn || *insn >> 26 != m4k::op::kJ) return std::nullopt;
  // The jump holds a 26-bit word index; the top four bits come from the address of the following
  // instruction. Index 0x40 at 0x9D000000 gives 0x90000100.
  return ((address + 4) & 0xF0000000u) | ((*insn & 0x03FFFFFFu) << 2);
}

}  // namespace sim::debug
