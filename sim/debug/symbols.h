// The functions of a chip image by address, from the symbols its loader
// read, for the profile: which function an address lies in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/emulated/elf_image.h"
#include "sim/m4k/core.h"

namespace sim::debug {

struct Function {
  std::uint32_t address = 0, size = 0;
  std::string name;
};

class Symbols {
 public:
  Symbols() = default;
  // The image's function symbols, C++ names as the source writes them.
  explicit Symbols(const std::vector<emulated::ElfFunction>& functions);
  void add(Function f) { functions_.push_back(std::move(f)), sorted_ = false; }
  // The function whose bytes hold `address` (a symbol of size 0 holds up to
  // the next one), or -1.
  int find(std::uint32_t address);
  const Function& function(int index) const { return functions_[static_cast<std::size_t>(index)]; }
  // The functions called `name`: the one whose whole name it is, or else
  // every one it names without its parameters ("printLine2").
  std::vector<int> named(const std::string& name);
  // The one function `name` names, or -1 with why not in *why.
  int one_named(const std::string& name, std::string* why);

 private:
  void sort();

  std::vector<Function> functions_;
  bool sorted_ = false;
};

// The instruction word at `address` (little-endian, as the core fetches it),
// or nullopt where the image has no memory.
std::optional<std::uint32_t> word_at(const m4k::Core& core, std::uint32_t address);

// The target of the jump that the code at `address` starts with (an
// interrupt vector's entry, which the linker leaves outside every symbol).
std::optional<std::uint32_t> jump_at(const m4k::Core& core, std::uint32_t address);

}  // namespace sim::debug
