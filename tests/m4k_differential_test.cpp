// The emulated core against Unicorn (Debian's libunicorn, MIPS32 little
// endian) as the oracle: random straight-line and branching sequences of every
// integer instruction, over edge operands, run on both; every GPR, HI, LO,
// every word of the data area and the path of executed addresses (so every
// PC) must agree afterwards. 100 000 sequences in four shards of fixed seeds.
//
// Left out of the comparison, because Unicorn cannot show them or the
// architecture leaves them open: CP0 and interrupts (the core tests cover
// them), where an exception vectors to (only that both raise the same class at
// the same point: the registers and memory are compared as the exception left
// them), `sc` (its success depends on the oracle's own link-address rule),
// branches in delay slots, `ext`/`ins` fields reaching past bit 31,
// `bltzal`-family links through the register they test, `syscall`/`break`
// (the core tests check them) and the slot a branch-likely annuls (Unicorn's
// code hook reports it or not depending on the branch; the registers show
// whether it ran).
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/m4k/core.h"
#include "tests/m4k_asm.h"

namespace {

using namespace m4k_asm;
using sim::m4k::Core;
using sim::m4k::ExcCode;
using sim::m4k::Stop;

constexpr Word kCodeBase = 0x9D000000;  // program flash, KSEG0
constexpr Word kSlot = 0x100;           // code bytes per sequence
constexpr Word kSlots = 0x1FF00 / kSlot;
constexpr Word kScratch = kCodeBase + 0x1FF00;  // nops beyond the slots
constexpr Word kData = 0x80000000;      // RAM, KSEG0
constexpr Word kDataSize = 0x200;
constexpr Word kBase = gp;              // holds the middle of the data area; never written
constexpr int kMaxLength = 40;          // instructions before the end (macros take up to 4)
constexpr int kShards = 4;  // run side by side by ctest; 100 000 sequences in all
constexpr int kSequencesPerShard = 25000;
constexpr unsigned kSeed = 20261222;  // shard n uses kSeed + n

class NoWindow : public sim::m4k::Owner {
 public:
  std::uint32_t sfr_read(std::uint32_t, sim::Cycles) override { return 0; }
  void sfr_write(std::uint32_t, std::uint32_t, std::uint32_t, sim::Cycles) override {}
  std::uint32_t count_read(sim::Cycles) override { return 0; }
  void count_write(std::uint32_t, sim::Cycles) override {}
};

struct Sequence {
  std::vector<Word> code;
  std::array<Word, 32> regs{};
  Word hi = 0, lo = 0;
  std::array<std::uint8_t, kDataSize> data{};
};

struct Outcome {
  std::vector<Word> trace;  // addresses of the instructions executed, the end's included
  std::array<Word, 32> regs{};
  Word hi = 0, lo = 0;
  bool exception = false;
  int code = 0;  // ExcCode of the exception
  std::array<std::uint8_t, kDataSize> data{};
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Sequence next() {
    start();
    Sequence s;
    for (Word r = 1; r < 32; ++r) s.regs[r] = operand();
    s.regs[kBase] = kData + kDataSize / 2;
    s.hi = operand(), s.lo = operand();
    for (auto& b : s.data) b = static_cast<std::uint8_t>(rng_());
    int length = 4 + static_cast<int>(rng_() % (kMaxLength - 8));
    while (static_cast<int>(s.code.size()) < length) emit(s.code, length);
    return s;
  }

 private:
  Word pick(Word n) { return rng_() % n; }
  Word operand() {
    static constexpr Word kEdges[] = {0, 1, 2, 3, 0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                      0xFFFF, 0x8000, 0x7FFF, 0xFFFF8000, 0x10000, 0xFF, 0x80, 31, 32, 0x55555555};
    switch (pick(3)) {
      case 0: return kEdges[pick(sizeof kEdges / sizeof kEdges[0])];
      case 1: return pick(64) - 32;
      default: return rng_();
    }
  }
  Word src() { return pick(32); }
  Word dst() {  // any register but the data base
    Word r = pick(31) + 1;
    return r == kBase ? 1 : r;
  }
  std::int32_t imm() {
    switch (pick(3)) {
      case 0: return static_cast<std::int32_t>(pick(5)) - 2;
      case 1: return static_cast<std::int16_t>(operand());
      default: return static_cast<std::int16_t>(rng_());
    }
  }
  // An offset from the base inside the data area, aligned for `size`.
  std::int32_t offset(int size) {
    std::int32_t off = static_cast<std::int32_t>(pick(kDataSize)) - static_cast<std::int32_t>(kDataSize / 2);
    return off & ~(size - 1);
  }

  Word alu() {
    static constexpr Word kFuncts[] = {0x04, 0x06, 0x07, 0x0A, 0x0B, 0x20, 0x21, 0x22, 0x23, 0x24,
                                       0x25, 0x26, 0x27, 0x2A, 0x2B};
    switch (pick(12)) {
      case 0: return special(0x00, dst(), 0, src(), pick(32));             // sll
      case 1: return special(0x02, dst(), pick(2), src(), pick(32));       // srl, rotr
      case 2: return special(0x03, dst(), 0, src(), pick(32));             // sra
      case 3: return special(0x06, dst(), src(), src(), pick(2));          // srlv, rotrv
      case 4: return special(0x10 + 2 * pick(2), dst(), 0, 0);            // mfhi, mflo
      case 5: return special(0x11 + 2 * pick(2), 0, src(), 0);            // mthi, mtlo
      case 6: return special(0x18 + pick(4), 0, src(), src());            // mult, multu, div, divu
      case 7: return r_type(0x1C, src(), src(), 0, 0, std::array<Word, 4>{0, 1, 4, 5}[pick(4)]);  // madd, maddu, msub, msubu
      case 8: {
        Word rd = dst();
        switch (pick(3)) {
          case 0: return r_type(0x1C, src(), src(), rd, 0, 0x02);         // mul
          case 1: return r_type(0x1C, src(), rd, rd, 0, 0x20 + pick(2));  // clz, clo
          default: return r_type(0x1F, 0, src(), rd, std::array<Word, 3>{0x02, 0x10, 0x18}[pick(3)], 0x20);  // wsbh, seb, seh
        }
      }
      case 9: {
        Word pos = pick(32), size = 1 + pick(32 - pos);
        return pick(2) ? ext(dst(), src(), pos, size) : ins(dst(), src(), pos, size);
      }
      case 10: {
        static constexpr Word kOps[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
        Word op = kOps[pick(8)];
        return i_type(op, op == 0x0F ? 0 : src(), dst(), imm());  // addi ... lui
      }
      default: return special(kFuncts[pick(sizeof kFuncts / sizeof kFuncts[0])], dst(), src(), src());
    }
  }
  Word trap() {
    if (pick(2)) return special(0x30 + std::array<Word, 6>{0, 1, 2, 3, 4, 6}[pick(6)], 0, src(), src());
    return i_type(0x01, src(), std::array<Word, 6>{8, 9, 10, 11, 12, 14}[pick(6)], imm());
  }
  Word memory() {
    static constexpr struct { Word op; int size; } kOps[] = {
        {0x20, 1}, {0x21, 2}, {0x23, 4}, {0x24, 1}, {0x25, 2}, {0x22, 1}, {0x26, 1},
        {0x28, 1}, {0x29, 2}, {0x2B, 4}, {0x2A, 1}, {0x2E, 1}, {0x30, 4}};
    const auto& o = kOps[pick(sizeof kOps / sizeof kOps[0])];
    bool store = o.op >= 0x28 && o.op != 0x30;
    return i_type(o.op, kBase, store ? src() : dst(), offset(o.size));
  }
  Word plain() {
    switch (pick(10)) {
      case 0: case 1: case 2: return memory();
      case 3:
        switch (pick(6)) {
          case 0: return 0x0000000F;                                // sync
          case 1: return i_type(0x33, kBase, pick(32), offset(1));  // pref
          default: return trap();
        }
      default: return alu();
    }
  }

  // Appends one instruction, or a branch with its delay slot (and for
  // register jumps, the lui/ori that load the target), all forward and
  // inside [0, length]. Targets are fixed up by retarget().
  void emit(std::vector<Word>& code, int length) {
    int here = static_cast<int>(code.size()), room = length - here;
    if (room < 6 || pick(4)) return code.push_back(plain());
    auto target_index = [&](int from) { return from + 2 + static_cast<int>(pick(static_cast<Word>(length - from - 1))); };
    Word kind = pick(5);
    if (kind == 0 || kind == 1) {  // conditional branches, likely forms too
      static constexpr Word kOps[] = {0x04, 0x05, 0x06, 0x07, 0x14, 0x15, 0x16, 0x17};
      Word op = kOps[pick(8)], rt = op == 0x04 || op == 0x05 || op == 0x14 || op == 0x15 ? src() : 0;
      targets_.push_back({here, target_index(here)});
      code.push_back(i_type(op, src(), rt, 0));
    } else if (kind == 2) {  // REGIMM branches, with links
      Word form = std::array<Word, 8>{0, 1, 2, 3, 0x10, 0x11, 0x12, 0x13}[pick(8)];
      Word rs = src();
      if ((form & 0x10) && rs == ra) rs = t0;
      targets_.push_back({here, target_index(here)});
      code.push_back(i_type(0x01, rs, form, 0));
    } else if (kind == 3) {  // j, jal
      targets_.push_back({here, target_index(here)});
      code.push_back(pick(2) ? j(0) : jal(0));
    } else {  // jr, jalr through a register loaded just before
      Word r = dst(), link = dst();
      if (link == r) link = r == ra ? t0 : ra;
      code.push_back(lui(r, 0));
      code.push_back(ori(r, r, 0));
      interior_.push_back(here + 1), interior_.push_back(here + 2);
      targets_.push_back({here + 2, target_index(here + 2)});
      code.push_back(pick(2) ? jr(r) : jalr(link, r));
    }
    code.push_back(plain());  // the delay slot
  }

 public:
  // Writes the branch targets for code placed at `base`. A target inside a
  // register jump's lui/ori/jr moves to its lui, so the jump register is
  // always loaded whole.
  std::vector<Word> place(std::vector<Word> code, Word base) const {
    for (const auto& [at, wanted] : targets_) {
      int to = interior_of_start(wanted);
      Word target = base + 4 * static_cast<Word>(to);
      Word& insn = code[at];
      Word op = insn >> 26;
      if (op == 0x02 || op == 0x03) {
        insn = (insn & 0xFC000000) | ((target >> 2) & 0x03FFFFFF);
      } else if (op == 0x00) {
        code[at - 2] = (code[at - 2] & 0xFFFF0000) | (target >> 16);
        code[at - 1] = (code[at - 1] & 0xFFFF0000) | (target & 0xFFFF);
      } else {
        insn = (insn & 0xFFFF0000) | (static_cast<Word>(to - at - 1) & 0xFFFF);
      }
    }
    return code;
  }
  void start() { targets_.clear(), interior_.clear(); }

 private:
  // The lui of the register jump whose ori or jr sits at `inner`; else `inner`.
  int interior_of_start(int inner) const {
    for (std::size_t i = 0; i + 1 < interior_.size(); i += 2) {
      if (interior_[i] == inner) return inner - 1;
      if (interior_[i + 1] == inner) return inner - 2;
    }
    return inner;
  }

  struct Target {
    int at, to;
  };
  std::vector<Target> targets_;
  std::vector<int> interior_;  // indexes of the ori and the jr of each register jump
  std::mt19937 rng_;
};

class Oracle {
 public:
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;
  Oracle() {
    EXPECT_EQ(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_), UC_ERR_OK);
    uc_mem_map(uc_, kCodeBase, 0x20000, UC_PROT_ALL);
    uc_mem_map(uc_, kData, 0x1000, UC_PROT_ALL);
    uc_hook_add(uc_, &hook_, UC_HOOK_INTR, reinterpret_cast<void*>(&Oracle::on_interrupt), this, 1, 0);
    uc_hook_add(uc_, &code_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(&Oracle::on_code), this, kCodeBase,
                kCodeBase + 0x20000 - 1);
  }
  ~Oracle() { uc_close(uc_); }

  Outcome run(const Sequence& s, const std::vector<Word>& code, Word base) {
    uc_mem_write(uc_, base, code.data(), code.size() * 4);
    uc_ctl_remove_cache(uc_, base, base + kSlot);
    uc_mem_write(uc_, kData, s.data.data(), kDataSize);
    for (int r = 1; r < 32; ++r) uc_reg_write(uc_, UC_MIPS_REG_0 + r, &s.regs[r]);
    uc_reg_write(uc_, UC_MIPS_REG_HI, &s.hi);
    uc_reg_write(uc_, UC_MIPS_REG_LO, &s.lo);
    interrupt_ = -1;
    end_ = base + 4 * static_cast<Word>(code.size());
    trace_.clear();
    // Stopping from a hook leaves Unicorn's next start resuming there, so the
    // run ends at `until` instead; the end joins the trace when it was reached.
    // The code ends in a nop: stopped right after a branch, Unicorn would
    // carry the pending branch into the next run.
    uc_err err = uc_emu_start(uc_, base, end_, 0, 4 * kMaxLength);
    Outcome o;
    o.trace = trace_;
    if (err == UC_ERR_OK && interrupt_ < 0) o.trace.push_back(end_);
    for (int r = 0; r < 32; ++r) uc_reg_read(uc_, UC_MIPS_REG_0 + r, &o.regs[r]);
    uc_reg_read(uc_, UC_MIPS_REG_HI, &o.hi);
    uc_reg_read(uc_, UC_MIPS_REG_LO, &o.lo);
    uc_mem_read(uc_, kData, o.data.data(), kDataSize);
    o.exception = interrupt_ >= 0;
    o.code = interrupt_;
    // Stopped by an exception in a delay slot, Unicorn keeps the pending
    // branch for its next start: one instruction of a scratch nop takes it.
    if (o.exception) uc_emu_start(uc_, kScratch, kScratch + 8, 0, 1);
    return o;
  }

 private:
  static void on_interrupt(uc_engine* uc, std::uint32_t intno, void* self) {
    static_cast<Oracle*>(self)->interrupt_ = static_cast<int>(intno);
    uc_emu_stop(uc);
  }

  static void on_code(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto* oracle = static_cast<Oracle*>(self);
    oracle->trace_.push_back(static_cast<Word>(address));
  }

  uc_engine* uc_ = nullptr;
  uc_hook hook_{}, code_hook_{};
  int interrupt_ = -1;
  Word end_ = 0;
  std::vector<Word> trace_;
};

bool is_branch_likely(Word insn) {
  Word op = insn >> 26, rt = (insn >> 16) & 31;
  return (op >= 0x14 && op <= 0x17) || (op == 0x01 && (rt & 0x0E) == 0x02);
}

// Unicorn's code hook reports the slot a branch-likely annuls unless the
// branch can never be taken, so both traces drop a likely branch's slot when
// the next address follows it (taken there or annulled: the registers tell).
std::vector<Word> normalize(const std::vector<Word>& trace, const std::vector<Word>& code, Word base) {
  std::vector<Word> out;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    out.push_back(trace[i]);
    Word index = (trace[i] - base) / 4;
    if (index < code.size() && is_branch_likely(code[index]) && i + 2 < trace.size() &&
        trace[i + 1] == trace[i] + 4 && trace[i + 2] == trace[i] + 8) {
      ++i;
    }
  }
  return out;
}

Outcome run_core(Core& core, const Sequence& s, const std::vector<Word>& code, Word base) {
  core.load(base, code.data(), code.size() * 4);
  core.load(kData, s.data.data(), kDataSize);
  Word stop = sdbbp();
  Word end = base + 4 * static_cast<Word>(code.size());
  core.load(end, &stop, 4);
  for (int r = 1; r < 32; ++r) core.set_gpr(r, s.regs[r]);
  core.set_hi_lo(s.hi, s.lo);
  core.set_pc(base);
  Outcome o;
  Stop why = Stop::kLimit;
  // One instruction per run: each costs at least a cycle.
  for (int step = 0; step < 4 * kMaxLength && why == Stop::kLimit; ++step) {
    o.trace.push_back(core.pc());
    why = core.run(core.now() + 1);
  }
  for (int r = 0; r < 32; ++r) o.regs[r] = core.gpr(r);
  o.hi = core.hi(), o.lo = core.lo();
  o.exception = why == Stop::kException;
  o.code = static_cast<int>(core.last_exception().code);
  for (Word i = 0; i < kDataSize; ++i) core.peek(kData + i, o.data[i]);
  return o;
}

// Unicorn's interrupt numbers for the exception classes the sequences raise.
int oracle_code(ExcCode code) {
  switch (code) {
    case ExcCode::kReserved: return 20;
    case ExcCode::kOverflow: return 21;
    case ExcCode::kTrap: return 22;
    default: return -2;
  }
}

std::string describe(const Sequence& s, const std::vector<Word>& code, Word base, const Outcome& ours,
                     const Outcome& theirs) {
  std::string text;
  char line[96];
  for (std::size_t i = 0; i < code.size(); ++i) {
    std::snprintf(line, sizeof line, "  %08x\n", code[i]);
    text += line;
  }
  for (int r = 0; r < 32; ++r) {
    if (ours.regs[r] != theirs.regs[r] || s.regs[r] != ours.regs[r]) {
      std::snprintf(line, sizeof line, "  r%-2d in %08x core %08x unicorn %08x\n", r, s.regs[r], ours.regs[r],
                    theirs.regs[r]);
      text += line;
    }
  }
  std::snprintf(line, sizeof line, "  hi %08x/%08x lo %08x/%08x exc %d:%d/%d:%d\n  trace core", ours.hi, theirs.hi,
                ours.lo, theirs.lo, ours.exception, ours.code, theirs.exception, theirs.code);
  text += line;
  auto trace = [&](const std::vector<Word>& t) {
    for (Word a : t) {
      std::snprintf(line, sizeof line, " %x", (a - base) / 4);
      text += line;
    }
  };
  trace(ours.trace);
  text += "\n  trace unicorn";
  trace(theirs.trace);
  return text + "\n";
}

class M4kDifferential : public ::testing::TestWithParam<int> {};

TEST_P(M4kDifferential, RandomSequencesAgreeWithUnicorn) {
  const unsigned seed = kSeed + static_cast<unsigned>(GetParam());
  Generator gen(seed);
  NoWindow owner;
  Core core{owner};
  auto oracle = std::make_unique<Oracle>();
  int mismatches = 0, exceptions = 0;
  for (int n = 0; n < kSequencesPerShard && mismatches < 5; ++n) {
    Sequence s = gen.next();
    Word base = kCodeBase + (static_cast<Word>(n) % kSlots) * kSlot;
    std::vector<Word> code = gen.place(s.code, base);
    code.push_back(nop());  // the landing pad every branch may target
    if (n > 0 && n % kSlots == 0) oracle = std::make_unique<Oracle>();  // fresh translations for reused slots
    Outcome ours = run_core(core, s, code, base);
    Outcome theirs = oracle->run(s, code, base);
    bool same = normalize(ours.trace, code, base) == normalize(theirs.trace, code, base) && ours.regs == theirs.regs && ours.hi == theirs.hi && ours.lo == theirs.lo && ours.data == theirs.data &&
                ours.exception == theirs.exception;
    if (same && ours.exception) {
      same = oracle_code(static_cast<ExcCode>(ours.code)) == theirs.code;
      ++exceptions;
    }
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "seed " << seed << ", sequence " << n << " differs:\n" << describe(s, code, base, ours, theirs);
    }
  }
  EXPECT_GT(exceptions, 0);  // overflow and trap paths were exercised
}

INSTANTIATE_TEST_SUITE_P(Shards, M4kDifferential, ::testing::Range(0, kShards));

}  // namespace
