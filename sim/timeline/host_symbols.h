// The names of the host program's own functions, for a timeline of the host
// build: the executable's symbol table, read once (libelf), with the
// program's load address, so that a thread or an interrupt routine the
// firmware hands over by its address is named as the source names it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::timeline {

class HostSymbols {
 public:
  // Reads /proc/self/exe; with no symbols every name is "".
  HostSymbols();
  // The demangled name of the function whose code holds `address`, or "".
  std::string name_of(std::uintptr_t address) const;

 private:
  struct Function {
    std::uintptr_t address, size;
    std::string name;  // as the table has it (mangled)
  };
  std::vector<Function> functions_;  // by address
};

}  // namespace sim::timeline
