// A profile of where a chip image's cycles go, by function, written in the
// callgrind format (callgrind_annotate, KCachegrind). Cycles between two
// events of the core (a call, a return, an interrupt entry, an eret) belong
// to the function on top of the profile's call stack. A call is a linking
// jump (jal, jalr, bal) and ends at the jump back to its return address; an
// interrupt is a call from the function it interrupted and ends at its eret.
// The total is the run's cycle count; self costs add up to it exactly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/debug/symbols.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/probes/call_listener.h"

namespace sim::debug {

class Profiler : public m4k::Observer, public emulated::Supervisor {
 public:
  // Starts at the core's present time, in the function at its PC.
  Profiler(m4k::Core& core, Symbols symbols);

  // m4k::Observer
  void on_call(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_register_jump(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_interrupt(int vector, std::uint32_t handler, Cycles now) override;
  void on_exception(std::uint32_t handler, Cycles now) override;
  void on_eret(std::uint32_t resumes_at, Cycles now) override;

  // emulated::Supervisor, for a profile without a debugger
  m4k::Observer& observer() override { return *this; }
  Cycles look_at(Cycles) override { return ~Cycles{0}; }
  bool look(m4k::Stop) override { return false; }

  // The profile up to `now` (calls still running counted as far as they got),
  // as a callgrind file's text; `command` names the run, `note` (if any) is
  // the file's description of what it holds.
  std::string callgrind(Cycles now, const std::string& command, const std::string& note = "");
  Cycles total(Cycles now) const { return now - start_; }

  // The profile's id of the function the image's symbols name `name` (the
  // whole name, or the name without its parameters when only one function
  // has it), or -1 with why not in *why.
  int function_named(const std::string& name, std::string* why);
  // Told of each call and interrupt as the profile takes it (nullptr: none).
  void set_call_listener(CallListener* listener) { listener_ = listener; }

 private:
  struct Frame {
    int function;
    int caller;
    std::uint32_t returns_to;  // kNoReturn for an interrupt or exception
    Cycles entered;
    bool in_delay_slot;  // an interrupt taken in a branch's delay slot
    int vector;          // the interrupt's vector, -1 for a call or an exception
  };
  struct Edge {
    std::uint64_t calls = 0;
    Cycles inclusive = 0;
  };
  static constexpr std::uint32_t kNoReturn = 1;  // no jump target is odd
  // Return addresses are looked for this far down the stack (a jump that
  // leaves more than one call at once).
  static constexpr std::size_t kReturnSearch = 8;
  static constexpr std::size_t kMaxDepth = 4096;

  void charge(Cycles now);
  void enter(std::uint32_t target, std::uint32_t returns_to, Cycles now, int vector = -1);
  void leave(Cycles now);
  void interrupted(std::uint32_t handler, Cycles now, int vector);
  int function_at(std::uint32_t address);
  int resolve(std::uint32_t address, int depth);
  int function_of_symbol(int symbol);

  m4k::Core& core_;
  Symbols symbols_;
  std::vector<std::string> names_;
  std::unordered_map<std::uint32_t, int> by_address_;
  std::unordered_map<int, int> by_symbol_;
  std::vector<Cycles> self_;
  std::map<std::pair<int, int>, Edge> edges_;  // (caller, callee)
  std::vector<Frame> stack_;
  Cycles start_, last_;
  CallListener* listener_ = nullptr;
};

}  // namespace sim::debug
