// The emulated core's behaviour that the Unicorn comparison cannot reach:
// CP0, exceptions and their vectors, interrupts as the PIC32MX delivers them,
// WAIT and the exit, the register window and the cycle costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/m4k/core.h"
#include "sim/m4k/memory_map.h"
#include "tests/m4k_asm.h"

namespace sim::m4k {

// The core's stall tables, brought up to date as the next fetch would, against
// a whole recompute over the same bytes.
struct LateTableProbe {
  static ::testing::AssertionResult agrees(Core& core) {
    ::testing::AssertionResult flash = agrees("flash", core.flash_.data(), core.flash_late_, kFlashBase);
    return flash ? agrees("boot flash", core.boot_.data(), core.boot_late_, kBootBase) : flash;
  }

  template <class Table>
  static ::testing::AssertionResult agrees(const char* region_name, const std::uint8_t* code, Table& kept,
                                           std::uint32_t region) {
    kept.bring_up_to_date(code, region);
    Table whole;
    Core::relate_words(code, whole.stall.data(), whole.reads_target.data(), whole.stall.size(), region);
    for (std::size_t i = 0; i < whole.stall.size(); ++i) {
      if (kept.stall[i] != whole.stall[i])
        return ::testing::AssertionFailure() << region_name << " word " << i << ": kept " << int{kept.stall[i]}
                                             << ", worked out whole " << int{whole.stall[i]};
    }
    if (kept.reads_target != whole.reads_target)
      return ::testing::AssertionFailure() << region_name << ": the delay slots that read their target differ";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace sim::m4k

namespace {

using namespace m4k_asm;
using sim::m4k::Core;
using sim::m4k::ExcCode;
using sim::m4k::Stop;
namespace cp0 = sim::m4k::cp0;

constexpr Word kCode = 0x9D000000;   // program flash, KSEG0
constexpr Word kRamCode = 0x80004000;  // RAM, made executable by the tests that run code there
constexpr Word kEBase = 0x9D000000;  // exception base the fixture programs
constexpr Word kGeneral = kEBase + 0x180;
constexpr Word kUartTx = 0xBF806020;  // any word of the register window

struct SfrAccess {
  Word addr, value, lanes;
  bool write;
  sim::Cycles at;
};

class FakeOwner : public sim::m4k::Owner {
 public:
  std::uint32_t sfr_read(std::uint32_t phys, sim::Cycles now) override {
    log.push_back({phys, read_value, 0, false, now});
    return read_value;
  }
  void sfr_write(std::uint32_t phys, std::uint32_t value, std::uint32_t lanes, sim::Cycles now) override {
    log.push_back({phys, value, lanes, true, now});
  }
  std::uint32_t count_read(sim::Cycles now) override { return static_cast<std::uint32_t>(now / 2) + count_base; }
  void count_write(std::uint32_t value, sim::Cycles) override { count_written = value; }
  void compare_written(std::uint32_t value, sim::Cycles) override { compare = value; }

  std::vector<SfrAccess> log;
  Word read_value = 0x44332211;
  Word count_base = 0, count_written = 0, compare = 0;
};

// The firmware's start-up as far as the core sees it: EBase = kEBase,
// Cause.IV = 1, IntCtl.VS = 1, then Status = `status` (t9 is left with it).
std::vector<Word> start_up(Word status) {
  return {lui(t9, kEBase >> 16),          mtc0(t9, cp0::kPrid, cp0::kEBaseSelect),
          lui(t9, cp0::cause::kIV >> 16), mtc0(t9, cp0::kCause),
          ori(t9, zero, 0x20),            mtc0(t9, cp0::kStatus, cp0::kIntCtlSelect),
          lui(t9, status >> 16),          ori(t9, t9, status & 0xFFFF),
          mtc0(t9, cp0::kStatus)};
}

class M4kCore : public ::testing::Test {
 protected:
  // Loads the words at kCode behind a prologue that leaves the core as the
  // firmware's start-up does: EBase = kEBase, Status = 0 (BEV, ERL, EXL off),
  // Cause.IV = 1, IntCtl.VS = 1. The program starts after it.
  void program(std::vector<Word> body, Word status = 0, Word where = kCode) {
    std::vector<Word> code = start_up(status);
    code.push_back(addu(t9, zero, zero));
    start = where + 4 * static_cast<Word>(code.size());
    code.insert(code.end(), body.begin(), body.end());
    ASSERT_TRUE(core.load(where, code.data(), code.size() * 4));
    core.set_interrupt_request(0, 0);
    core.set_pc(where);
    ASSERT_EQ(core.run(core.now() + 10), Stop::kLimit);  // the prologue
    ASSERT_EQ(core.pc(), start);
    base_cycles = core.now();
  }
  Word at(int index) const { return start + 4 * static_cast<Word>(index); }
  // Runs the body's first `n` instructions' worth of cycles (each costs at least one).
  Stop run(sim::Cycles cycles) { return core.run(core.now() + cycles); }

  FakeOwner owner;
  Core core{owner};
  Word start = 0;
  sim::Cycles base_cycles = 0;
};

TEST_F(M4kCore, DelaySlotsRunAfterTheBranchAndLikelyFormsAnnulThem) {
  program({
      addiu(t0, zero, 1),
      beq(zero, zero, 3),  // taken: the slot runs, then at(5)
      addiu(t1, zero, 2),  // delay slot
      addiu(t2, zero, 3),  // skipped
      addiu(t2, zero, 4),  // skipped
      nop(),
      beql(t0, zero, 2),   // not taken: its slot is annulled
      addiu(t3, zero, 5),  // annulled
      jal(kCode + 0x100),
      addiu(t4, zero, 6),  // delay slot of jal
  });
  ASSERT_EQ(run(8), Stop::kLimit);  // eight clocks: the annulled slot takes one, taken branches none extra
  EXPECT_EQ(core.gpr(t1), 2u);
  EXPECT_EQ(core.gpr(t2), 0u);
  EXPECT_EQ(core.gpr(t3), 0u);
  EXPECT_EQ(core.gpr(t4), 6u);
  EXPECT_EQ(core.gpr(ra), at(10));
  EXPECT_EQ(core.pc(), kCode + 0x100);
}

TEST_F(M4kCore, RegisterWindowAccessesReachTheOwnerWithLanesAndTime) {
  program({
      lui(s0, 0xBF80), ori(s0, s0, 0x6020),  // kUartTx
      ori(t0, zero, 0xABCD),
      sw(t0, 0, s0), sh(t0, 2, s0), sb(t0, 1, s0),
      lw(t1, 0, s0), lbu(t2, 2, s0), lh(t3, 2, s0),
  });
  run(3 + 3 * 2 + 3 * 2);
  ASSERT_EQ(owner.log.size(), 6u);
  const Word phys = kUartTx & 0x1FFFFFFF;
  EXPECT_EQ(owner.log[0].addr, phys);
  EXPECT_EQ(owner.log[0].lanes, 0xFFFFFFFFu);
  EXPECT_EQ(owner.log[1].lanes, 0xFFFF0000u);
  EXPECT_EQ(owner.log[1].value, 0xABCD0000u);
  EXPECT_EQ(owner.log[2].lanes, 0x0000FF00u);
  EXPECT_EQ(owner.log[2].value, 0x0000CD00u);
  for (const auto& a : owner.log) EXPECT_EQ(a.addr, phys);
  EXPECT_EQ(core.gpr(t1), 0x44332211u);
  EXPECT_EQ(core.gpr(t2), 0x33u);
  EXPECT_EQ(core.gpr(t3), 0x4433u);
  // Each access sees the clock of its own instruction: three 1-cycle
  // instructions, then window accesses of 2 cycles each.
  EXPECT_EQ(owner.log[0].at, base_cycles + 4);
  EXPECT_EQ(owner.log[1].at, base_cycles + 6);
  EXPECT_EQ(owner.log[5].at, base_cycles + 14);
}

// The pipeline's costs: a taken branch costs only its slot; a load's or
// mfhi/mflo's result stalls the next instruction that reads it; a divide
// runs beside the pipeline until HI/LO is wanted.
TEST_F(M4kCore, CyclesFollowTheCostTable) {
  namespace cost = sim::m4k::cost;
  struct Case {
    const char* what;
    std::vector<Word> body;
    sim::Cycles cycles;
  };
  const Word ram = lui(s0, 0x8000);
  const Case cases[] = {
      {"three ALU", {addiu(t0, zero, 1), addu(t1, t0, t0), or_(t2, t1, t0)}, 3},
      {"taken branch", {b(1), nop(), nop()}, 3},
      {"untaken branch", {bne(zero, zero, 1), nop(), nop()}, 3},
      {"load, then its use", {ram, lw(t0, 0, s0), addu(t1, t0, t0)}, 3 + cost::kLoadUse},
      {"load, then a store of it", {ram, lbu(t0, 0, s0), sb(t0, 4, s0)}, 3 + cost::kLoadUse},
      {"load, then its use as a base", {ram, sw(s0, 0, s0), lw(t0, 0, s0), lw(t1, 4, t0)}, 4 + cost::kLoadUse},
      {"load, then other registers", {ram, lw(t0, 0, s0), addu(t1, s0, s0)}, 3},
      {"load, a gap, then its use", {ram, lw(t0, 0, s0), nop(), addu(t1, t0, t0)}, 4},
      {"load into zero", {ram, lw(zero, 0, s0), addu(t1, zero, zero)}, 3},
      {"load in a delay slot, used at the target", {ram, b(1), lh(t0, 0, s0), nop(), addu(t1, t0, t0)},
       4 + cost::kLoadUse},
      {"load in a delay slot, used after it only", {ram, b(2), lw(t0, 0, s0), addu(t1, t0, t0), nop()}, 4},
      {"load in an untaken branch's slot, used at the target only",
       {ram, bne(zero, zero, 2), lw(t0, 0, s0), nop(), addu(t1, t0, t0)}, 5},
      {"mflo, then its use", {mflo(t0), addu(t1, t0, t0)}, 2 + cost::kMoveFromHiLoUse},
      {"mult 16", {addiu(t0, zero, 7), mult(t0, t0)}, 1 + cost::kMult16},
      {"mult 32", {lui(t0, 0x1234), mult(t0, t0)}, 1 + cost::kMult32},
      {"mul 32", {lui(t0, 0x1234), mul(t1, t0, t0)}, 1 + cost::kMul32},
      {"div issues in a clock", {addiu(t0, zero, 100), div(t0, t0)}, 2},
      {"div 8, then mflo", {addiu(t0, zero, 100), div(t0, t0), mflo(t1)}, 1 + cost::kDivSigned[0] + 1},
      {"div negative 8, then mfhi", {addiu(t0, zero, -100), div(t0, t0), mfhi(t1)}, 1 + cost::kDivSigned[0] + 1},
      {"div 32, then mflo", {lui(t0, 0x4000), div(t0, t0), mflo(t1)}, 1 + cost::kDivSigned[3] + 1},
      {"divu 8 of 0xFF", {addiu(t0, zero, 0xFF), divu(t0, t0), mflo(t1)}, 1 + cost::kDivUnsigned[0] + 1},
      {"divu 32", {lui(t0, 0x8000), divu(t0, t0), mflo(t1)}, 1 + cost::kDivUnsigned[3] + 1},
      {"div beside eight independent instructions",
       {addiu(t0, zero, 100), div(t0, t0), nop(), nop(), nop(), nop(), nop(), nop(), nop(), nop(), mflo(t1)},
       1 + cost::kDivSigned[0] + 1},
      {"mult waits for a divide", {addiu(t0, zero, 100), div(t0, t0), mult(t0, t0)},
       1 + cost::kDivSigned[0] + cost::kMult16},
  };
  core.set_ram_exec_offset(0x4000);
  for (Word where : {kCode, kRamCode}) {  // flash code has its interlocks worked out at load, RAM code as it runs
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (where == kCode ? " in flash" : " in RAM"));
      program(c.body, 0, where);
      core.run(core.now() + c.cycles);
      EXPECT_EQ(core.pc(), at(static_cast<int>(c.body.size())));
      EXPECT_EQ(core.now() - base_cycles, c.cycles);
    }
  }
}

// Flash rewritten after loading: the interlock follows the new words, the
// word before a rewritten one included.
TEST_F(M4kCore, RewrittenFlashCostsAsItsNewWords) {
  program({lui(s0, 0x8000), lw(t0, 0, s0), addu(t1, s0, s0)});
  const Word use = addu(t1, t0, t0);
  ASSERT_TRUE(core.load(at(2), &use, 4));
  core.set_pc(at(0));
  sim::Cycles from = core.now();
  core.run(from + 4);
  EXPECT_EQ(core.pc(), at(3));
  EXPECT_EQ(core.now() - from, 3 + sim::m4k::cost::kLoadUse);
}

// A word rewritten into a branch puts the load after it in its delay slot:
// the load's successor is then the target, which here leaves t0 alone.
TEST_F(M4kCore, RewrittenFlashBranchTakesTheLoadAfterItToItsTarget) {
  program({lui(s0, 0x8000), nop(), lw(t0, 0, s0), addu(t1, t0, t0), nop()});
  const Word branch = b(2);  // over addu to the nop
  ASSERT_TRUE(core.load(at(1), &branch, 4));
  core.set_pc(at(0));
  sim::Cycles from = core.now();
  core.run(from + 4);
  EXPECT_EQ(core.pc(), at(5));
  EXPECT_EQ(core.now() - from, 4);
}

// Flash code that has run, rewritten, runs as its new words when run again:
// the word itself, a load before it (its interlock), and a load in the delay
// slot of a branch to it (its interlock at the branch's target).
TEST_F(M4kCore, FlashRunThenRewrittenRunsAsItsNewWords) {
  struct Case {
    const char* what;
    std::vector<Word> body;
    int index;  // the word rewritten, into `word`
    Word word;
    int pc_before, pc_after;  // where four cycles from the body's start reach, before and after
  };
  const Case cases[] = {
      {"a word rewritten into a branch", {nop(), nop(), nop(), nop(), nop(), nop()}, 0, b(2), 4, 5},
      {"a load before a word rewritten to use it", {lui(s0, 0x8000), lw(t0, 0, s0), addu(t1, s0, s0), nop(), nop()},
       2, addu(t1, t0, t0), 4, 3},
      {"a load in the slot of a branch to a word rewritten to use it",
       {lui(s0, 0x8000), b(2), lw(t0, 0, s0), nop(), nop(), nop(), nop()}, 4, addu(t1, t0, t0), 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program(c.body);
    run(4);
    EXPECT_EQ(core.pc(), at(c.pc_before));
    ASSERT_TRUE(core.load(at(c.index), &c.word, 4));
    core.set_pc(at(0));
    run(4);
    EXPECT_EQ(core.pc(), at(c.pc_after));
  }
}

// Random code written into flash piece by piece and byte by byte, a few
// changes between fetches: the stall table the core keeps up to date word by
// word is the one worked out whole. The code is crowded into a few clusters
// (the regions' ends among them), its branches and jumps lead into them, and
// loads and mfhi/mflo stand in delay slots and at targets.
TEST(M4kLateTable, KeptUpToDateAsWorkedOutWhole) {
  using sim::m4k::kBootBase;
  using sim::m4k::kBootSize;
  using sim::m4k::kFlashBase;
  using sim::m4k::kFlashSize;
  struct Cluster {
    Word phys, words;
  };
  constexpr Cluster kClusters[] = {{kFlashBase, 40},
                                   {kFlashBase + 0x8000, 40},
                                   {kFlashBase + kFlashSize - 160, 40},
                                   {kBootBase, 40},
                                   {kBootBase + kBootSize - 160, 40}};
  std::mt19937 rng(5);
  auto pick = [&](Word n) { return static_cast<Word>(rng() % n); };
  auto cluster_word = [&](const Cluster& c) { return c.phys + 4 * pick(c.words); };
  const Word regs[] = {t0, t1, t2};
  auto reg = [&] { return regs[pick(3)]; };
  // An instruction for the word at physical `at`.
  auto instruction = [&](Word at) -> Word {
    const Cluster& to = kClusters[pick(std::size(kClusters))];
    const std::int32_t offset = static_cast<std::int32_t>(cluster_word(to) - (at + 4)) / 4;
    const std::int32_t branch = offset >= -32768 && offset < 32768 ? offset : static_cast<std::int32_t>(pick(9)) - 4;
    switch (pick(16)) {
      case 0: case 1: case 2: return lw(reg(), 0, s0);
      case 3: return pick(2) ? mfhi(reg()) : mflo(reg());
      case 4: case 5: return addu(reg(), reg(), reg());
      case 6: return sw(reg(), 0, reg());
      case 7: return beq(reg(), reg(), branch);
      case 8: return bne(reg(), zero, branch);
      case 9: return beql(reg(), reg(), branch);
      case 10: return i_type(0x01, reg(), pick(2) ? 0x01 : 0x08, branch);  // bgez, or the trap tgei
      case 11: return pick(2) ? j(cluster_word(to)) : jal(cluster_word(to));
      case 12: return pick(2) ? jr(reg()) : jalr(ra, reg());
      case 13: return nop();
      default: return 0xFFFFFFFF;
    }
  };
  FakeOwner owner;
  Core core{owner};
  for (int step = 0; step < 400; ++step) {
    if (step % 200 == 199) core.erase();
    // Now and then more ranges than the core keeps apart.
    const int changes = step % 8 == 7 ? 16 : 1 + static_cast<int>(pick(8));
    for (int change = 0; change < changes; ++change) {
      const Cluster& c = kClusters[pick(std::size(kClusters))];
      const Word at = cluster_word(c), room = c.phys + 4 * c.words - at;
      std::vector<Word> words(1 + pick(std::min<Word>(room / 4, 8)));
      for (std::size_t k = 0; k < words.size(); ++k) words[k] = instruction(at + 4 * static_cast<Word>(k));
      // Mostly whole words; some from a byte inside the first to one inside the last.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
      const Word va = at | (pick(2) ? 0x80000000 : 0xA0000000), size = 4 * static_cast<Word>(words.size());
      const Word from = pick(3) ? 0 : pick(4), to = pick(3) ? size : std::max(from + 1, size - pick(4));
      if (pick(3)) {
        ASSERT_TRUE(core.load(va + from, bytes + from, to - from));
      } else {  // byte by byte, as a debugger writes
        for (Word k = from; k < to; ++k) ASSERT_TRUE(core.poke(va + k, bytes[k]));
      }
    }
    ASSERT_TRUE(sim::m4k::LateTableProbe::agrees(core)) << "step " << step;
  }
}

// Every exception class: its code, EPC, BadVAddr, the vector, and that the
// owner learns of it from run().
TEST_F(M4kCore, ExceptionsGoToTheGeneralVectorWithCauseEpcAndAddress) {
  struct Case {
    const char* what;
    std::vector<Word> body;
    int faulting;  // index of the faulting instruction in the body
    ExcCode code;
    Word address;  // BadVAddr for address errors; the fetch or data address otherwise
  };
  const Word hi = 0x7FFF;
  const Case cases[] = {
      {"add overflow", {lui(t0, hi), ori(t0, t0, 0xFFFF), add(t1, t0, t0)}, 2, ExcCode::kOverflow, 0},
      {"addi overflow", {lui(t0, hi), ori(t0, t0, 0xFFFF), addi(t1, t0, 1)}, 2, ExcCode::kOverflow, 0},
      {"sub overflow", {lui(t0, 0x8000), addiu(t1, zero, 1), sub(t2, t0, t1)}, 2, ExcCode::kOverflow, 0},
      {"trap", {teq(zero, zero)}, 0, ExcCode::kTrap, 0},
      {"syscall", {nop(), syscall()}, 1, ExcCode::kSyscall, 0},
      {"break", {break_()}, 0, ExcCode::kBreakpoint, 0},
      {"reserved SPECIAL", {special(0x05, 0, 0, 0)}, 0, ExcCode::kReserved, 0},
      {"reserved opcode", {0xFC000000}, 0, ExcCode::kReserved, 0},
      {"tlb instruction", {0x42000002}, 0, ExcCode::kReserved, 0},
      {"FPU load", {0xC4000000}, 0, ExcCode::kCopUnusable, 0},
      {"unaligned load", {addiu(t0, zero, 2), lui(t1, 0xA000), addu(t0, t0, t1), lw(t2, 0, t0)}, 3,
       ExcCode::kAddressLoad, 0xA0000002},
      {"unaligned store", {lui(t0, 0xA000), sh(t0, 1, t0)}, 1, ExcCode::kAddressStore, 0xA0000001},
      {"load beyond RAM", {lui(t0, 0xA001), lw(t1, 0, t0)}, 1, ExcCode::kBusData, 0xA0010000},
      {"store into flash", {lui(t0, 0x9D00), sw(t0, 0x40, t0)}, 1, ExcCode::kBusData, 0x9D000040},
      {"store into KUSEG", {lui(t0, 0x0000), sw(t0, 0x40, t0)}, 1, ExcCode::kBusData, 0x40},
      {"store beyond RAM", {lui(t0, 0xA000), ori(t0, t0, 0x8000), sb(t0, 0, t0)}, 2, ExcCode::kBusData, 0xA0008000},
      {"stack pushed below RAM", {lui(sp, 0x8000), sw(ra, -4, sp)}, 1, ExcCode::kBusData, 0x7FFFFFFC},
      {"load from KSEG2", {lui(t0, 0xC000), lw(t0, 0, t0)}, 1, ExcCode::kBusData, 0xC0000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program(c.body);
    ASSERT_EQ(run(200), Stop::kException);
    const auto& e = core.last_exception();
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.pc, at(c.faulting));
    EXPECT_EQ(core.cp0(14), at(c.faulting));                                        // EPC
    EXPECT_EQ((core.cp0(13) >> 2) & 31, static_cast<Word>(c.code));                 // Cause.ExcCode
    EXPECT_EQ(core.cp0(13) >> 31, 0u);                                              // not BD
    EXPECT_EQ(core.cp0(12) & 2, 2u);                                                // Status.EXL
    EXPECT_EQ(core.pc(), kGeneral);
    if (c.code == ExcCode::kAddressLoad || c.code == ExcCode::kAddressStore) {
      EXPECT_EQ(core.cp0(8), c.address);  // BadVAddr
    }
    if (c.address) {
      EXPECT_EQ(e.address, c.address);
    }
  }
}

// A wild guest: jumps to nowhere, to RAM (not executable after reset), to an
// odd address, and off the end of flash. Each is a fetch fault at the target.
TEST_F(M4kCore, FetchFaultsRaiseAtTheTarget) {
  struct Case {
    const char* what;
    Word target;
    ExcCode code;
  };
  const Case cases[] = {
      {"nowhere", 0x9E000000, ExcCode::kBusFetch},
      {"RAM", 0x80000100, ExcCode::kBusFetch},
      {"register window", 0xBF800000, ExcCode::kBusFetch},
      {"KUSEG", 0x00001000, ExcCode::kBusFetch},
      {"odd address", kCode + 0x102, ExcCode::kAddressLoad},
      {"past the end of flash", 0x9D020000, ExcCode::kBusFetch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program({lui(t0, c.target >> 16), ori(t0, t0, c.target & 0xFFFF), jr(t0), nop()});
    ASSERT_EQ(run(100), Stop::kException);
    EXPECT_EQ(core.last_exception().code, c.code);
    EXPECT_EQ(core.last_exception().pc, c.target);
    EXPECT_EQ(core.cp0(14), c.target);
    EXPECT_EQ(core.pc(), kGeneral);
  }
  // With the kernel program partition set, RAM runs code.
  core.set_ram_exec_offset(0x100);
  Word word = addiu(t5, zero, 9);
  ASSERT_TRUE(core.load(0x80000100, &word, 4));
  program({lui(t0, 0x8000), ori(t0, t0, 0x100), jr(t0), nop()});
  EXPECT_EQ(run(6), Stop::kLimit);
  EXPECT_EQ(core.gpr(t5), 9u);
}

TEST_F(M4kCore, AnExceptionInADelaySlotReturnsToTheBranch) {
  program({addiu(t0, zero, 0), beq(zero, zero, 4), syscall()});
  ASSERT_EQ(run(20), Stop::kException);
  EXPECT_EQ(core.last_exception().pc, at(2));
  EXPECT_EQ(core.cp0(14), at(1));
  EXPECT_EQ(core.cp0(13) >> 31, 1u);  // Cause.BD
  EXPECT_TRUE(core.last_exception().delay_slot);
}

TEST_F(M4kCore, ANestedExceptionKeepsEpcAndBevSelectsTheBootVector) {
  // Status.BEV = 1: the general vector is 0xBFC00380, where boot flash is erased (0xFFFFFFFF, RI).
  program({syscall()}, 0x00400000);
  ASSERT_EQ(run(20), Stop::kException);
  EXPECT_EQ(core.pc(), 0xBFC00380u);
  ASSERT_EQ(run(20), Stop::kException);
  EXPECT_EQ(core.last_exception().code, ExcCode::kReserved);
  EXPECT_TRUE(core.last_exception().nested);
  EXPECT_EQ(core.cp0(14), at(0));  // still the syscall
}

TEST_F(M4kCore, EretReturnsToEpcAndClearsExl) {
  std::vector<Word> handler = {mfc0(k0, cp0::kEpc), addiu(k0, k0, 4), mtc0(k0, cp0::kEpc), ehb(), eret()};
  ASSERT_TRUE(core.load(kGeneral, handler.data(), handler.size() * 4));
  program({syscall(), addiu(t0, zero, 7), sdbbp()});
  ASSERT_EQ(run(50), Stop::kException);
  EXPECT_EQ(run(50), Stop::kExit);
  EXPECT_EQ(core.gpr(t0), 7u);
  EXPECT_EQ(core.cp0(12) & 2, 0u);
}

class M4kInterrupts : public M4kCore {
 protected:
  // Handlers at the vector addresses: each records its vector in s1 and stops.
  void SetUp() override {
    for (Word v : {0u, 5u, 20u}) {
      std::vector<Word> handler = {addiu(s1, zero, static_cast<std::int32_t>(v)), sdbbp()};
      ASSERT_TRUE(core.load(kEBase + 0x200 + 32 * v, handler.data(), 8));
    }
    Word general[] = {addiu(s1, zero, -1), sdbbp()};
    ASSERT_TRUE(core.load(kGeneral, general, 8));
  }
};

TEST_F(M4kInterrupts, EntrySetsEpcRiplAndExlAndGoesToTheSpacedVector) {
  program({nop(), nop(), nop(), nop()}, 0x1 | (2u << 10));  // IE, IPL 2
  core.set_interrupt_request(3, 20);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s1), 20u);
  EXPECT_EQ(core.cp0(14), at(0));
  EXPECT_EQ((core.cp0(13) >> 10) & 0x3F, 3u);  // Cause.RIPL
  EXPECT_EQ((core.cp0(13) >> 2) & 31, 0u);     // ExcCode Int
  EXPECT_EQ(core.cp0(12) & 2, 2u);
  EXPECT_EQ(core.interrupts_taken(), 1u);
}

TEST_F(M4kInterrupts, MaskedByIeExlAndIpl) {
  struct Case {
    const char* what;
    Word status;
    int level;
  };
  const Case masked[] = {
      {"IE clear", 0, 7},
      {"EXL set", 0x3, 7},
      {"ERL set", 0x5, 7},
      {"level at IPL", 0x1 | (4u << 10), 4},
      {"level below IPL", 0x1 | (4u << 10), 3},
  };
  for (const Case& c : masked) {
    SCOPED_TRACE(c.what);
    program({nop(), nop(), nop(), nop()}, c.status);
    core.set_interrupt_request(c.level, 5);
    EXPECT_EQ(run(4), Stop::kLimit);
    EXPECT_EQ(core.pc(), at(4));
    EXPECT_EQ(core.interrupts_taken(), 0u);
  }
}

TEST_F(M4kInterrupts, EiTakesAPendingRequestAtTheNextInstructionAndDiMasksAtOnce) {
  program({ei(t1), addiu(t2, zero, 1), nop()}, 0);
  core.set_interrupt_request(1, 5);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s1), 5u);
  EXPECT_EQ(core.gpr(t1), 0x0u);  // ei returns Status as it was
  EXPECT_EQ(core.gpr(t2), 0u);
  EXPECT_EQ(core.cp0(14), at(1));

  program({di(t0), nop()}, 0x1);
  run(1);
  core.set_interrupt_request(1, 5);
  EXPECT_EQ(run(1), Stop::kLimit);
  EXPECT_EQ(core.gpr(t0), 0x1u);
  EXPECT_EQ(core.interrupts_taken(), 1u);  // only the first part's
}

// The same for a Status write that unmasks it, and for one that lowers IPL
// below it: taken before the next instruction, not some instructions later.
TEST_F(M4kInterrupts, AStatusWriteThatUnmasksTakesAPendingRequestAtTheNextInstruction) {
  const Word kIpl4 = 4u << 10;
  for (Word before : {Word{0}, 0x1 | kIpl4}) {
    SCOPED_TRACE(before);
    program({ori(t0, zero, 0x1), mtc0(t0, cp0::kStatus), addiu(t2, zero, 1), nop()}, before);
    core.set_interrupt_request(2, 5);
    ASSERT_EQ(run(100), Stop::kExit);
    EXPECT_EQ(core.gpr(s1), 5u);
    EXPECT_EQ(core.gpr(t2), 0u);
    EXPECT_EQ(core.cp0(14), at(2));
  }
}

// What gcc's interrupt attribute emits on entry: Status.IPL from Cause.RIPL,
// EXL and ERL cleared, IE set. A request at the same level then waits, a
// higher one nests.
TEST_F(M4kInterrupts, ThePrologueRaisesIplToTheRequestLevelAndAHigherRequestNests) {
  std::vector<Word> handler = {mfc0(k0, cp0::kCause), mfc0(k1, cp0::kStatus), ext(k0, k0, 10, 6),
                               ins(k1, k0, 10, 6), ins(k1, zero, 1, 4), mtc0(k1, cp0::kStatus),
                               ehb(), rdpgpr(t1, k0), mfc0(t2, cp0::kStatus, cp0::kSrsCtlSelect),
                               addiu(s3, s3, 1), nop(), nop()};
  ASSERT_TRUE(core.load(kEBase + 0x200 + 32 * 20, handler.data(), handler.size() * 4));
  program({nop(), nop()}, 0x1);
  core.set_interrupt_request(3, 20);
  run(5 + 9);  // entry and the prologue up to the addiu
  EXPECT_EQ(core.cp0(12) & 0xFC07u, (3u << 10) | 1u);  // IPL 3, IE, no EXL/ERL
  EXPECT_EQ(core.gpr(t1), core.gpr(k0));                // one register set
  EXPECT_EQ(core.gpr(t2), 0u);                          // SRSCtl: HSS = 0
  EXPECT_EQ(run(1), Stop::kLimit);                      // level 3 is not above IPL 3
  EXPECT_EQ(core.interrupts_taken(), 1u);
  core.set_interrupt_request(4, 5);
  EXPECT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s1), 5u);
  EXPECT_EQ(core.interrupts_taken(), 2u);
}

TEST_F(M4kInterrupts, InADelaySlotEpcIsTheBranchWithBd) {
  program({b(3), nop(), nop(), nop(), nop()}, 0x1);
  run(1);  // the branch: the core now sits at its slot
  core.set_interrupt_request(2, 0);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s1), 0u);
  EXPECT_EQ(core.cp0(14), at(0));
  EXPECT_EQ(core.cp0(13) >> 31, 1u);
}

TEST_F(M4kInterrupts, BevAndSingleVectorModesUseTheirFixedVectors) {
  program({nop()}, 0x1);
  std::vector<Word> to_iv0 = {mtc0(zero, cp0::kCause), nop()};  // Cause.IV = 0: interrupts at EBase + 0x180
  ASSERT_TRUE(core.load(at(0), to_iv0.data(), 8));
  run(1);
  core.set_interrupt_request(1, 20);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s1), static_cast<Word>(-1));

  // While BEV = 1 the bootstrap vectors: 0xBFC00400 with Cause.IV, 0xBFC00380 without.
  Word stop = sdbbp();
  for (Word vector : {0xBFC00400u, 0xBFC00380u}) {
    ASSERT_TRUE(core.load(vector, &stop, 4));
    program({nop()}, 0x00400001);
    if (vector == 0xBFC00380u) {
      ASSERT_TRUE(core.load(at(0), to_iv0.data(), 8));
      run(1);
    }
    core.set_interrupt_request(1, 20);
    EXPECT_EQ(run(100), Stop::kExit);
    EXPECT_EQ(core.pc(), vector);
  }
}

TEST_F(M4kInterrupts, AHandlerEndingInEretResumesAndCountsItsCycles) {
  std::vector<Word> handler = {addiu(s2, s2, 1), mtc0(zero, cp0::kStatus), eret()};  // clears IE: one entry only
  ASSERT_TRUE(core.load(kEBase + 0x200 + 32 * 5, handler.data(), handler.size() * 4));
  program({addiu(t0, zero, 1), addiu(t1, zero, 2), sdbbp()}, 0x1);
  core.set_interrupt_request(1, 5);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.gpr(s2), 1u);
  EXPECT_EQ(core.gpr(t1), 2u);
  EXPECT_EQ(core.vector_stats(5).entries, 1u);
  EXPECT_EQ(core.vector_stats(5).cycles, sim::m4k::cost::kExceptionEntry + 2 + sim::m4k::cost::kEret);
}

TEST_F(M4kInterrupts, WaitSleepsUntilARequestAndHaltsWithInterruptsOff) {
  program({wait(), addiu(t0, zero, 1)}, 0x1);
  EXPECT_EQ(run(100), Stop::kWait);
  const sim::Cycles slept = core.now();
  EXPECT_EQ(run(100), Stop::kWait);  // no time passes while nothing is pending
  EXPECT_EQ(core.now(), slept);
  core.set_now(slept + 1000);  // the owner skipped to its next event
  core.set_interrupt_request(1, 5);
  ASSERT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.cp0(14), at(1));  // returns after the wait

  program({wait()}, 0);
  EXPECT_EQ(run(100), Stop::kHalt);
  core.set_interrupt_request(7, 5);
  EXPECT_EQ(run(100), Stop::kHalt);
}

// Status.NMI and SR are set only by the reset that caused them: a write can
// clear them but never set them; the writable fields take what is written.
TEST_F(M4kCore, StatusNmiAndSrAreClearedByWritesButNeverSet) {
  const Word nmi = cp0::status::kNMI, sr = cp0::status::kSR, bev = cp0::status::kBEV, ipl = cp0::status::kIplMask;
  program({lui(t0, (nmi | sr | bev) >> 16), ori(t0, t0, ipl), mtc0(t0, cp0::kStatus), mfc0(t1, cp0::kStatus)});
  run(4);
  EXPECT_EQ(core.gpr(t1) & (nmi | sr), 0u);
  EXPECT_EQ(core.gpr(t1) & (bev | ipl), bev | ipl);
}

TEST_F(M4kCore, SdbbpStopsWithTheStatusInA0) {
  program({addiu(a0, zero, 3), sdbbp()});
  EXPECT_EQ(run(100), Stop::kExit);
  EXPECT_EQ(core.exit_status(), 3u);
  EXPECT_EQ(core.pc(), at(1));
}

TEST_F(M4kCore, CountGoesToTheOwnerAndCompareClearsTheTimerRequest) {
  owner.count_base = 1000;
  program({mfc0(t0, cp0::kCount), ori(t1, zero, 77), mtc0(t1, cp0::kCount), mtc0(t1, cp0::kCompare),
           mfc0(t2, cp0::kCompare), mfc0(t3, cp0::kCause)});
  core.set_timer_interrupt(true);
  EXPECT_EQ(core.cp0(13) >> 30 & 1, 1u);  // Cause.TI
  run(6);
  EXPECT_EQ(core.gpr(t0), 1000 + static_cast<Word>((base_cycles + 1) / 2));
  EXPECT_EQ(owner.count_written, 77u);
  EXPECT_EQ(owner.compare, 77u);
  EXPECT_EQ(core.gpr(t2), 77u);
  EXPECT_EQ(core.gpr(t3) >> 30 & 1, 0u);
}

TEST_F(M4kCore, LlScPairsAndEretBreaksThem) {
  program({lui(s0, 0xA000), ori(t0, zero, 5), ll(t1, 0, s0), sc(t0, 0, s0), ori(t2, zero, 6), sc(t2, 0, s0),
           lw(t3, 0, s0)});
  run(7);
  EXPECT_EQ(core.gpr(t0), 1u);
  EXPECT_EQ(core.gpr(t2), 0u);
  EXPECT_EQ(core.gpr(t3), 5u);
}

TEST(M4kLoad, AcceptsOnlyWholeRangesInsideOneRegion) {
  FakeOwner owner;
  Core core{owner};
  std::uint8_t bytes[16] = {};
  EXPECT_TRUE(core.load(0xBFC00BF0, bytes, 16));   // the config words
  EXPECT_FALSE(core.load(0xBFC00BF8, bytes, 16));  // past boot flash
  EXPECT_TRUE(core.load(0x9D01FFF0, bytes, 16));
  EXPECT_FALSE(core.load(0x9D01FFF8, bytes, 16));
  EXPECT_FALSE(core.load(0xBF800000, bytes, 4));   // not the register window
  EXPECT_FALSE(core.load(0x1D020000, bytes, 1));
  EXPECT_TRUE(core.load(0x00007FFF, bytes, 1));
  EXPECT_FALSE(core.load(0x00007FFF, bytes, 2));
  std::uint8_t v = 0;
  EXPECT_TRUE(core.peek(0xA0007FFF, v));
  EXPECT_FALSE(core.peek(0xBF800000, v));
}

// The polled registers: a status register that reads busy until an event at
// `ready_at`, on the owner's list when `listed`; and a free-running count
// (one step every 16 cycles) that changes with no event, never on the list
// unless `count_listed` (wrongly) puts it there. A write to the register
// window is the routine's acknowledgement: it withdraws the request.
constexpr Word kStatusReg = 0xBF805A10, kCountReg = 0xBF800610;

class PollOwner : public FakeOwner {
 public:
  std::uint32_t sfr_read(std::uint32_t phys, sim::Cycles now) override {
    ++reads;
    if (phys == (kCountReg & 0x1FFFFFFF)) return static_cast<std::uint32_t>(now / 16);
    return now < ready_at ? kBusy : 0;
  }
  void sfr_write(std::uint32_t, std::uint32_t, std::uint32_t, sim::Cycles) override {
    if (core) core->set_interrupt_request(0, 0);
  }
  bool sfr_read_repeats(std::uint32_t phys) const override {
    return phys == (kCountReg & 0x1FFFFFFF) ? count_listed : listed;
  }

  static constexpr Word kBusy = 0x800;
  sim::Cycles ready_at = 0;
  bool listed = false, count_listed = false;
  Core* core = nullptr;
  int reads = 0;
};

// A request for vector 20 at `level`, offered from the start or at the first
// event; its routine counts its entries in s2 and acknowledges.
struct Request {
  int level = 0;  // none
  bool from_start = false;
};

struct PollRun {
  std::vector<Word> loop;
  Word polled = kStatusReg;
  Word status = 0;  // the loop's Status (IE, IPL)
  Request request;
};

struct PollEnd {
  sim::Cycles at;
  std::uint64_t instructions;
  std::vector<Word> regs;
  int reads;
  std::uint64_t interrupts;
};

// Runs `loop` (after a prologue that sets EBase, Cause.IV, IntCtl.VS and
// Status, and a pointer to the register, before an sdbbp) as an owner does:
// up to each event, the status changing at the last.
PollEnd run_poll(const PollRun& r, std::vector<sim::Cycles> events, bool listed, bool count_listed = false) {
  PollOwner owner;
  owner.ready_at = events.back();
  owner.listed = listed;
  owner.count_listed = count_listed;
  Core core{owner};
  owner.core = &core;
  const Word routine[] = {lui(k1, 0xBF88), sw(zero, 0x30, k1), addiu(s2, s2, 1), eret()};
  EXPECT_TRUE(core.load(kEBase + 0x200 + 32 * 20, routine, sizeof routine));
  std::vector<Word> code = start_up(r.status);
  code.insert(code.end(), {lui(s0, r.polled >> 16), ori(s0, s0, r.polled & 0xFFFF), lui(gp, 0xA000)});
  code.insert(code.end(), r.loop.begin(), r.loop.end());
  code.push_back(sdbbp());
  EXPECT_TRUE(core.load(kCode, code.data(), code.size() * 4));
  core.set_pc(kCode);
  if (r.request.level && r.request.from_start) core.set_interrupt_request(r.request.level, 20);
  events.push_back(events.back() + 1000);
  Stop stop = Stop::kLimit;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (stop == Stop::kLimit) stop = core.run(events[i]);
    if (i == 0 && r.request.level && !r.request.from_start) core.set_interrupt_request(r.request.level, 20);
  }
  EXPECT_EQ(stop, Stop::kExit);
  PollEnd end{core.now(), core.instructions(), {}, owner.reads, core.interrupts_taken()};
  for (int reg = 0; reg < 32; ++reg) end.regs.push_back(core.gpr(reg));
  end.regs.push_back(core.hi());
  end.regs.push_back(core.lo());
  return end;
}

PollRun on_status(std::vector<Word> loop, Word status = 0, Request request = {}) {
  return {std::move(loop), kStatusReg, status, request};
}
PollRun on_count(std::vector<Word> loop) { return {std::move(loop), kCountReg, 0, {}}; }

const std::vector<Word> kBusyLoop = {lw(t0, 0, s0), andi(t0, t0, 0x800), bne(t0, zero, -3), nop()};

// Passing over repeated polls must end each loop at the very cycle, with the
// same instruction count, registers and interrupts, as running every turn;
// only loops that come back to the same state, with no request takeable and
// on a listed register, are passed over.
TEST(M4kPollLoops, PassingOverRepeatsEndsExactlyAsRunningThem) {
  constexpr Word kIe = 0x1, kIpl4 = 4u << 10;
  struct Case {
    const char* name;
    PollRun run;
    bool passes;
  };
  const Case cases[] = {
      {"poll, the slot writes the tested register",
       on_status({lw(t0, 0, s0), andi(t0, t0, 0x800), bne(t0, zero, -3), lui(t0, 0xBF88)}), true},
      {"poll with a RAM load and a multiply",
       on_status({lw(t0, 0, s0), lw(t1, 0, gp), mult(t1, t1), andi(t0, t0, 0x800), bne(t0, zero, -5), nop()}), true},
      {"poll counting its turns",
       on_status({lw(t0, 0, s0), addiu(t2, t2, 1), andi(t0, t0, 0x800), bne(t0, zero, -4), nop()}), false},
      {"poll storing to RAM", on_status({lw(t0, 0, s0), sw(t0, 0, gp), andi(t0, t0, 0x800), bne(t0, zero, -4), nop()}),
       false},
      {"poll with a divide running across the read",
       on_status({lw(t0, 0, s0), div(t0, t0), andi(t0, t0, 0x800), bne(t0, zero, -4), nop()}), true},
      {"poll reading Count", on_status({lw(t0, 0, s0), mfc0(t3, cp0::kCount), andi(t0, t0, 0x800), bne(t0, zero, -4), nop()}),
       false},
      {"a request arriving during the loop is taken", on_status(kBusyLoop, kIe, {3, false}), true},
      {"a request pending from the start is taken at once", on_status(kBusyLoop, kIe, {3, true}), true},
      {"a request masked by IPL stays pending", on_status(kBusyLoop, kIe | kIpl4, {3, true}), true},
      {"a request arriving with interrupts off stays pending", on_status(kBusyLoop, 0, {3, false}), true},
      {"a count off the list that repeats a few reads",
       on_count({lw(t0, 0, s0), andi(t0, t0, 0x10), beq(t0, zero, -3), nop()}), false},
  };
  for (const Case& c : cases) {
    for (sim::Cycles ready = 300; ready < 312; ++ready) {  // every phase of the loop at the event
      for (const std::vector<sim::Cycles>& events : {std::vector<sim::Cycles>{ready}, {ready / 2, ready}}) {
        SCOPED_TRACE(std::string(c.name) + ", ready at " + std::to_string(ready) + ", " +
                     std::to_string(events.size()) + " events");
        PollEnd plain = run_poll(c.run, events, false), passed = run_poll(c.run, events, true);
        EXPECT_EQ(passed.at, plain.at);
        EXPECT_EQ(passed.instructions, plain.instructions);
        EXPECT_EQ(passed.regs, plain.regs);
        EXPECT_EQ(passed.interrupts, plain.interrupts);
        EXPECT_EQ(passed.reads < plain.reads / 2, c.passes) << passed.reads << " of " << plain.reads << " reads";
      }
    }
  }
}

// What the list keeps out: the count repeats its word for a few reads with
// the core's state the same, so a core told that it repeats would pass over
// to the next event and miss the step the loop waits for.
TEST(M4kPollLoops, ARegisterThatChangesWithoutAnEventMustStayOffTheList) {
  PollRun count_loop = on_count({lw(t0, 0, s0), andi(t0, t0, 0x10), beq(t0, zero, -3), nop()});
  PollEnd plain = run_poll(count_loop, {300}, true), wrongly = run_poll(count_loop, {300}, true, true);
  EXPECT_NE(wrongly.at, plain.at);
}

// The requests of the table reach the routine as they should: taken when
// Status lets them, before the loop ends.
TEST(M4kPollLoops, TheTablesRequestsAreTakenWhenStatusAllowsThem) {
  struct Case {
    Word status;
    Request request;
    std::uint32_t entries;
  };
  const Case cases[] = {{0x1, {3, false}, 1}, {0x1, {3, true}, 1}, {0x1 | (4u << 10), {3, true}, 0}, {0, {3, false}, 0}};
  for (const Case& c : cases) {
    PollEnd end = run_poll(on_status(kBusyLoop, c.status, c.request), {150, 300}, true);
    EXPECT_EQ(end.interrupts, c.entries);
    EXPECT_EQ(end.regs[s2], c.entries);
  }
}

// Whether the core may fetch an instruction at `va`, with RAM executable
// from `ram_exec` up.
bool fetchable(Word va, Word ram_exec) {
  Word phys = sim::m4k::physical(va);
  return sim::m4k::in_kseg01(va) &&
         (phys - sim::m4k::kFlashBase < sim::m4k::kFlashSize || phys - sim::m4k::kBootBase < sim::m4k::kBootSize ||
          (phys < sim::m4k::kRamSize && phys >= ram_exec));
}

// What is wrong with the stop `stop` of a run to `limit`; empty when it is
// one the core may give: the limit reached, a WAIT as Status allows it, the
// exit, or an exception whose cause fits its address and whose instruction
// lies where the core fetches from, with the core at the general vector.
std::string stop_problem(Core& core, Stop stop, sim::Cycles limit, Word ram_exec) {
  const Word status = core.cp0(12);
  const bool interrupts_on = (status & 0x7) == 0x1;  // IE, no EXL or ERL
  switch (stop) {
    case Stop::kLimit:
      return core.now() >= limit && core.now() < limit + 100 ? "" : "limit overrun to " + std::to_string(core.now());
    case Stop::kWait: return interrupts_on ? "" : "a wait with interrupts off";
    case Stop::kHalt: return interrupts_on ? "a halt with interrupts on" : "";
    case Stop::kExit: return core.exit_status() == core.gpr(a0) ? "" : "exit status not $a0";
    case Stop::kBreak:
    case Stop::kWatch: return "a debugger's stop in a run without one";
    case Stop::kException: break;
  }
  const sim::m4k::ExceptionInfo& e = core.last_exception();
  const Word base = status & cp0::status::kBEV ? sim::m4k::kBevBase : core.cp0(cp0::kPrid, cp0::kEBaseSelect) & ~0xFFFu;
  const Word vector = base + 0x180;
  if (core.pc() != vector) return "not at the general vector";
  const Word phys = sim::m4k::physical(e.address);
  const bool data = sim::m4k::in_kseg01(e.address) && (phys < sim::m4k::kRamSize || phys - sim::m4k::kSfrBase < sim::m4k::kSfrSize);
  switch (e.code) {
    case ExcCode::kAddressLoad:
    case ExcCode::kAddressStore:
      if ((e.address & 3) == 0) return "an address error at an aligned address";
      break;
    case ExcCode::kBusFetch:
      return e.address == e.pc && !fetchable(e.address, ram_exec) ? "" : "a fetch bus error at a fetchable address";
    case ExcCode::kBusData:
      if (data) return "a data bus error in RAM or the register window";
      break;
    case ExcCode::kSyscall: case ExcCode::kBreakpoint: case ExcCode::kReserved: case ExcCode::kCopUnusable:
    case ExcCode::kOverflow: case ExcCode::kTrap:
      break;
    default: return "cause " + std::to_string(static_cast<int>(e.code));
  }
  if (e.code == ExcCode::kAddressLoad && e.address == e.pc) return "";  // a misaligned fetch
  return fetchable(e.pc, ram_exec) ? "" : "an exception at an instruction the core cannot fetch";
}

// Random words in flash and RAM, random register contents and random
// interrupt requests: whatever the guest does, the host stays inside its
// arrays (this is what the sanitizer build checks) and every run returns a
// stop that fits the core's state. The fuzz target does the same with
// libFuzzer's inputs.
TEST(M4kWildGuest, RandomImagesNeverLeaveTheMap) {
  std::mt19937 rng(11);
  FakeOwner owner;
  std::map<ExcCode, int> causes;
  for (int image = 0; image < 200; ++image) {
    Core core{owner};
    std::vector<Word> words(256);
    for (Word& w : words) w = rng();
    ASSERT_TRUE(core.load(kCode, words.data(), words.size() * 4));
    ASSERT_TRUE(core.load(0x9D000180, words.data(), 64));
    ASSERT_TRUE(core.load(0xBFC00380, words.data() + 16, 64));  // the general vector while BEV = 1
    for (int r = 1; r < 32; ++r) core.set_gpr(r, rng() % 2 ? rng() : 0x80000000u + rng() % 0x9000);
    const Word ram_exec = rng() % 0x9000;
    core.set_ram_exec_offset(ram_exec);
    core.set_pc(kCode);
    for (int slice = 0; slice < 50; ++slice) {
      if (slice % 7 == 0) core.set_interrupt_request(static_cast<int>(rng() % 8), static_cast<int>(rng() % 64));
      const sim::Cycles limit = core.now() + 200;
      const Stop stop = core.run(limit);
      if (stop == Stop::kException) ++causes[core.last_exception().code];
      ASSERT_EQ(stop_problem(core, stop, limit, std::min<Word>(ram_exec, sim::m4k::kRamSize)), "")
          << "image " << image << ", slice " << slice << ", stop " << static_cast<int>(stop) << ", PC 0x" << std::hex
          << core.pc() << ", cause " << std::dec << static_cast<int>(core.last_exception().code) << " at 0x"
          << std::hex << core.last_exception().pc << " address 0x" << core.last_exception().address;
      if (stop == Stop::kHalt) break;
      if (slice % 5 == 0) core.set_now(core.now() + 100);
    }
  }
  // Random code faults within a slice, so the checks above met each fault a
  // wild guest meets.
  for (ExcCode code : {ExcCode::kAddressLoad, ExcCode::kAddressStore, ExcCode::kBusFetch, ExcCode::kBusData,
                       ExcCode::kReserved, ExcCode::kCopUnusable})
    EXPECT_GT(causes[code], 0) << static_cast<int>(code);
}

// A breakpoint still fires with any number of others marked in its filter slot
// (65,536 addresses 16 KB apart once wrapped a 16-bit count to 0).
TEST_F(M4kCore, ABreakpointFiresWhateverNumberShareItsFilterSlot) {
  struct BreakAt : sim::m4k::Observer {
    Word pc = 0;
    bool breaks_at(std::uint32_t at) override { return at == pc; }
  } observer;
  program({addu(t0, zero, zero), addu(t0, zero, zero)});
  observer.pc = at(1);
  core.set_observer(&observer);
  core.mark_break(observer.pc, true);
  for (Word k = 1; k < 65536; ++k) core.mark_break(observer.pc + k * 16384, true);
  ASSERT_EQ(core.run_observed(core.now() + 100), Stop::kBreak);
  EXPECT_EQ(core.pc(), observer.pc);
}

// A board reset unwinds from inside an owner call (the runner's power-on).
// The observed run it cut short leaves nothing behind: a plain run after it,
// with no observer, still runs its calls.
TEST_F(M4kCore, AnObservedRunCutShortByAnOwnerLeavesNoObserverBehind) {
  struct Reset {};
  struct ResettingOwner : FakeOwner {
    std::uint32_t sfr_read(std::uint32_t, sim::Cycles) override { throw Reset{}; }
  } resetting;
  sim::m4k::Observer observer;
  Core cut{resetting};
  std::vector<Word> code = {lui(t1, kUartTx >> 16), lw(t0, kUartTx & 0xFFFF, t1), jal(kCode + 0x100), nop()};
  ASSERT_TRUE(cut.load(kCode, code.data(), code.size() * 4));
  cut.set_pc(kCode);
  cut.set_observer(&observer);
  EXPECT_THROW(cut.run_observed(cut.now() + 100), Reset);
  cut.set_observer(nullptr);
  cut.set_pc(kCode + 8);
  EXPECT_EQ(cut.run(cut.now() + 2), Stop::kLimit);
  EXPECT_EQ(cut.pc(), kCode + 0x100);
  EXPECT_EQ(cut.gpr(ra), kCode + 16);
}

}  // namespace
