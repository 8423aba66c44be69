// The profile's call stack, fed the core's events by hand: self cycles add
// up to the total, a call's inclusive cycles end at the jump to its return
// address, an interrupt is a call from the function it cut into (its routine
// found through the vector's jump) and ends at its eret, and a jump that
// returns past several calls ends them all.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "sim/debug/profiler.h"
#include "tests/m4k_asm.h"

namespace {

using sim::debug::Profiler;
using sim::debug::Symbols;

struct NoPeripherals : sim::m4k::Owner {
  std::uint32_t sfr_read(std::uint32_t, sim::Cycles) override { return 0; }
  void sfr_write(std::uint32_t, std::uint32_t, std::uint32_t, sim::Cycles) override {}
  std::uint32_t count_read(sim::Cycles) override { return 0; }
  void count_write(std::uint32_t, sim::Cycles) override {}
};

// The callgrind text read back: self cycles by function, and calls and
// inclusive cycles by (caller, callee).
struct Read {
  std::uint64_t summary = 0;
  std::map<std::string, std::uint64_t> self;
  std::map<std::pair<std::string, std::string>, std::pair<std::uint64_t, std::uint64_t>> calls;
  std::pair<std::uint64_t, std::uint64_t> edge(const std::string& caller, const std::string& callee) {
    return calls[{caller, callee}];
  }
};

Read read_callgrind(const std::string& text) {
  Read r;
  std::map<std::string, std::string> names;  // "(n)" -> name
  auto named = [&](const std::string& field) {
    std::string id = field.substr(0, field.find(')') + 1);
    if (field.size() > id.size()) names[id] = field.substr(id.size() + 1);
    return names[id];
  };
  std::istringstream in(text);
  std::string line, fn, cfn;
  std::uint64_t pending_calls = 0;
  bool after_calls = false;
  while (std::getline(in, line)) {
    if (line.rfind("summary: ", 0) == 0) r.summary = std::stoull(line.substr(9));
    else if (line.rfind("fn=", 0) == 0) fn = named(line.substr(3));
    else if (line.rfind("cfn=", 0) == 0) cfn = named(line.substr(4));
    else if (line.rfind("calls=", 0) == 0) pending_calls = std::stoull(line.substr(6)), after_calls = true;
    else if (line.rfind("0 ", 0) == 0 && after_calls) {
      r.calls[{fn, cfn}] = {pending_calls, std::stoull(line.substr(2))};
      after_calls = false;
    } else if (line.rfind("0 ", 0) == 0) {
      r.self[fn] += std::stoull(line.substr(2));
    }
  }
  return r;
}

class ProfilerTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kMain = 0x9D000100, kF = 0x9D000200, kG = 0x9D000300, kIsr = 0x9D000400;
  static constexpr std::uint32_t kVector = 0x9D001000;  // an entry outside any symbol: j isr; nop

  void SetUp() override {
    core_ = std::make_unique<sim::m4k::Core>(owner_);
    std::uint32_t stub[2] = {m4k_asm::j(kIsr), 0};
    ASSERT_TRUE(core_->load(kVector, stub, sizeof stub));
    Symbols symbols;
    symbols.add({0xBFC00000, 0x100, "_reset"});
    symbols.add({kMain, 0x100, "main"});
    symbols.add({kF, 0x100, "f"});
    symbols.add({kG, 0x100, "g"});
    symbols.add({kIsr, 0x100, "isr"});
    profiler_ = std::make_unique<Profiler>(*core_, std::move(symbols));
  }

  NoPeripherals owner_;
  std::unique_ptr<sim::m4k::Core> core_;
  std::unique_ptr<Profiler> profiler_;
};

TEST_F(ProfilerTest, CallsInterruptsAndReturnsAddUpToTheTotal) {
  Profiler& p = *profiler_;
  p.on_call(0xBFC00010, kMain, 10);
  p.on_call(kMain + 0x10, kF, 20);
  p.on_interrupt(8, kVector, 30);
  p.on_call(kIsr + 0x20, kG, 45);
  p.on_register_jump(kG + 0x8, kIsr + 0x28, 50);  // g returns
  p.on_register_jump(kIsr + 0x30, 0x9D00FFF0, 55);  // a jump through a register that is no return
  p.on_eret(kF + 0x40, 60);
  p.on_register_jump(kF + 0x50, kMain + 0x18, 70);  // f returns
  Read r = read_callgrind(p.callgrind(100, "image.elf"));

  EXPECT_EQ(r.summary, 100u);
  EXPECT_EQ(r.self["_reset"], 10u);
  EXPECT_EQ(r.self["main"], 10u + 30u);
  EXPECT_EQ(r.self["f"], 10u + 10u);
  EXPECT_EQ(r.self["isr"], 15u + 10u);  // the vector's jump leads to the routine's name
  EXPECT_EQ(r.self["g"], 5u);
  std::uint64_t sum = 0;
  for (auto& [name, cycles] : r.self) sum += cycles;
  EXPECT_EQ(sum, 100u);

  using Edge = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(r.edge("f", "isr"), Edge(1, 30));  // from entry to eret, inside the function it cut into
  EXPECT_EQ(r.edge("isr", "g"), Edge(1, 5));
  EXPECT_EQ(r.edge("main", "f"), Edge(1, 50));
  EXPECT_EQ(r.edge("_reset", "main"), Edge(1, 90));  // still running at the end: as far as it got
}

TEST_F(ProfilerTest, AReturnPastSeveralCallsEndsThemButNeverCrossesAnInterrupt) {
  Profiler& p = *profiler_;
  p.on_call(0xBFC00010, kMain, 0);
  p.on_call(kMain + 0x10, kF, 10);
  p.on_call(kF + 0x10, kG, 20);
  p.on_register_jump(kG + 0x40, kMain + 0x18, 30);  // back to main at once: f and g end
  p.on_interrupt(8, kVector, 40);
  p.on_register_jump(kIsr + 0x10, 0xBFC00018, 45);  // main's return address, but inside the routine
  p.on_eret(kMain + 0x20, 50);
  Read r = read_callgrind(p.callgrind(60, "image.elf"));

  using Edge = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(r.edge("main", "f"), Edge(1, 20));
  EXPECT_EQ(r.edge("f", "g"), Edge(1, 10));
  EXPECT_EQ(r.edge("main", "isr"), Edge(1, 10));
  EXPECT_EQ(r.edge("_reset", "main"), Edge(1, 60));
  EXPECT_EQ(r.self["isr"], 10u);
}

}  // namespace
