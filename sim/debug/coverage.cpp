/*
 * Turns the core's per-instruction counters into an LCOV tracefile. The constructor hands the core
 * a counter block to fill, and the destructor takes it back. In between, lcov() may be called at
 * any point: it walks the line table, groups counts by file, line and function, rereads the code
 * words to find branches, and passes each file's totals to append_file for printing. Counts are
 * only read here, so a second call reports the same run further on.
 */
#include "sim/debug/coverage.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/m4k/opcodes.h"

namespace sim::debug {
namespace {

using m4k::kPhysicalMask;

// A branch that may go either way: not `b` (beq $0, $0), `bal` or a branch
// that links (a call), nor one on two equal registers.
bool conditional_branch(std::uint32_t insn) {
  namespace op = m4k::op;
  namespace rt = m4k::regimm_rt;
  const std::uint32_t code = insn >> 26, rs = (insn >> 21) & 31, rt_field = (insn >> 16) & 31;
  switch (code) {
    // Compares register numbers, not their contents: a register against itself has its outcome
    // fixed, so one way could never be covered.
    case op::kBeq: case op::kBne: case op::kBeql: case op::kBnel: return rs != rt_field;
    case op::kBlez: case op::kBgtz: case op::kBlezl: case op::kBgtzl: return rs != 0;
    case op::kRegimm:
      return rs != 0 && (rt_field == rt::kBltz || rt_field == rt::kBgez || rt_field == rt::kBltzl ||
                         rt_field == rt::kBgezl);
    default: return false;
  }
}

// What one source file gathers.
struct FileCounts {
  // line -> (function symbol -> the most any stretch of the line there ran)
  std::map<int, std::map<int, std::uint64_t>> lines;
  // line -> its branches in address order: runs, taken
  std::map<int, std::vector<std::pair<std::uint64_t, std::uint64_t>>> branches;
  std::vector<std::pair<const SourceFunction*, std::uint64_t>> functions;
};

void append_file(std::string& out, const std::string& path, const FileCounts& file) {
  out += "SF:" + path + "\n";
  std::set<std::string> named;
  int hit = 0;
  for (const auto& [f, runs] : file.functions) {
    // The first entry of a name supplies its FN and FNDA lines; the runs of later ones are
    // dropped, which keeps FNF equal to the number of names printed.
    if (!named.insert(f->name).second) continue;  // one copy of a function the linker kept twice
    out += "FN:" + std::to_string(f->line) + "," + f->name + "\n";
    out += "FNDA:" + std::to_string(runs) + "," + f->name + "\n";
    hit += runs > 0;
  }
  out += "FNF:" + std::to_string(named.size()) + "\nFNH:" + std::to_string(hit) + "\n";
  int branches = 0, taken_branches = 0;
  for (const auto& [line, list] : file.branches) {
    for (std::size_t block = 0; block < list.size(); ++block) {
      const auto [runs, taken] = list[block];
      // Way 0 is taken, way 1 fell through: 10 runs with 3 taken give 3 and 7.
      const std::uint64_t ways[2] = {taken, runs - taken};
      for (int way = 0; way < 2; ++way) {
        // A dash marks a branch never reached, as opposed to 0 for a way not followed by a branch
        // that did run.
        out += "BRDA:" + std::to_string(line) + "," + std::to_string(block) + "," + std::to_string(way) + "," +
               (runs ? std::to_string(ways[way]) : std::string("-")) + "\n";
        ++branches;
        taken_branches += runs && ways[way];
      }
    }
  }
  out += "BRF:" + std::to_string(branches) + "\nBRH:" + std::to_string(taken_branches) + "\n";
  int lines_hit = 0;
  for (const auto& [line, by_function] : file.lines) {
    std::uint64_t count = 0;
    // Stretches that ran 5 and 3 times in one function and 2 in another arrive here as 5 and 2,
    // giving 7.
    for (const auto& [function, runs] : by_function) count += runs;
    out += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
    lines_hit += count > 0;
  }
  out += "LF:" + std::to_string(file.lines.size()) + "\nLH:" + std::to_string(lines_hit) + "\nend_of_record\n";
}

}  // namespace

Coverage::Coverage(m4k::Core& core, LineTable table, Symbols symbols)
    : core_(core),
      table_(std::move(table)),
      symbols_(std::move(symbols)),
      counts_(std::make_unique<m4k::InstructionCounts>()) {
  core_.count_instructions(counts_.get());
}

// The core holds a bare pointer to the counters, so it must let go before counts_ is destroyed,
// which happens after this body.
Coverage::~Coverage() { core_.count_instructions(nullptr); }

std::uint64_t Coverage::runs(std::uint32_t address) const {
  // Masked because counters are looked up by physical address; an address without a counter reads
  // as 0.
  const std::uint64_t* runs = counts_->runs_at(address & kPhysicalMask);
  return runs ? *runs : 0;
}

std::uint64_t Coverage::taken(std::uint32_t address) const {
  const std::uint64_t* taken = counts_->taken_at(address & kPhysicalMask);
  return taken ? *taken : 0;
}

std::string Coverage::lcov(const std::string& test) {
  std::map<int, FileCounts> files;
  for (const LineRow& row : table_.rows) {
    const int function = symbols_.find(row.address);
    if (function < 0) continue;
    // The lookup creates the entry at 0, so a line that never ran is still listed and counts in
    // LF.
    std::uint64_t& most = files[row.file].lines[row.line][function];
    most = std::max(most, runs(row.address));
    for (std::uint32_t a = row.address; a < row.end; a += 4) {
      std::optional<std::uint32_t> insn = word_at(core_, a);
      if (insn && conditional_branch(*insn)) files[row.file].branches[row.line].emplace_back(runs(a), taken(a));
    }
  }
  for (const SourceFunction& f : table_.functions)
    if (symbols_.find(f.entry) >= 0) files[f.file].functions.emplace_back(&f, runs(f.entry));
  std::string out;
  for (const auto& [file, counts] : files) {
    out += "TN:" + test + "\n";
    append_file(out, table_.files[static_cast<std::size_t>(file)], counts);
  }
  return out;
}

}  // namespace sim::debug
