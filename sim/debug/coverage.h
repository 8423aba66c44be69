// Line, function and branch coverage of a chip image's run, as an LCOV
// tracefile (lcov -a merges runs, genhtml renders them). The core counts
// each instruction it runs and each branch it takes; the image's DWARF line
// table (sim/debug/line_table.h) turns those into source lines:
//   - a line's count is how often its code was reached: the most any of its
//     stretches' first instructions ran within one function, added up over
//     the functions it is compiled into (an inline function's line counts
//     each place it was inlined);
//   - a function's count (FNDA) is how often its first instruction ran;
//   - each conditional branch is a BRDA pair: taken, and not taken.
// Only code that lies in a function of the image's symbol table counts: the
// line table also holds what the linker dropped, at address 0.
#pragma once

#include <memory>
#include <string>

#include "sim/debug/line_table.h"
#include "sim/debug/symbols.h"
#include "sim/emulated/emulated_cpu.h"

namespace sim::debug {

class Coverage : public emulated::Supervisor, public m4k::Observer {
 public:
  // Counting starts now.
  Coverage(m4k::Core& core, LineTable table, Symbols symbols);
  ~Coverage() override;
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;

  // emulated::Supervisor: it only needs the core to run observed (and count).
  m4k::Observer& observer() override { return *this; }
  Cycles look_at(Cycles) override { return ~Cycles{0}; }
  bool look(m4k::Stop) override { return false; }

  // The tracefile of what has run so far; `test` names the run (TN:).
  std::string lcov(const std::string& test);

 private:
  std::uint64_t runs(std::uint32_t address) const;
  std::uint64_t taken(std::uint32_t address) const;

  m4k::Core& core_;
  LineTable table_;
  Symbols symbols_;
  std::unique_ptr<m4k::InstructionCounts> counts_;
};

}  // namespace sim::debug
