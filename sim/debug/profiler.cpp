#include "sim/debug/profiler.h"

#include <cinttypes>
#include <cstdio>
#include <set>

namespace sim::debug {
namespace {

std::string hex_name(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, address);
  return text;
}

}  // namespace

Profiler::Profiler(m4k::Core& core, Symbols symbols)
    : core_(core), symbols_(std::move(symbols)), start_(core.now()), last_(core.now()) {
  stack_.push_back({function_at(core.pc()), -1, kNoReturn, start_, false, -1});
}

// The profile's function for code at `address`: its symbol's; for code in
// no symbol that starts with a jump (an interrupt vector's entry), the
// function it jumps to; otherwise one named by the address.
int Profiler::function_at(std::uint32_t address) {
  auto known = by_address_.find(address);
  if (known != by_address_.end()) return known->second;
  int id = resolve(address, 0);
  by_address_.emplace(address, id);
  return id;
}

int Profiler::function_of_symbol(int symbol) {
  auto [it, added] = by_symbol_.emplace(symbol, static_cast<int>(names_.size()));
  if (added) names_.push_back(symbols_.function(symbol).name), self_.push_back(0);
  return it->second;
}

int Profiler::resolve(std::uint32_t address, int depth) {
  int symbol = symbols_.find(address);
  if (symbol >= 0) return function_of_symbol(symbol);
  if (depth == 0) {
    if (std::optional<std::uint32_t> target = jump_at(core_, address)) return resolve(*target, 1);
  }
  names_.push_back(hex_name(address));
  self_.push_back(0);
  return static_cast<int>(names_.size()) - 1;
}

void Profiler::charge(Cycles now) {
  self_[static_cast<std::size_t>(stack_.back().function)] += now - last_;
  last_ = now;
}

void Profiler::enter(std::uint32_t target, std::uint32_t returns_to, Cycles now, int vector) {
  charge(now);
  if (stack_.size() >= kMaxDepth) return;  // deeper calls count in their caller
  stack_.push_back({function_at(target), stack_.back().function, returns_to, now, false, vector});
  if (listener_) listener_->entered(stack_.back().function, vector, now);
}

void Profiler::leave(Cycles now) {
  const Frame& f = stack_.back();
  Edge& e = edges_[{f.caller, f.function}];
  e.calls++;
  e.inclusive += now - f.entered;
  if (listener_) listener_->left(f.function, f.vector, f.entered, now);
  stack_.pop_back();
}

int Profiler::function_named(const std::string& name, std::string* why) {
  int symbol = symbols_.one_named(name, why);
  return symbol < 0 ? -1 : function_of_symbol(symbol);
}

void Profiler::on_call(std::uint32_t from, std::uint32_t target, Cycles now) { enter(target, from + 8, now); }

void Profiler::on_register_jump(std::uint32_t, std::uint32_t target, Cycles now) {
  // The matching call, near the top and above any interrupt that is running.
  for (std::size_t k = stack_.size(), seen = 0; k > 1 && seen < kReturnSearch; --k, ++seen) {
    const Frame& f = stack_[k - 1];
    if (f.returns_to == kNoReturn) return;
    if (f.returns_to != target) continue;
    charge(now);
    while (stack_.size() >= k) leave(now);
    return;
  }
}

void Profiler::on_interrupt(int vector, std::uint32_t handler, Cycles now) { interrupted(handler, now, vector); }
void Profiler::on_exception(std::uint32_t handler, Cycles now) { interrupted(handler, now, -1); }

void Profiler::interrupted(std::uint32_t handler, Cycles now, int vector) {
  enter(handler, kNoReturn, now, vector);
  stack_.back().in_delay_slot = core_.cp0(m4k::cp0::kCause) & m4k::cp0::cause::kBD;
}

// The eret ends the interrupt on top and whatever it called that never
// returned. One taken in a delay slot resumes at the branch, which runs
// again: a call made there is made anew, so the first one is forgotten.
void Profiler::on_eret(std::uint32_t resumes_at, Cycles now) {
  charge(now);
  while (stack_.size() > 1) {
    bool interrupt = stack_.back().returns_to == kNoReturn, in_slot = stack_.back().in_delay_slot;
    leave(now);
    if (!interrupt) continue;
    if (in_slot && stack_.size() > 1 && stack_.back().returns_to == resumes_at + 8) {
      if (listener_) listener_->left(stack_.back().function, -1, stack_.back().entered, now);
      stack_.pop_back();
    }
    return;
  }
}

std::string Profiler::callgrind(Cycles now, const std::string& command, const std::string& note) {
  charge(now);
  // Calls still running count as far as they got, as if they returned now.
  std::map<std::pair<int, int>, Edge> edges = edges_;
  for (std::size_t k = stack_.size(); k > 1; --k) {
    const Frame& f = stack_[k - 1];
    Edge& e = edges[{f.caller, f.function}];
    e.calls++;
    e.inclusive += now - f.entered;
  }
  std::string out = "# callgrind format\nversion: 1\ncreator: board\ncmd: " + command +
                    (note.empty() ? "" : "\ndesc: Note: " + note) +
                    "\npositions: line\nevents: Cycles\nsummary: " + std::to_string(total(now)) + "\n\n";
  std::set<int> named;
  auto name = [&](int id) {
    std::string text = "(" + std::to_string(id + 1) + ")";
    if (named.insert(id).second) text += " " + names_[static_cast<std::size_t>(id)];
    return text;
  };
  // No source positions: every cost is at line 0 of an unnamed file.
  out += "fl=(1) ???\n";
  for (int id = 0; id < static_cast<int>(names_.size()); ++id) {
    auto from = edges.lower_bound({id, -1});
    bool calls = from != edges.end() && from->first.first == id;
    if (self_[static_cast<std::size_t>(id)] == 0 && !calls) continue;
    out += "fn=" + name(id) + "\n0 " + std::to_string(self_[static_cast<std::size_t>(id)]) + "\n";
    for (auto it = from; it != edges.end() && it->first.first == id; ++it) {
      out += "cfn=" + name(it->first.second) + "\ncalls=" + std::to_string(it->second.calls) + " 0\n0 " +
             std::to_string(it->second.inclusive) + "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace sim::debug
