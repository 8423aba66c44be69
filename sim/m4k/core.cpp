#include "sim/m4k/core.h"

#include "sim/m4k/opcodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace sim::m4k {

namespace {

namespace reg = cp0;
namespace status = cp0::status;
namespace cause = cp0::cause;
using cp0::kEBaseWritable, cp0::kIntCtlWritable;
constexpr std::uint32_t kPrid = 0x00018700;  // MIPS Technologies, M4K
// Config: MT = fixed mapping, K0 uncached; Config1..3 chained by M, Config3 with VInt and VEIC.
constexpr std::uint32_t kConfig[4] = {0x80000182, 0x80000000, 0x80000000, 0x00000060};

constexpr std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// di and ei (MFMC0 with rd Status and nothing else but rt and the sc bit, bit 5: ei).
constexpr std::uint32_t kEiBit = 0x20;
constexpr bool is_di_ei(std::uint32_t insn) {
  return ((insn >> 21) & 31) == cop0_rs::kMfmc0 && ((insn >> 11) & 31) == cp0::kStatus && (insn & 0x7DF) == 0;
}
constexpr std::uint32_t simm(std::uint32_t insn) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(insn & 0xFFFF)));
}

// Guest memory is little-endian, as the host is. Fixed-size copies, so each
// compiles to one move.
[[gnu::always_inline]] inline std::uint32_t load_le(const std::uint8_t* p, int size) {
  switch (size) {
    case 1: return p[0];
    case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    default: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
  }
}
[[gnu::always_inline]] inline void store_le(std::uint8_t* p, std::uint32_t value, int size) {
  switch (size) {
    case 1: p[0] = static_cast<std::uint8_t>(value); return;
    case 2: { auto v = static_cast<std::uint16_t>(value); std::memcpy(p, &v, 2); return; }
    default: std::memcpy(p, &value, 4); return;
  }
}

// Which of its rs and rt fields an instruction reads as registers, for the
// load-use interlock: kRs, kRt, or kDecode for the groups whose operands
// depend on another field. Indexed by opcode, SPECIAL by kSpecialTable +
// function.
constexpr std::uint32_t kSpecialTable = 64;  // SPECIAL's functions follow the opcodes in the decoders' tables
constexpr std::uint8_t kRs = 1, kRt = 2, kDecode = 4;
constexpr std::array<std::uint8_t, 128> kOperands = [] {
  std::array<std::uint8_t, 128> t{};
  auto set = [&](std::initializer_list<int> codes, std::uint8_t fields) {
    for (int c : codes) t[static_cast<std::size_t>(c)] = fields;
  };
  using namespace op;
  set({kRegimm, kBlez, kBgtz, kBlezl, kBgtzl, kAddi, kAddiu, kSlti, kSltiu, kAndi, kOri, kXori}, kRs);
  set({kLb, kLh, kLw, kLbu, kLhu, kLl, kCache, kPref}, kRs);  // the base
  set({kBeq, kBne, kBeql, kBnel, kLwl, kLwr}, kRs | kRt);
  set({kSb, kSh, kSwl, kSw, kSwr, kSc}, kRs | kRt);  // base and data
  set({kCop0, kSpecial2, kSpecial3}, kDecode);
  using namespace special_fn;
  auto fns = [&](std::initializer_list<int> codes, std::uint8_t fields) {
    for (int c : codes) t[static_cast<std::size_t>(kSpecialTable + c)] = fields;
  };
  fns({kSll, kSrl, kSra}, kRt);                         // shifts by sa
  fns({kMovci, kJr, kJalr, kMthi, kMtlo}, kRs);
  fns({kSllv, kSrlv, kSrav, kMovz, kMovn}, kRs | kRt);
  fns({kMult, kMultu, kDiv, kDivu, kAdd, kAddu, kSub, kSubu, kAnd, kOr, kXor, kNor, kSlt, kSltu, kTge, kTgeu, kTlt,
       kTltu, kTeq, kTne},
      kRs | kRt);
  return t;
}();

// The fields of the groups marked kDecode.
std::uint8_t decoded_operands(std::uint32_t insn) {
  switch (insn >> 26) {
    case op::kCop0:  // mtc0, rdpgpr and wrpgpr read rt
      switch ((insn >> 21) & 31) {
        case cop0_rs::kMtc0: case cop0_rs::kRdpgpr: case cop0_rs::kWrpgpr: return kRt;
        default: return 0;
      }
    case op::kSpecial2:  // clz/clo read rs (rt repeats rd), sdbbp nothing, the MDU group both
      switch (insn & 63) {
        case special2_fn::kClz: case special2_fn::kClo: return kRs;
        case special2_fn::kSdbbp: return 0;
        default: return kRs | kRt;
      }
    default:  // SPECIAL3: ext reads rs, ins both, the BSHFL group (wsbh, seb, seh) rt, rdhwr nothing
      switch (insn & 63) {
        case special3_fn::kExt: return kRs;
        case special3_fn::kIns: return kRs | kRt;
        case special3_fn::kBshfl: return kRt;
        default: return 0;
      }
  }
}

// Whether `insn` reads general register r (1..31).
[[gnu::always_inline]] inline bool reads_register(std::uint32_t insn, std::uint32_t r) {
  const std::uint32_t code = insn >> 26;
  std::uint8_t fields = kOperands[code ? code : kSpecialTable + (insn & 63)];
  if (__builtin_expect(fields & kDecode, 0)) fields = decoded_operands(insn);
  return ((fields & kRs) && ((insn >> 21) & 31) == r) || ((fields & kRt) && ((insn >> 16) & 31) == r);
}

// The register whose value `insn` delivers a clock late (a load's rt, the rd
// of mfhi/mflo), or 0.
std::uint32_t late_result(std::uint32_t insn) {
  switch (insn >> 26) {
    case op::kLb: case op::kLh: case op::kLwl: case op::kLw: case op::kLbu: case op::kLhu: case op::kLwr: case op::kLl:
      return (insn >> 16) & 31;
    case op::kSpecial:
      return (insn & 63) == special_fn::kMfhi || (insn & 63) == special_fn::kMflo ? (insn >> 11) & 31 : 0;
    default:
      return 0;
  }
}

// The stall `first` causes when `second` follows it.
std::uint8_t pair_stall(std::uint32_t first, std::uint32_t second) {
  std::uint32_t r = late_result(first);
  return r && reads_register(second, r) ? static_cast<std::uint8_t>(cost::kLoadUse) : 0;
}

// Whether the word after `insn` may run in its delay slot (any branch or
// jump; REGIMM's traps are taken in too): that word's successor is then
// known only as it runs.
bool may_branch(std::uint32_t insn) {
  const std::uint32_t code = insn >> 26;
  if (code == op::kSpecial) return (insn & 63) == special_fn::kJr || (insn & 63) == special_fn::kJalr;
  return (code >= op::kRegimm && code <= op::kBgtz) || (code >= op::kBeql && code <= op::kBgtzl);
}

// The word a direct branch or jump leads to when its delay slot is word
// `slot` of a flash region at physical `region` (`words` long), or -1: a jump
// through a register, a REGIMM trap, a target outside the region. Code in
// flash runs from KSEG0 or KSEG1, where a jump's region bits give physical
// bit 28 set.
std::int64_t branch_target(std::uint32_t insn, std::uint32_t slot, std::uint32_t words, std::uint32_t region) {
  const std::uint32_t code = insn >> 26, rt = (insn >> 16) & 31;
  std::int64_t target = -1;
  if (code == op::kJ || code == op::kJal) {
    const std::uint32_t phys = 0x10000000u | ((insn & 0x03FFFFFFu) << 2);
    if (phys >= region) target = (phys - region) / 4;
  } else if ((code >= op::kBeq && code <= op::kBgtz) || (code >= op::kBeql && code <= op::kBgtzl) ||
             (code == op::kRegimm && (rt & regimm_rt::kTrapBits) == 0)) {
    target = static_cast<std::int64_t>(slot) + static_cast<std::int16_t>(insn & 0xFFFF);
  }
  return target >= 0 && target < words ? target : -1;
}

// A stall-table entry: the stall itself; for a delay slot whose stall differs
// between its branch's target and the next word, kEitherWay with a bit for
// each (the one that follows is told by pc_); or kWorkOut where the successor
// is looked at as the word runs (a slot whose target is not known before it
// runs, and all of RAM, whose code may change under the table).
constexpr std::uint8_t kEitherWay = 0x80, kStallsAtTarget = 2, kStallsAtNext = 1;
constexpr std::uint8_t kWorkOut = 0xFF;
constexpr auto kRamLate = [] {
  std::array<std::uint8_t, kRamSize / 4> t{};
  for (std::uint8_t& entry : t) entry = kWorkOut;
  return t;
}();

// Word k of a region `words` long; past its ends, a word that neither
// branches nor reads a register.
std::uint32_t word_at(const std::uint8_t* code, std::int64_t k, std::uint32_t words) {
  std::uint32_t w = 0xFFFFFFFF;
  if (k >= 0 && k < words) std::memcpy(&w, code + 4 * k, 4);
  return w;
}

// Entry i of the stall table of a flash region at physical `region`; it reads
// words i - 1, i and i + 1, and when `reads_target` is set the word at the
// branch's target too.
std::uint8_t relate_word(const std::uint8_t* code, std::uint32_t i, std::uint32_t words, std::uint32_t region,
                         bool& reads_target) {
  reads_target = false;
  const std::uint32_t a = word_at(code, i, words), before = word_at(code, static_cast<std::int64_t>(i) - 1, words);
  const std::uint8_t next = pair_stall(a, word_at(code, i + 1, words));
  if (late_result(a) == 0 || !may_branch(before)) return next;
  // A delay slot runs before the target, and before the next word when its branch is not taken or
  // when it is reached by a jump: known here only if both successors stall it alike.
  const std::int64_t target = branch_target(before, i, words, region);
  if (target < 0) return kWorkOut;
  reads_target = true;
  const std::uint8_t at_target = pair_stall(a, word_at(code, target, words));
  return at_target == next ? next : kEitherWay | (at_target ? kStallsAtTarget : 0) | (next ? kStallsAtNext : 0);
}

}  // namespace

const char* exc_name(ExcCode code) {
  switch (code) {
    case ExcCode::kInterrupt: return "interrupt";
    case ExcCode::kAddressLoad: return "address error on load or fetch (AdEL)";
    case ExcCode::kAddressStore: return "address error on store (AdES)";
    case ExcCode::kBusFetch: return "bus error on fetch (IBE)";
    case ExcCode::kBusData: return "bus error on load or store (DBE)";
    case ExcCode::kSyscall: return "syscall (Sys)";
    case ExcCode::kBreakpoint: return "breakpoint (Bp)";
    case ExcCode::kReserved: return "reserved instruction (RI)";
    case ExcCode::kCopUnusable: return "coprocessor unusable (CpU)";
    case ExcCode::kOverflow: return "arithmetic overflow (Ov)";
    case ExcCode::kTrap: return "trap (Tr)";
  }
  return "exception";
}

Core::Core(Owner& owner) : owner_(owner) {
  erase();
  reset(0);
}

// ---- Memory from outside ----

bool Core::load(std::uint32_t addr, const void* data, std::size_t size) {
  std::uint32_t phys = physical(addr);
  auto into = [&](std::uint8_t* base, auto* late, Decoded* decoded, std::vector<std::uint32_t>* readers,
                  std::uint32_t region, std::uint32_t region_size) {
    if (phys < region || phys - region > region_size || size > region_size - (phys - region)) return false;
    if (size == 0) return true;
    std::uint32_t offset = phys - region;
    std::memcpy(base + offset, data, size);
    if (late) {
      const std::uint32_t first = offset / 4, end = static_cast<std::uint32_t>((offset + size + 3) / 4);
      late->written.add(first, end);
      forget_decoded(decoded, region_size / 4, first, end, *readers);
      code_written_ = true;
    }
    return true;
  };
  bool done = into(ram_.data(), static_cast<decltype(flash_late_)*>(nullptr), nullptr, nullptr, kRamBase, kRamSize) ||
              into(flash_.data(), &flash_late_, flash_code_.get(), &flash_readers_, kFlashBase, kFlashSize) ||
              into(boot_.data(), &boot_late_, boot_code_.get(), &boot_readers_, kBootBase, kBootSize);
  fetch_span_ = fetch_words_ = 0;  // refetch through the map
  forget_poll();
  return done;
}

void Core::erase() {
  ram_.fill(0);
  flash_.fill(0xFF);
  boot_.fill(0xFF);
  // Erased words (0xFFFFFFFF) are no loads and no branches.
  flash_late_ = {};
  boot_late_ = {};
  flash_code_ = std::make_unique<Decoded[]>(kFlashSize / 4 + 1);
  boot_code_ = std::make_unique<Decoded[]>(kBootSize / 4 + 1);
  flash_readers_.clear(), boot_readers_.clear();
  code_written_ = true;
  forget_poll();
}

bool Core::peek(std::uint32_t addr, std::uint8_t& value) const {
  std::uint32_t phys = physical(addr);
  if (phys < kRamSize) return value = ram_[phys], true;
  if (phys - kFlashBase < kFlashSize) return value = flash_[phys - kFlashBase], true;
  if (phys - kBootBase < kBootSize) return value = boot_[phys - kBootBase], true;
  return false;
}

bool Core::poke(std::uint32_t addr, std::uint8_t value) { return load(addr, &value, 1); }

// ---- Running ----

void Core::reset(Cycles now) {
  r_.fill(0);
  hi_ = lo_ = 0;
  cp0_ = Cp0{};
  cp0_.status = status::kReset;
  cp0_.compare = 0xFFFFFFFF;
  now_ = now;
  waiting_ = ll_bit_ = false;
  mdu_ready_ = now;
  depth_ = 0;
  set_pc(kResetVector);
  forget_poll();
  update_interrupt_ready();
}

bool Core::count_repeats(std::uint64_t turn, std::uint64_t repeats) {
  if (turn > kRecent) return false;  // a turn too long to have been kept: run it
  for (std::uint64_t k = 1; k <= turn; ++k) {
    const std::uint32_t recent = recent_[(instructions_ - k) % kRecent], phys = physical(recent & ~3u);
    *counts_->runs_at(phys) += repeats;
    if (recent & 1) *counts_->taken_at(phys) += repeats;
  }
  return true;
}

std::uint64_t* InstructionCounts::runs_at(std::uint32_t phys) {
  if (phys < kRamSize) return &ram.runs[phys / 4];
  if (phys - kFlashBase < kFlashSize) return &flash.runs[(phys - kFlashBase) / 4];
  if (phys - kBootBase < kBootSize) return &boot.runs[(phys - kBootBase) / 4];
  return nullptr;
}

std::uint64_t* InstructionCounts::taken_at(std::uint32_t phys) {
  if (phys < kRamSize) return &ram.taken[phys / 4];
  if (phys - kFlashBase < kFlashSize) return &flash.taken[(phys - kFlashBase) / 4];
  if (phys - kBootBase < kBootSize) return &boot.taken[(phys - kBootBase) / 4];
  return nullptr;
}

void Core::set_pc(std::uint32_t pc) {
  pc_ = pc, npc_ = pc + 4;
  delay_slot_ = false;
  redirect_ = true;
}

Stop Core::run(Cycles limit) { return run_loop<false>(limit); }

Stop Core::run_observed(Cycles limit) {
  // Cleared however the run ends: a reset of the board unwinds through it.
  struct Observing {
    bool& flag;
    ~Observing() { flag = false; }
  } observing{observing_};
  observing_ = observer_ != nullptr;
  const bool each_instruction = checking_ || counts_;
  return observing_ && each_instruction ? run_loop<true>(limit) : run_loop<false>(limit);
}

// The loads and stores, by opcode, and the bytes each touches (lwl, lwr, swl
// and swr are taken as their whole word).
constexpr std::uint64_t op_set(std::initializer_list<std::uint32_t> codes) {
  std::uint64_t set = 0;
  for (std::uint32_t code : codes) set |= std::uint64_t{1} << code;
  return set;
}
constexpr std::uint64_t kStoreOps = op_set({op::kSb, op::kSh, op::kSwl, op::kSw, op::kSwr, op::kSc});
constexpr std::uint64_t kLoadStoreOps =
    kStoreOps | op_set({op::kLb, op::kLh, op::kLwl, op::kLw, op::kLbu, op::kLhu, op::kLwr, op::kLl});
// From the opcode's low bits: byte 0, half 1, word 2 and 3 (lwl, lwr, swl, swr whole); ll and sc words.
constexpr int access_size(std::uint32_t code) {
  return code >= op::kLl || (code & 3) >= 2 ? 4 : (code & 3) == 1 ? 2 : 1;
}

// Observed runs only: asks the observer about the instruction at `at` before
// it runs.
bool Core::observer_stops_before(std::uint32_t insn, std::uint32_t at) {
  if (pass_checks_) return pass_checks_ = false, update_checking(), false;
  if (break_filter_[break_slot(at)] && observer_->breaks_at(at)) return stop_reason_ = Stop::kBreak, true;
  std::uint32_t code = insn >> 26;
  if (watch_lo_ == watch_hi_ || !(kLoadStoreOps >> code & 1)) return false;
  std::uint32_t va = r_[(insn >> 21) & 31] + simm(insn);
  int size = access_size(code);
  if (size == 4) va &= ~3u;
  std::uint32_t phys = physical(va);
  if (phys + static_cast<std::uint32_t>(size) <= watch_lo_ || phys >= watch_hi_) return false;
  if (!observer_->watches(va, size, kStoreOps >> code & 1)) return false;
  stop_reason_ = Stop::kWatch;
  return true;
}

template <bool kObserved>
Stop Core::run_loop(Cycles limit) {
  set_limit(limit);
  stop_reason_ = Stop::kLimit;
  forget_poll();  // the owner may have changed anything since
  if (waiting_) {
    if (!interrupt_ready_) return interrupts_disabled() ? Stop::kHalt : Stop::kWait;
    waiting_ = false;
  }
  // The PC pair and the delay-slot flag live in locals. Whatever redirects
  // the flow (a branch, set_pc, an exception, sdbbp) writes all three members,
  // which are read back only then; an interrupt is taken from the locals.
  std::uint32_t pc = pc_, npc = npc_;
  bool slot = delay_slot_;
  redirect_ = false;
  // Unobserved, code in flash runs decoded (run_decoded); elsewhere (RAM)
  // this loop runs it, and looks again only where the flow turns.
  bool look_for_decoded = true;
  for (;;) {
    if (__builtin_expect(now_ >= pause_at_, 0)) {  // the limit, or a takeable request
      if (now_ >= limit_) break;
      pc_ = pc, npc_ = npc, delay_slot_ = slot;
      take_interrupt();
      pc = pc_, npc = npc_, slot = false;
      redirect_ = false;
      look_for_decoded = true;
    }
    if constexpr (!kObserved) {
      if (look_for_decoded && !slot) {
        if (!decoded_at(pc)) {
          look_for_decoded = false;
        } else if (!run_decoded(pc, npc, slot)) {
          continue;
        }
      }
    }
    const std::uint32_t at = pc;
    const bool bd = slot;
    std::uint32_t insn;
    if (__builtin_expect(!fetch(at, insn, bd), 0)) {  // the fetch raised its exception
      pc = pc_, npc = npc_, slot = false;
      redirect_ = false;
      look_for_decoded = true;
      continue;
    }
    if constexpr (kObserved) {
      if (__builtin_expect(checking_, 0) && observer_stops_before(insn, at)) break;
      if (count_by_word_) {
        ++runs_of(at);
        recent_[instructions_ % kRecent] = at;
      }
    }
    pc = npc, npc += 4, slot = false;
    now_ += cost::kInstruction;
    ++instructions_;
    const bool turned = execute<kObserved>(insn, at, bd, pc);
    r_[0] = 0;
    if (__builtin_expect(turned, 0)) {
      pc = pc_, npc = npc_, slot = delay_slot_;
      redirect_ = false;
      look_for_decoded = true;  // (a branch's target once its delay slot has run)
    }
  }
  pc_ = pc, npc_ = npc, delay_slot_ = slot;
  return stop_reason_;
}

void Core::set_timer_interrupt(bool pending) {
  forget_poll();
  cp0_.cause = pending ? cp0_.cause | cause::kTI : cp0_.cause & ~cause::kTI;
}

// ---- Fetch ----

inline bool Core::fetch(std::uint32_t va, std::uint32_t& insn, bool bd) {
  std::uint32_t offset = va - fetch_lo_;
  // Rotated, an offset that is no multiple of 4 is far outside any window.
  std::uint32_t word = (offset >> 2) | (offset << 30);
  if (__builtin_expect(word < fetch_words_, 1)) {
    std::memcpy(&insn, fetch_base_ + offset, 4);
    return true;
  }
  refill_fetch_window(va, bd);
  offset = va - fetch_lo_;
  if (offset < fetch_span_) {
    std::memcpy(&insn, fetch_base_ + offset, 4);
    return true;
  }
  return false;
}

// Points the fetch window at the region holding `va`, or raises the fault a
// fetch from there takes (the window is then left empty).
void Core::refill_fetch_window(std::uint32_t va, bool bd) {
  fetch_span_ = fetch_words_ = 0;
  if (va & 3) return exception(ExcCode::kAddressLoad, va, bd, va);
  std::uint32_t segment = va & ~kPhysicalMask, phys = physical(va);
  auto window = [&](const std::uint8_t* base, const std::uint8_t* late, std::uint32_t region, std::uint32_t size) {
    fetch_lo_ = segment | region, fetch_span_ = size, fetch_words_ = size / 4, fetch_base_ = base;
    // Biased by the window's first word, so a load finds its entry from its own address alone.
    late_by_word_ = reinterpret_cast<std::uintptr_t>(late) - (fetch_lo_ >> 2);
    const auto biased = [&](std::uint64_t* counts) {
      return reinterpret_cast<std::uintptr_t>(counts) - (fetch_lo_ >> 2) * sizeof *counts;
    };
    count_by_word_ = counts_ ? biased(counts_->runs_at(region)) : 0;
    taken_by_word_ = counts_ ? biased(counts_->taken_at(region)) : 0;
  };
  if (!in_kseg01(va)) {
  } else if (phys - kFlashBase < kFlashSize) {
    bring_code_up_to_date();
    window(flash_.data(), flash_late_.stall.data(), kFlashBase, kFlashSize);
  } else if (phys - kBootBase < kBootSize) {
    bring_code_up_to_date();
    window(boot_.data(), boot_late_.stall.data(), kBootBase, kBootSize);
  } else if (phys < kRamSize && phys >= ram_exec_) {
    window(ram_.data() + ram_exec_, kRamLate.data(), ram_exec_, kRamSize - ram_exec_);
  }
  if (fetch_span_ == 0) exception(ExcCode::kBusFetch, va, bd, va);
}

// ---- Data ----

// Host bytes of a RAM or flash access, null for the register window and for
// what is outside the map (the caller tells them apart). Stores reach RAM only.
inline std::uint8_t* Core::data_pointer(std::uint32_t phys, int /*size*/, bool writing) {
  if (phys < kRamSize) return ram_.data() + phys;
  if (writing) return nullptr;
  if (phys - kFlashBase < kFlashSize) return flash_.data() + (phys - kFlashBase);
  if (phys - kBootBase < kBootSize) return boot_.data() + (phys - kBootBase);
  return nullptr;
}

// A load of `size` bytes at physical `phys` in the register window, aligned:
// its lanes of the word the owner reads, at the clock after the load's first
// cycle, and the load's other cycles.
[[gnu::always_inline]] inline std::uint32_t Core::read_window(std::uint32_t phys, int size, std::uint32_t at, bool bd) {
  const Cycles called = now_;
  std::uint32_t word = owner_.sfr_read(phys & ~3u, called);
  note_window_read(at, bd, phys & ~3u, word, called);
  now_ += cost::kSfrLoad - cost::kInstruction;
  return size == 4 ? word : (word >> (8 * (phys & 3))) & (size == 1 ? 0xFFu : 0xFFFFu);
}

// A store of `size` bytes there: its lanes of the word, in place.
[[gnu::always_inline]] inline void Core::write_window(std::uint32_t phys, int size, std::uint32_t value) {
  std::uint32_t shift = 8 * (phys & 3);
  std::uint32_t lanes = size == 4 ? 0xFFFFFFFFu : (size == 1 ? 0xFFu : 0xFFFFu) << shift;
  owner_.sfr_write(phys & ~3u, (value << shift) & lanes, lanes, now_);
  now_ += cost::kSfrStore - cost::kInstruction;
}

[[gnu::always_inline]] inline bool Core::read(std::uint32_t va, int size, std::uint32_t& value, std::uint32_t at, bool bd) {
  if (__builtin_expect(va & (size - 1), 0)) return exception(ExcCode::kAddressLoad, at, bd, va), false;
  std::uint32_t phys = physical(va);
  if (__builtin_expect(in_kseg01(va), 1)) {
    if (const std::uint8_t* p = data_pointer(phys, size, false)) return value = load_le(p, size), true;
    if (phys - kSfrBase < kSfrSize) return value = read_window(phys, size, at, bd), true;
  }
  return exception(ExcCode::kBusData, at, bd, va), false;
}

[[gnu::always_inline]] inline bool Core::write(std::uint32_t va, int size, std::uint32_t value, std::uint32_t at, bool bd) {
  forget_poll();
  if (__builtin_expect(va & (size - 1), 0)) return exception(ExcCode::kAddressStore, at, bd, va), false;
  std::uint32_t phys = physical(va);
  if (__builtin_expect(in_kseg01(va), 1)) {
    if (std::uint8_t* p = data_pointer(phys, size, true)) return store_le(p, value, size), true;
    if (phys - kSfrBase < kSfrSize) return write_window(phys, size, value), true;
  }
  return exception(ExcCode::kBusData, at, bd, va), false;
}

// The two register files alike: a compare without a call or a branch per word.
[[gnu::always_inline]] inline bool same_registers(const std::array<std::uint32_t, 32>& a,
                                                  const std::array<std::uint32_t, 32>& b) {
  std::uint32_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// Called after each register-window read. A read is only noted unless the
// read before it came from the same instruction with no side effect since
// (a loop that polls comes round to it again): then it is watched.
[[gnu::always_inline]] inline void Core::note_window_read(std::uint32_t at, bool bd, std::uint32_t phys_word,
                                                          std::uint32_t word, Cycles called) {
  if (__builtin_expect(poll_.pc == at && poll_.watch != Watch::kNone, 0))
    return pass_repeated_polls(bd, phys_word, word, called);
  poll_.pc = at, poll_.watch = Watch::kNoted;
}

// A read from the instruction of the read before it: `called` is the time
// the owner saw. A repeat of the watched read comes from the same state, so
// the stretch since then recurs unchanged while the register keeps its word,
// that is until the next event (which limit_ does not pass; an owner call
// only ever lowers it, so a limit past `called` now was past it at the read
// too): the whole repeats that start before the limit are counted in at
// once, as many cycles and instructions as running them.
// A read that finds the watched state leaves the watch's registers as they
// are, and only such a read asks the owner whether the register repeats.
[[gnu::noinline]] void Core::pass_repeated_polls(bool bd, std::uint32_t phys_word, std::uint32_t word,
                                                 Cycles called) {
  PollWatch& w = poll_;
  if (w.watch == Watch::kArmed && w.phys_word == phys_word && w.word == word && w.bd == bd && w.hi == hi_ &&
      w.lo == lo_ && w.ll_bit == ll_bit_ && same_registers(w.r, r_))
    return pass_repeats(phys_word, called);
  w.watch = Watch::kArmed, w.bd = bd, w.ll_bit = ll_bit_;
  w.phys_word = phys_word, w.word = word, w.hi = hi_, w.lo = lo_;
  w.r = r_;
  w.at = now_, w.divide_ahead = divide_ahead(now_), w.instructions = instructions_;
}

// The watched read has come round again, from the very state the watch holds.
[[gnu::noinline]] void Core::pass_repeats(std::uint32_t phys_word, Cycles called) {
  PollWatch& w = poll_;
  bool repeat = !interrupt_ready_ && w.divide_ahead == divide_ahead(called) && limit_ > called &&
                owner_.sfr_read_repeats(phys_word);
  const Cycles period = called - w.at;
  const Cycles repeats = repeat ? (limit_ - 1 - called) / period : 0;
  if (repeat && observing_ && count_by_word_) repeat = count_repeats(instructions_ - w.instructions, repeats);
  if (repeat) {
    now_ = called + repeats * period;
    if (w.divide_ahead) mdu_ready_ += repeats * period;
    instructions_ += repeats * (instructions_ - w.instructions);
  }
  w.at = now_, w.divide_ahead = divide_ahead(now_), w.instructions = instructions_;
}

// ---- Exceptions and interrupts ----

void Core::enter(std::uint32_t vector_address) {
  forget_poll();
  cp0_.status |= status::kEXL;
  set_pc(vector_address);
  waiting_ = false;
  now_ += cost::kExceptionEntry;
  update_interrupt_ready();
}

void Core::exception(ExcCode code, std::uint32_t at, bool bd, std::uint32_t address) {
  bool nested = cp0_.status & status::kEXL;
  if (!nested) {
    cp0_.epc = bd ? at - 4 : at;
    cp0_.cause = bd ? cp0_.cause | cause::kBD : cp0_.cause & ~cause::kBD;
  }
  cp0_.cause = (cp0_.cause & ~(cause::kExcMask | cause::kCeMask)) | (static_cast<std::uint32_t>(code) << cause::kExcShift);
  if (code == ExcCode::kAddressLoad || code == ExcCode::kAddressStore) cp0_.badvaddr = address;
  last_exception_ = {code, at, cp0_.epc, address, bd, nested};
  ++exceptions_;
  if (depth_ < static_cast<int>(entries_.size())) entries_[depth_++] = {-1, now_};
  std::uint32_t handler = cp0_.status & status::kBEV ? kBevBase + kGeneralOffset : (cp0_.ebase & ~0xFFFu) + kGeneralOffset;
  if (observing_) observer_->on_exception(handler, now_);
  enter(handler);
  stop_reason_ = Stop::kException;
  set_limit(0);
}

void Core::cop_unusable(std::uint32_t unit, std::uint32_t at, bool bd) {
  exception(ExcCode::kCopUnusable, at, bd);
  cp0_.cause |= unit << cause::kCeShift;
}

[[gnu::noinline]] void Core::take_interrupt() {
  bool bd = delay_slot_;
  cp0_.epc = bd ? pc_ - 4 : pc_;
  cp0_.cause = (cp0_.cause & ~(cause::kBD | cause::kExcMask | cause::kRiplMask)) | (bd ? cause::kBD : 0) |
               (static_cast<std::uint32_t>(request_level_) << cause::kRiplShift);
  std::uint32_t base = cp0_.ebase & ~0xFFFu, target;
  if (cp0_.status & status::kBEV) {  // the bootstrap vectors: the interrupt one with IV, else the general one
    target = kBevBase + (cp0_.cause & cause::kIV ? kInterruptOffset : kGeneralOffset);
  } else if (cp0_.cause & cause::kIV) {
    std::uint32_t spacing = cp0_.intctl & kIntCtlWritable;  // VS << 5: VS units of 32 bytes
    target = base + kInterruptOffset + static_cast<std::uint32_t>(request_vector_) * spacing;
  } else {
    target = base + kGeneralOffset;
  }
  ++interrupts_;
  if (depth_ < static_cast<int>(entries_.size())) entries_[depth_++] = {request_vector_, now_};
  if (observing_) observer_->on_interrupt(request_vector_, target, now_);
  enter(target);
}

void Core::eret() {
  forget_poll();
  if (cp0_.status & status::kERL) {
    cp0_.status &= ~status::kERL;
    set_pc(cp0_.error_epc);
  } else {
    cp0_.status &= ~status::kEXL;
    set_pc(cp0_.epc);
  }
  ll_bit_ = false;
  now_ += cost::kEret - cost::kInstruction;
  if (depth_ > 0) {
    Entry e = entries_[--depth_];
    if (e.vector >= 0) {
      vector_stats_[e.vector].entries++;
      vector_stats_[e.vector].cycles += now_ - e.at;
    }
  }
  if (observing_) observer_->on_eret(pc_, now_);
  update_interrupt_ready();
}

// ---- CP0 ----

std::uint32_t Core::cp0(int reg, int sel) {
  switch (reg * 8 + (sel & 7)) {
    case reg::kBadVAddr * 8: return cp0_.badvaddr;
    case reg::kCount * 8: return forget_poll(), owner_.count_read(now_);
    case reg::kCompare * 8: return cp0_.compare;
    case reg::kStatus * 8: return cp0_.status;
    case reg::kStatus * 8 + reg::kIntCtlSelect: return cp0_.intctl;
    case reg::kStatus * 8 + reg::kSrsCtlSelect: return 0;  // SRSCtl: one register set, HSS = 0
    case reg::kStatus * 8 + reg::kSrsMapSelect: return 0;  // SRSMap
    case reg::kCause * 8: return cp0_.cause;
    case reg::kEpc * 8: return cp0_.epc;
    case reg::kPrid * 8: return kPrid;
    case reg::kPrid * 8 + reg::kEBaseSelect: return cp0_.ebase;
    case reg::kConfig * 8: case reg::kConfig * 8 + 1: case reg::kConfig * 8 + 2: case reg::kConfig * 8 + 3:
      return kConfig[sel & 3];
    case reg::kErrorEpc * 8: return cp0_.error_epc;
    default: return 0;
  }
}

void Core::write_status(std::uint32_t value) {
  std::uint32_t kept = cp0_.status & ~status::kWritable & ~(status::kWriteZero & ~value);
  cp0_.status = kept | (value & status::kWritable);
  update_interrupt_ready();
}

// di (IE = 0) and ei (IE = 1); Status as it was before.
std::uint32_t Core::set_ie(bool on) {
  const std::uint32_t was = cp0_.status;
  cp0_.status = on ? was | status::kIE : was & ~status::kIE;
  update_interrupt_ready();
  return was;
}

void Core::mtc0(int reg, int sel, std::uint32_t value) {
  forget_poll();
  switch (reg * 8 + (sel & 7)) {
    case reg::kCount * 8: owner_.count_write(value, now_); break;
    case reg::kCompare * 8:
      cp0_.compare = value;
      set_timer_interrupt(false);
      owner_.compare_written(value, now_);
      break;
    case reg::kStatus * 8: write_status(value); break;
    case reg::kStatus * 8 + reg::kIntCtlSelect: cp0_.intctl = value & kIntCtlWritable; break;
    case reg::kCause * 8:
      cp0_.cause = (cp0_.cause & ~cause::kWritable) | (value & cause::kWritable);
      owner_.cause_written(cp0_.cause, now_);
      break;
    case reg::kEpc * 8: cp0_.epc = value; break;
    case reg::kPrid * 8 + reg::kEBaseSelect: cp0_.ebase = 0x80000000u | (value & kEBaseWritable); break;
    case reg::kErrorEpc * 8: cp0_.error_epc = value; break;
    default: break;  // read-only or absent: the write is ignored
  }
}

[[gnu::noinline]] void Core::cop0(std::uint32_t insn, std::uint32_t at, bool bd) {
  int rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
  switch (rs) {
    case cop0_rs::kMfc0: r_[rt] = cp0(rd, insn & 7); return;
    case cop0_rs::kMtc0: mtc0(rd, insn & 7, r_[rt]); return;
    case cop0_rs::kRdpgpr: case cop0_rs::kWrpgpr: r_[rd] = r_[rt]; return;  // the one register set
    case cop0_rs::kMfmc0:  // di, ei
      if (is_di_ei(insn)) {
        forget_poll();
        r_[rt] = set_ie(insn & kEiBit);
        return;
      }
      break;
    default:
      if (rs < static_cast<int>(cop0_rs::kCo)) break;
      switch (insn & 63) {
        case cop0_fn::kEret: return eret();
        case cop0_fn::kWait:  // sleep until a request can be taken
          if (interrupt_ready_) return;
          waiting_ = true;
          stop_reason_ = interrupts_disabled() ? Stop::kHalt : Stop::kWait;
          set_limit(0);
          return;
      }
  }
  exception(ExcCode::kReserved, at, bd);
}

// ---- Instructions ----

template <bool kObserved>
[[gnu::always_inline]] inline void Core::branch_if(bool taken, bool likely, std::uint32_t at, std::uint32_t insn) {
  if constexpr (kObserved) {
    if (count_by_word_) {
      taken_of(at) += taken;
      recent_[(instructions_ - 1) % kRecent] |= taken;
    }
  }
  if (taken || !likely) {
    branch(at, taken ? at + 4 + (simm(insn) << 2) : at + 8);
  } else {
    set_pc(at + 8);
    now_ += cost::kInstruction;
  }
}

[[gnu::always_inline]] inline bool Core::trap_if(bool taken, std::uint32_t at, bool bd) {
  if (taken) exception(ExcCode::kTrap, at, bd);
  return taken;
}

// mfc0 rt, Count (select 0) by the fields cop0() decodes it by: the opcode,
// rs, rd and the select.
constexpr std::uint32_t kMfc0FieldsMask = 0xFFE0F807;
constexpr std::uint32_t kMfc0Count = op::kCop0 << 26 | cop0_rs::kMfc0 << 21 | reg::kCount << 11;

// `next` is the address of the instruction that follows unless this one
// redirects. True when it may have redirected (redirect_ then tells): a
// constant false where it cannot, so the run loop looks at nothing after those.
template <bool kObserved>
[[gnu::always_inline]] inline bool Core::execute(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next) {
  const std::uint32_t code = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31,
                      sa = (insn >> 6) & 31;
  const std::uint32_t a = r_[rs], b = r_[rt];
  namespace fn = special_fn;
  switch (code ? code : kSpecialTable + (insn & 63)) {  // one table for the opcodes and SPECIAL's functions
    case op::kRegimm: regimm<kObserved>(insn, at, bd); return redirect_;
    case op::kJ: case op::kJal: {
      const std::uint32_t target = ((at + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
      if (code == op::kJal) {
        r_[31] = at + 8;
        if (kObserved || __builtin_expect(observing_, 0)) observer_->on_call(at, target, now_);
      }
      branch(at, target);
      return true;
    }
    case op::kBeq: branch_if<kObserved>(a == b, false, at, insn); return true;
    case op::kBne: branch_if<kObserved>(a != b, false, at, insn); return true;
    case op::kBlez: branch_if<kObserved>(s32(a) <= 0, false, at, insn); return true;
    case op::kBgtz: branch_if<kObserved>(s32(a) > 0, false, at, insn); return true;
    case op::kAddi: {
      std::int32_t sum;
      if (__builtin_add_overflow(s32(a), s32(simm(insn)), &sum)) {
        exception(ExcCode::kOverflow, at, bd);
        return true;
      }
      r_[rt] = static_cast<std::uint32_t>(sum);
      return false;
    }
    case op::kAddiu: r_[rt] = a + simm(insn); return false;
    case op::kSlti: r_[rt] = s32(a) < s32(simm(insn)); return false;
    case op::kSltiu: r_[rt] = a < simm(insn); return false;
    case op::kAndi: r_[rt] = a & (insn & 0xFFFF); return false;
    case op::kOri: r_[rt] = a | (insn & 0xFFFF); return false;
    case op::kXori: r_[rt] = a ^ (insn & 0xFFFF); return false;
    case op::kLui: r_[rt] = insn << 16; return false;
    case op::kCop0:
      if ((insn & kMfc0FieldsMask) == kMfc0Count) {  // the time base's read, most of CP0's instructions
        forget_poll();
        r_[rt] = owner_.count_read(now_);
        return false;
      }
      cop0(insn, at, bd);
      return redirect_;
    case op::kCop1: case op::kCop2: case op::kCop1x: case op::kLwc1: case op::kLwc2: case op::kLdc1: case op::kLdc2:
    case op::kSwc1: case op::kSwc2: case op::kSdc1: case op::kSdc2:  // no such units: bits 1..0 say which
      cop_unusable((code & 3) == 2 ? 2 : 1, at, bd);
      return true;
    case op::kBeql: branch_if<kObserved>(a == b, true, at, insn); return true;
    case op::kBnel: branch_if<kObserved>(a != b, true, at, insn); return true;
    case op::kBlezl: branch_if<kObserved>(s32(a) <= 0, true, at, insn); return true;
    case op::kBgtzl: branch_if<kObserved>(s32(a) > 0, true, at, insn); return true;
    case op::kSpecial2: special2(insn, at, bd); return redirect_;
    case op::kSpecial3: special3(insn, at, bd); return redirect_;
    // Each load and store has its own case, so that the switch stays one table.
    case op::kLb: load_gpr<1, true>(insn, at, bd, next); return redirect_;
    case op::kLh: load_gpr<2, true>(insn, at, bd, next); return redirect_;
    case op::kLw: load_gpr<4, false>(insn, at, bd, next); return redirect_;
    case op::kLbu: load_gpr<1, false>(insn, at, bd, next); return redirect_;
    case op::kLhu: load_gpr<2, false>(insn, at, bd, next); return redirect_;
    case op::kLl: if (load_gpr<4, false>(insn, at, bd, next)) ll_bit_ = true; return redirect_;
    case op::kLwl: case op::kLwr: load_gpr_part(insn, at, bd, next); return redirect_;
    case op::kSb: store_gpr<1>(insn, at, bd); return redirect_;
    case op::kSh: store_gpr<2>(insn, at, bd); return redirect_;
    case op::kSw: store_gpr<4>(insn, at, bd); return redirect_;
    case op::kSc: store_gpr_conditional(insn, at, bd); return redirect_;
    case op::kSwl: case op::kSwr: store_gpr_part(insn, at, bd); return redirect_;
    case op::kCache: case op::kPref: return false;  // no cache here
    case kSpecialTable + fn::kSll: r_[rd] = b << sa; return false;  // nop, ehb, ssnop too
    case kSpecialTable + fn::kSrl:  // rotr with rs 1
      r_[rd] = rs & 1 ? (b >> sa) | (b << ((32 - sa) & 31)) : b >> sa;
      return false;
    case kSpecialTable + fn::kSra: r_[rd] = static_cast<std::uint32_t>(s32(b) >> sa); return false;
    case kSpecialTable + fn::kSllv: r_[rd] = b << (a & 31); return false;
    case kSpecialTable + fn::kSrlv: {  // rotrv with sa 1
      std::uint32_t n = a & 31;
      r_[rd] = sa & 1 ? (b >> n) | (b << ((32 - n) & 31)) : b >> n;
      return false;
    }
    case kSpecialTable + fn::kSrav: r_[rd] = static_cast<std::uint32_t>(s32(b) >> (a & 31)); return false;
    case kSpecialTable + fn::kJr: case kSpecialTable + fn::kJalr:  // jr.hb, jalr.hb alike; bit 0 tells jalr
      if (insn & 1) r_[rd] = at + 8;
      if (kObserved || __builtin_expect(observing_, 0)) {
        if (insn & 1) observer_->on_call(at, a, now_);
        else observer_->on_register_jump(at, a, now_);
      }
      branch(at, a);
      return true;
    case kSpecialTable + fn::kMovz: if (b == 0) r_[rd] = a; return false;
    case kSpecialTable + fn::kMovn: if (b != 0) r_[rd] = a; return false;
    case kSpecialTable + fn::kSyscall: exception(ExcCode::kSyscall, at, bd); return true;
    case kSpecialTable + fn::kBreak: exception(ExcCode::kBreakpoint, at, bd); return true;
    case kSpecialTable + fn::kSync: return false;
    case kSpecialTable + fn::kMfhi: case kSpecialTable + fn::kMflo:  // bit 1 tells mflo; the result is a clock late
      wait_for_mdu();
      r_[rd] = insn & 2 ? lo_ : hi_;
      now_ += late_stall(at, next, rd);
      return false;
    case kSpecialTable + fn::kMthi: wait_for_mdu(), hi_ = a; return false;
    case kSpecialTable + fn::kMtlo: wait_for_mdu(), lo_ = a; return false;
    case kSpecialTable + fn::kMult: {
      wait_for_mdu();
      std::int64_t p = static_cast<std::int64_t>(s32(a)) * s32(b);
      hi_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32), lo_ = static_cast<std::uint32_t>(p);
      now_ += cost::mult(b, true) - cost::kInstruction;
      return false;
    }
    case kSpecialTable + fn::kMultu: {
      wait_for_mdu();
      std::uint64_t p = static_cast<std::uint64_t>(a) * b;
      hi_ = static_cast<std::uint32_t>(p >> 32), lo_ = static_cast<std::uint32_t>(p);
      now_ += cost::mult(b, false) - cost::kInstruction;
      return false;
    }
    case kSpecialTable + fn::kDiv:  // a zero divisor or INT_MIN / -1 leaves the dividend in LO, 0 in HI
      wait_for_mdu();
      if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) {
        lo_ = a, hi_ = 0;
      } else {
        lo_ = static_cast<std::uint32_t>(s32(a) / s32(b)), hi_ = static_cast<std::uint32_t>(s32(a) % s32(b));
      }
      mdu_ready_ = now_ - cost::kInstruction + cost::divide_latency(a, true);
      return false;
    case kSpecialTable + fn::kDivu:
      wait_for_mdu();
      if (b == 0) {
        lo_ = a, hi_ = 0;
      } else {
        lo_ = a / b, hi_ = a % b;
      }
      mdu_ready_ = now_ - cost::kInstruction + cost::divide_latency(a, false);
      return false;
    case kSpecialTable + fn::kAdd: case kSpecialTable + fn::kSub: {  // bit 1 tells sub
      std::int32_t v;
      bool over = (insn & 2) ? __builtin_sub_overflow(s32(a), s32(b), &v) : __builtin_add_overflow(s32(a), s32(b), &v);
      if (over) {
        exception(ExcCode::kOverflow, at, bd);
        return true;
      }
      r_[rd] = static_cast<std::uint32_t>(v);
      return false;
    }
    case kSpecialTable + fn::kAddu: r_[rd] = a + b; return false;
    case kSpecialTable + fn::kSubu: r_[rd] = a - b; return false;
    case kSpecialTable + fn::kAnd: r_[rd] = a & b; return false;
    case kSpecialTable + fn::kOr: r_[rd] = a | b; return false;
    case kSpecialTable + fn::kXor: r_[rd] = a ^ b; return false;
    case kSpecialTable + fn::kNor: r_[rd] = ~(a | b); return false;
    case kSpecialTable + fn::kSlt: r_[rd] = s32(a) < s32(b); return false;
    case kSpecialTable + fn::kSltu: r_[rd] = a < b; return false;
    case kSpecialTable + fn::kTge: return trap_if(s32(a) >= s32(b), at, bd);
    case kSpecialTable + fn::kTgeu: return trap_if(a >= b, at, bd);
    case kSpecialTable + fn::kTlt: return trap_if(s32(a) < s32(b), at, bd);
    case kSpecialTable + fn::kTltu: return trap_if(a < b, at, bd);
    case kSpecialTable + fn::kTeq: return trap_if(a == b, at, bd);
    case kSpecialTable + fn::kTne: return trap_if(a != b, at, bd);
    case kSpecialTable + fn::kMovci: cop_unusable(1, at, bd); return true;  // movf, movt
    default: exception(ExcCode::kReserved, at, bd); return true;
  }
}

template <bool kObserved>
[[gnu::noinline]] void Core::regimm(std::uint32_t insn, std::uint32_t at, bool bd) {
  const std::uint32_t a = r_[(insn >> 21) & 31], imm = simm(insn);
  const bool negative = s32(a) < 0;
  auto branch_and_link = [&](bool taken, bool likely) {
    r_[31] = at + 8;
    if (kObserved || __builtin_expect(observing_, 0)) {
      if (taken) observer_->on_call(at, at + 4 + (imm << 2), now_);
    }
    branch_if<kObserved>(taken, likely, at, insn);
  };
  switch ((insn >> 16) & 31) {
    case regimm_rt::kBltz: return branch_if<kObserved>(negative, false, at, insn);
    case regimm_rt::kBgez: return branch_if<kObserved>(!negative, false, at, insn);
    case regimm_rt::kBltzl: return branch_if<kObserved>(negative, true, at, insn);
    case regimm_rt::kBgezl: return branch_if<kObserved>(!negative, true, at, insn);
    case regimm_rt::kTgei: trap_if(s32(a) >= s32(imm), at, bd); return;
    case regimm_rt::kTgeiu: trap_if(a >= imm, at, bd); return;
    case regimm_rt::kTlti: trap_if(s32(a) < s32(imm), at, bd); return;
    case regimm_rt::kTltiu: trap_if(a < imm, at, bd); return;
    case regimm_rt::kTeqi: trap_if(a == imm, at, bd); return;
    case regimm_rt::kTnei: trap_if(a != imm, at, bd); return;
    case regimm_rt::kBltzal: return branch_and_link(negative, false);
    case regimm_rt::kBgezal: return branch_and_link(!negative, false);  // bal too
    case regimm_rt::kBltzall: return branch_and_link(negative, true);
    case regimm_rt::kBgezall: return branch_and_link(!negative, true);
    case regimm_rt::kSynci: return;  // no cache
    default: return exception(ExcCode::kReserved, at, bd);
  }
}

[[gnu::noinline]] void Core::special2(std::uint32_t insn, std::uint32_t at, bool bd) {
  const std::uint32_t rd = (insn >> 11) & 31;
  const std::uint32_t a = r_[(insn >> 21) & 31], b = r_[(insn >> 16) & 31];
  auto accumulate = [&](std::uint64_t product, bool subtract, bool is_signed) {
    wait_for_mdu();
    std::uint64_t acc = (static_cast<std::uint64_t>(hi_) << 32) | lo_;
    acc = subtract ? acc - product : acc + product;
    hi_ = static_cast<std::uint32_t>(acc >> 32), lo_ = static_cast<std::uint32_t>(acc);
    now_ += cost::mult(b, is_signed) - cost::kInstruction;
  };
  const std::uint64_t sp = static_cast<std::uint64_t>(static_cast<std::int64_t>(s32(a)) * s32(b));
  const std::uint64_t up = static_cast<std::uint64_t>(a) * b;
  switch (insn & 63) {
    case special2_fn::kMadd: return accumulate(sp, false, true);
    case special2_fn::kMaddu: return accumulate(up, false, false);
    case special2_fn::kMul:
      wait_for_mdu();
      r_[rd] = static_cast<std::uint32_t>(sp);
      now_ += cost::mul(b) - cost::kInstruction;
      return;
    case special2_fn::kMsub: return accumulate(sp, true, true);
    case special2_fn::kMsubu: return accumulate(up, true, false);
    case special2_fn::kClz: r_[rd] = a ? static_cast<std::uint32_t>(__builtin_clz(a)) : 32; return;
    case special2_fn::kClo: r_[rd] = ~a ? static_cast<std::uint32_t>(__builtin_clz(~a)) : 32; return;
    case special2_fn::kSdbbp:  // no debugger here; the image's exit, status in $a0
      exit_status_ = r_[4];
      pc_ = at, npc_ = at + 4, delay_slot_ = bd, redirect_ = true;
      stop_reason_ = Stop::kExit;
      set_limit(0);
      return;
    default: return exception(ExcCode::kReserved, at, bd);
  }
}

[[gnu::noinline]] void Core::special3(std::uint32_t insn, std::uint32_t at, bool bd) {
  const std::uint32_t rt = (insn >> 16) & 31, rd = (insn >> 11) & 31, sa = (insn >> 6) & 31;
  const std::uint32_t a = r_[(insn >> 21) & 31], b = r_[rt];
  auto mask = [](std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  switch (insn & 63) {
    case special3_fn::kExt:  // rd holds size - 1, sa the position
      r_[rt] = (a >> sa) & mask(rd + 1);
      return;
    case special3_fn::kIns: {  // rd holds the msb, sa the lsb
      if (rd < sa) break;
      std::uint32_t m = mask(rd - sa + 1) << sa;
      r_[rt] = (b & ~m) | ((a << sa) & m);
      return;
    }
    case special3_fn::kBshfl:
      switch (sa) {
        case bshfl_sa::kWsbh: r_[rd] = ((b & 0x00FF00FFu) << 8) | ((b >> 8) & 0x00FF00FFu); return;
        case bshfl_sa::kSeb: r_[rd] = static_cast<std::uint32_t>(static_cast<std::int8_t>(b)); return;
        case bshfl_sa::kSeh: r_[rd] = static_cast<std::uint32_t>(static_cast<std::int16_t>(b)); return;
      }
      break;
    case special3_fn::kRdhwr:  // CPUNum, SYNCI_Step, CC (Count), CCRes (Count ticks every 2 cycles)
      switch (rd) {
        case 0: r_[rt] = 0; return;
        case 1: r_[rt] = 0; return;
        case 2: r_[rt] = (forget_poll(), owner_.count_read(now_)); return;
        case 3: r_[rt] = static_cast<std::uint32_t>(sim::kCoreTimerDivider); return;
      }
      break;
  }
  exception(ExcCode::kReserved, at, bd);
}

// A load's or mfhi/mflo's result reaches the next instruction (at `next`) a
// clock late: the stall if that one reads `r`, charged with the instruction
// that causes it (an interrupt taken between the two does not remove it).
// The window's table holds it for flash words, a delay slot's for both its
// successors (`next` tells which follows); in RAM and in the slot of a jump
// through a register it is worked out from the instruction at `next`.
[[gnu::always_inline]] inline Cycles Core::late_stall(std::uint32_t at, std::uint32_t next, std::uint32_t r) {
  const std::uint8_t stall = *reinterpret_cast<const std::uint8_t*>(late_by_word_ + (at >> 2));
  if (__builtin_expect(stall < kEitherWay, 1)) return stall;
  if (stall != kWorkOut) return stall & (next == at + 4 ? kStallsAtNext : kStallsAtTarget) ? cost::kLoadUse : 0;
  return successor_stall(next, r);
}

Cycles Core::successor_stall(std::uint32_t next, std::uint32_t r) const {
  std::uint32_t offset = next - fetch_lo_, word;
  if (((offset >> 2) | (offset << 30)) < fetch_words_) {
    std::memcpy(&word, fetch_base_ + offset, 4);
  } else if (!peek_word(next, word)) {
    return 0;  // its fetch faults
  }
  return r && reads_register(word, r) ? cost::kLoadUse : 0;
}

void Core::relate_words(const std::uint8_t* code, std::uint8_t* table, std::uint64_t* reads_target,
                        std::uint32_t words, std::uint32_t region) {
  for (std::uint32_t w = 0; w < words / 64; ++w) {
    std::uint64_t bits = 0;
    for (std::uint32_t b = 0, i = 64 * w; b < 64; ++b, ++i) {
      bool reads = false;
      table[i] = relate_word(code, i, words, region, reads);
      bits |= std::uint64_t{reads} << b;
    }
    reads_target[w] = bits;
  }
}

void Core::relate_written(const std::uint8_t* code, std::uint8_t* table, std::uint64_t* reads_target,
                          const Written& written, std::uint32_t words, std::uint32_t region) {
  auto relate = [&](std::uint32_t i) {
    bool reads = false;
    table[i] = relate_word(code, i, words, region, reads);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    reads_target[i / 64] = reads ? reads_target[i / 64] | bit : reads_target[i / 64] & ~bit;
  };
  auto was_written = [&](std::int64_t k) {
    for (int r = 0; r < written.ranges; ++r) {
      if (k >= written.lo[r] && k < written.hi[r]) return true;
    }
    return false;
  };
  // The entries that read a written word as their own, their successor or their branch ...
  for (int r = 0; r < written.ranges; ++r) {
    const std::uint32_t end = written.hi[r] < words ? written.hi[r] + 1 : words;
    for (std::uint32_t i = written.lo[r] ? written.lo[r] - 1 : 0; i < end; ++i) relate(i);
  }
  // ... and the delay slots whose branches lead to one.
  for (std::uint32_t w = 0; w < words / 64; ++w) {
    for (std::uint64_t bits = reads_target[w]; bits; bits &= bits - 1) {
      const std::uint32_t i = 64 * w + static_cast<std::uint32_t>(__builtin_ctzll(bits));
      const std::uint32_t branch = word_at(code, static_cast<std::int64_t>(i) - 1, words);
      if (was_written(branch_target(branch, i, words, region))) relate(i);
    }
  }
}

// Ranges that meet are joined, so bytes written one by one stay one range;
// past kRanges apart, the whole table is worked out again.
void Core::Written::add(std::uint32_t first, std::uint32_t end) {
  if (all) return;
  for (int r = 0; r < ranges;) {
    if (first > hi[r] || lo[r] > end) {
      ++r;
      continue;
    }
    first = std::min(first, lo[r]), end = std::max(end, hi[r]);
    --ranges, lo[r] = lo[ranges], hi[r] = hi[ranges];
    r = 0;  // the joined range may now meet one passed over
  }
  if (ranges == kRanges) {
    all = true;
    return;
  }
  lo[ranges] = first, hi[ranges] = end, ++ranges;
}

bool Core::peek_word(std::uint32_t va, std::uint32_t& word) const {
  std::uint8_t b[4];
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (!in_kseg01(va) || !peek(va + i, b[i])) return false;
  }
  std::memcpy(&word, b, 4);
  return true;
}

// Loads: the result reaches the next instruction a clock late. The stall is
// looked up before the read, while the fetch window is the load's own.
template <int kSize, bool kSigned>
[[gnu::always_inline]] inline bool Core::load_gpr(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next) {
  const std::uint32_t rt = (insn >> 16) & 31, va = r_[(insn >> 21) & 31] + simm(insn);
  const Cycles late = late_stall(at, next, rt);
  std::uint32_t v;
  if (!read(va, kSize, v, at, bd)) return false;
  if constexpr (kSigned && kSize == 1) v = static_cast<std::uint32_t>(static_cast<std::int8_t>(v));
  if constexpr (kSigned && kSize == 2) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
  r_[rt] = v;
  now_ += late;
  return true;
}

// lwl, lwr: the word's bytes merged into rt.
[[gnu::noinline]] void Core::load_gpr_part(std::uint32_t insn, std::uint32_t at, bool bd, std::uint32_t next) {
  const std::uint32_t rt = (insn >> 16) & 31, va = r_[(insn >> 21) & 31] + simm(insn);
  const Cycles late = late_stall(at, next, rt);
  std::uint32_t v;
  if (!read(va & ~3u, 4, v, at, bd)) return;
  std::uint32_t shift = 8 * (va & 3), old = r_[rt];
  if (insn >> 26 == op::kLwl) {
    shift = 24 - shift;
    r_[rt] = (v << shift) | (old & ((1u << shift) - 1));
  } else {
    r_[rt] = (v >> shift) | (shift ? old & ~(0xFFFFFFFFu >> shift) : 0);
  }
  now_ += late;
}

template <int kSize>
[[gnu::always_inline]] inline bool Core::store_gpr(std::uint32_t insn, std::uint32_t at, bool bd) {
  return write(r_[(insn >> 21) & 31] + simm(insn), kSize, r_[(insn >> 16) & 31], at, bd);
}

// sc: stores only while the ll still holds.
[[gnu::noinline]] void Core::store_gpr_conditional(std::uint32_t insn, std::uint32_t at, bool bd) {
  const std::uint32_t rt = (insn >> 16) & 31, va = r_[(insn >> 21) & 31] + simm(insn);
  if (va & 3) return exception(ExcCode::kAddressStore, at, bd, va);
  if (!ll_bit_) {
    r_[rt] = 0;
  } else if (write(va, 4, r_[rt], at, bd)) {
    r_[rt] = 1;
  }
  ll_bit_ = false;
}

// swl, swr: part of rt into its bytes of the word.
[[gnu::noinline]] void Core::store_gpr_part(std::uint32_t insn, std::uint32_t at, bool bd) {
  forget_poll();
  const std::uint32_t va = r_[(insn >> 21) & 31] + simm(insn);
  std::uint32_t shift = 8 * (va & 3), value = r_[(insn >> 16) & 31], lanes;
  if (insn >> 26 == op::kSwl) {
    shift = 24 - shift;
    value >>= shift, lanes = 0xFFFFFFFFu >> shift;
  } else {
    value <<= shift, lanes = 0xFFFFFFFFu << shift;
  }
  std::uint32_t word = va & ~3u, phys = physical(word);
  if (in_kseg01(word) && phys < kRamSize) {
    std::uint32_t old;
    std::memcpy(&old, ram_.data() + phys, 4);
    old = (old & ~lanes) | (value & lanes);
    std::memcpy(ram_.data() + phys, &old, 4);
  } else if (in_kseg01(word) && phys - kSfrBase < kSfrSize) {
    owner_.sfr_write(phys, value & lanes, lanes, now_);
    now_ += cost::kSfrStore - cost::kInstruction;
  } else {
    exception(ExcCode::kBusData, at, bd, va);
  }
}


// ---- Decoded flash code (run()) ----

namespace {

// The handlers of decoded words. Those listed first also run in a delay
// slot; a branch or jump there, and every word marked kSlow (whatever may
// raise an exception, reach the register window or CP0, or needs its
// successor looked at as it runs), leave for the run loop's own step.
#define M4K_SLOT_OPS(X)                                                                                               \
  X(Slow) X(Count) X(Cop0) X(Mfc0) X(MtStatus) X(MtEpc) X(DiEi) X(Nop) X(Addu) X(Subu) X(And) X(Or) X(Xor) X(Nor)     \
  X(Slt) X(Sltu) X(Sllv) X(Srlv) X(Rotrv) X(Srav) X(Movz) X(Movn) X(Add) X(Sub) X(Sll) X(Srl) X(Rotr) X(Sra)          \
  X(Addiu) X(Addi) X(Slti) X(Sltiu) X(Andi) X(Ori) X(Xori) X(Lui) X(Ext) X(Ins) X(Seb) X(Seh) X(Wsbh) X(Clz) X(Clo)   \
  X(Mul) X(Mult) X(Multu) X(Div) X(Divu) X(Mfhi) X(Mflo) X(Mthi) X(Mtlo) X(Lb) X(Lbu) X(Lh) X(Lhu) X(Lw) X(LbLate)    \
  X(LbuLate) X(LhLate) X(LhuLate) X(LwLate) X(Sb) X(Sh) X(Sw)
#define M4K_BRANCH_OPS(X)                                                                                      \
  X(Beq) X(Bne) X(Blez) X(Bgtz) X(Bltz) X(Bgez) X(Bltzal) X(Bgezal) X(Beql) X(Bnel) X(Blezl) X(Bgtzl) X(Bltzl) \
  X(Bgezl) X(J) X(Jal) X(Jr) X(Jalr)
#define M4K_ENUM(name) k##name,
enum Op : std::uint8_t { kUndecoded, M4K_SLOT_OPS(M4K_ENUM) M4K_BRANCH_OPS(M4K_ENUM) kLeave };
#undef M4K_ENUM

}  // namespace

// CP0's instructions of the core's own state alone run decoded: mfc0 of any
// register but Count (a read with no effect), mtc0 of Status and EPC, di and
// ei; mfc0 Count has its own, and the rest (eret, wait, mtc0 of what the
// owner keeps) take the step.
void Core::decode_cop0(std::uint32_t insn, Decoded& d) {
  const int sel = static_cast<int>(insn & 7);
  d.op = kCop0;
  if (d.rs == cop0_rs::kMfc0) {
    if ((insn & kMfc0FieldsMask) == kMfc0Count) {
      if (d.rt) d.op = kCount;
    } else {
      d.op = d.rt ? kMfc0 : kNop, d.imm = sel;
    }
  } else if (d.rs == cop0_rs::kMtc0 && sel == 0 && (d.rd == cp0::kStatus || d.rd == cp0::kEpc)) {
    d.op = d.rd == cp0::kStatus ? kMtStatus : kMtEpc;
  } else if (is_di_ei(insn)) {
    d.op = kDiEi, d.imm = static_cast<std::int32_t>(insn & kEiBit);
  }
}

Core::Decoded Core::decode(std::uint32_t insn, std::uint8_t stall, std::uint32_t index, std::uint32_t words,
                           std::uint32_t region) {
  Decoded d;
  d.op = kSlow;
  d.rs = static_cast<std::uint8_t>((insn >> 21) & 31), d.rt = static_cast<std::uint8_t>((insn >> 16) & 31);
  d.rd = static_cast<std::uint8_t>((insn >> 11) & 31), d.sa = static_cast<std::uint8_t>((insn >> 6) & 31);
  d.imm = static_cast<std::int32_t>(simm(insn));
  const std::uint32_t code = insn >> 26;
  // An instruction whose result would go to r0 does nothing else.
  auto to = [&](std::uint32_t reg, std::uint8_t op) { d.op = reg ? op : std::uint8_t{kNop}; };
  // A late result's stall, from the table: one way, both ways, or only as it runs (kSlow).
  auto late = [&](std::uint8_t op, std::uint8_t op_late) {
    if (stall == kWorkOut) return;
    d.op = stall == 0 ? op : op_late;
    if (stall & kEitherWay) {
      d.cost = 1 + (stall & kStallsAtNext ? 1 : 0), d.cost_at_target = 1 + (stall & kStallsAtTarget ? 1 : 0);
    } else {
      d.cost = d.cost_at_target = static_cast<std::uint8_t>(1 + stall);
    }
  };
  // A direct branch or jump to entry `target` of the region.
  auto branch = [&](std::int64_t target, std::uint8_t op) {
    if (target >= 0 && target < words)
      d.op = op, d.imm = static_cast<std::int32_t>((target - index) * static_cast<std::int64_t>(sizeof(Decoded)));
  };
  const std::int64_t relative = static_cast<std::int64_t>(index) + 1 + static_cast<std::int16_t>(insn & 0xFFFF);
  namespace fn = special_fn;
  switch (code) {
    case op::kSpecial:
      switch (insn & 63) {
        case fn::kSll: to(d.rd, kSll); break;
        case fn::kSrl: to(d.rd, d.rs & 1 ? kRotr : kSrl); break;
        case fn::kSra: to(d.rd, kSra); break;
        case fn::kSllv: to(d.rd, kSllv); break;
        case fn::kSrlv: to(d.rd, d.sa & 1 ? kRotrv : kSrlv); break;
        case fn::kSrav: to(d.rd, kSrav); break;
        case fn::kJr: d.op = kJr; break;
        case fn::kJalr: if (d.rd) d.op = kJalr; break;
        case fn::kMovz: to(d.rd, kMovz); break;
        case fn::kMovn: to(d.rd, kMovn); break;
        case fn::kSync: d.op = kNop; break;
        case fn::kMfhi: if (d.rd) late(kMfhi, kMfhi); break;
        case fn::kMflo: if (d.rd) late(kMflo, kMflo); break;
        case fn::kMthi: d.op = kMthi; break;
        case fn::kMtlo: d.op = kMtlo; break;
        case fn::kMult: d.op = kMult; break;
        case fn::kMultu: d.op = kMultu; break;
        case fn::kDiv: d.op = kDiv; break;
        case fn::kDivu: d.op = kDivu; break;
        case fn::kAdd: if (d.rd) d.op = kAdd; break;  // it may overflow, so it runs even to r0
        case fn::kSub: if (d.rd) d.op = kSub; break;
        case fn::kAddu: to(d.rd, kAddu); break;
        case fn::kSubu: to(d.rd, kSubu); break;
        case fn::kAnd: to(d.rd, kAnd); break;
        case fn::kOr: to(d.rd, kOr); break;
        case fn::kXor: to(d.rd, kXor); break;
        case fn::kNor: to(d.rd, kNor); break;
        case fn::kSlt: to(d.rd, kSlt); break;
        case fn::kSltu: to(d.rd, kSltu); break;
        default: break;
      }
      break;
    case op::kRegimm:
      switch (d.rt) {
        case regimm_rt::kBltz: branch(relative, kBltz); break;
        case regimm_rt::kBgez: branch(relative, kBgez); break;
        case regimm_rt::kBltzl: branch(relative, kBltzl); break;
        case regimm_rt::kBgezl: branch(relative, kBgezl); break;
        case regimm_rt::kBltzal: branch(relative, kBltzal); break;
        case regimm_rt::kBgezal: branch(relative, kBgezal); break;
        case regimm_rt::kSynci: d.op = kNop; break;
        default: break;
      }
      break;
    case op::kJ: case op::kJal: {
      const std::uint32_t phys = 0x10000000u | ((insn & 0x03FFFFFFu) << 2);
      if (phys >= region) branch((phys - region) / 4, code == op::kJ ? kJ : kJal);
      break;
    }
    case op::kBeq: branch(relative, kBeq); break;
    case op::kBne: branch(relative, kBne); break;
    case op::kBlez: branch(relative, kBlez); break;
    case op::kBgtz: branch(relative, kBgtz); break;
    case op::kBeql: branch(relative, kBeql); break;
    case op::kBnel: branch(relative, kBnel); break;
    case op::kBlezl: branch(relative, kBlezl); break;
    case op::kBgtzl: branch(relative, kBgtzl); break;
    case op::kAddi: if (d.rt) d.op = kAddi; break;
    case op::kAddiu: to(d.rt, kAddiu); break;
    case op::kSlti: to(d.rt, kSlti); break;
    case op::kSltiu: to(d.rt, kSltiu); break;
    case op::kAndi: d.imm = static_cast<std::int32_t>(insn & 0xFFFF), to(d.rt, kAndi); break;
    case op::kOri: d.imm = static_cast<std::int32_t>(insn & 0xFFFF), to(d.rt, kOri); break;
    case op::kXori: d.imm = static_cast<std::int32_t>(insn & 0xFFFF), to(d.rt, kXori); break;
    case op::kLui: d.imm = static_cast<std::int32_t>(insn << 16), to(d.rt, kLui); break;
    case op::kSpecial2:
      switch (insn & 63) {
        case special2_fn::kMul: if (d.rd) d.op = kMul; break;
        case special2_fn::kClz: to(d.rd, kClz); break;
        case special2_fn::kClo: to(d.rd, kClo); break;
        default: break;
      }
      break;
    case op::kSpecial3: {
      auto mask = [](std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
      switch (insn & 63) {
        case special3_fn::kExt: d.imm = static_cast<std::int32_t>(mask(d.rd + 1u)), to(d.rt, kExt); break;
        case special3_fn::kIns:
          if (d.rd >= d.sa) d.imm = static_cast<std::int32_t>(mask(d.rd - d.sa + 1u) << d.sa), to(d.rt, kIns);
          break;
        case special3_fn::kBshfl:
          switch (d.sa) {
            case bshfl_sa::kWsbh: to(d.rd, kWsbh); break;
            case bshfl_sa::kSeb: to(d.rd, kSeb); break;
            case bshfl_sa::kSeh: to(d.rd, kSeh); break;
            default: break;
          }
          break;
        default: break;
      }
      break;
    }
    case op::kLb: if (d.rt) late(kLb, kLbLate); break;
    case op::kLh: if (d.rt) late(kLh, kLhLate); break;
    case op::kLw: if (d.rt) late(kLw, kLwLate); break;
    case op::kLbu: if (d.rt) late(kLbu, kLbuLate); break;
    case op::kLhu: if (d.rt) late(kLhu, kLhuLate); break;
    case op::kSb: d.op = kSb; break;
    case op::kSh: d.op = kSh; break;
    case op::kSw: d.op = kSw; break;
    case op::kCache: case op::kPref: d.op = kNop; break;
    case op::kCop0: decode_cop0(insn, d); break;
    default: break;
  }
  return d;
}

Core::Decoded Core::decode_word(std::uint32_t region, std::uint32_t index) {
  const bool boot = region == kBootBase;
  const std::uint32_t words = (boot ? kBootSize : kFlashSize) / 4;
  if (index >= words) {
    Decoded past;
    past.op = kLeave;
    return past;
  }
  const std::uint8_t* late = boot ? boot_late_.stall.data() : flash_late_.stall.data();
  const std::uint64_t* reads_target = boot ? boot_late_.reads_target.data() : flash_late_.reads_target.data();
  if (reads_target[index / 64] >> (index % 64) & 1) (boot ? boot_readers_ : flash_readers_).push_back(index);
  std::uint32_t insn;
  std::memcpy(&insn, (boot ? boot_.data() : flash_.data()) + 4 * index, 4);
  return decode(insn, late[index], index, words, region);
}

void Core::forget_decoded(Decoded* decoded, std::uint32_t words, std::uint32_t first, std::uint32_t end,
                          std::vector<std::uint32_t>& readers) {
  for (std::uint32_t i = first ? first - 1 : 0; i < end + 1 && i < words; ++i) decoded[i] = Decoded{};
  for (std::uint32_t i : readers) decoded[i] = Decoded{};
  readers.clear();
}

void Core::bring_code_up_to_date() {
  flash_late_.bring_up_to_date(flash_.data(), kFlashBase);
  boot_late_.bring_up_to_date(boot_.data(), kBootBase);
  code_written_ = false;
}

// An aligned address of the register window, by its virtual address.
static constexpr bool in_window(std::uint32_t va, std::uint32_t size) {
  return in_kseg01(va) && (va & (size - 1)) == 0 && physical(va) - kSfrBase < kSfrSize;
}

// A load or store that left decoded code, run as the step runs it where it
// reaches the register window; anywhere else it takes the step.
template <int kSize, bool kSigned>
bool Core::load_window(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next) {
  const std::uint32_t va = r_[d.rs] + static_cast<std::uint32_t>(d.imm);
  if (!in_window(va, kSize)) return step_decoded(at, bd, next);
  now_ += cost::kInstruction, ++instructions_;
  std::uint32_t v = read_window(physical(va), kSize, at, bd);
  if constexpr (kSigned && kSize == 1) v = static_cast<std::uint32_t>(static_cast<std::int8_t>(v));
  if constexpr (kSigned && kSize == 2) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
  r_[d.rt] = v;
  now_ += (next == at + 4 ? d.cost : d.cost_at_target) - cost::kInstruction;  // the load-use stall
  return false;
}

template <int kSize>
bool Core::store_window(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next) {
  const std::uint32_t va = r_[d.rs] + static_cast<std::uint32_t>(d.imm);
  if (!in_window(va, kSize)) return step_decoded(at, bd, next);
  forget_poll();
  now_ += cost::kInstruction, ++instructions_;
  write_window(physical(va), kSize, r_[d.rt]);
  return false;
}

// The step of an instruction whose entry tells all it does: a load or store
// of the register window, a CP0 instruction (rebuilt from the entry's
// fields). Any other (a fault, an overflow, a branch in a delay slot) takes
// the step with its fetch and decode.
[[gnu::noinline]] bool Core::step_quick(const Decoded& d, std::uint32_t at, bool bd, std::uint32_t next) {
  switch (d.op) {
    case kLb: case kLbLate: return load_window<1, true>(d, at, bd, next);
    case kLbu: case kLbuLate: return load_window<1, false>(d, at, bd, next);
    case kLh: case kLhLate: return load_window<2, true>(d, at, bd, next);
    case kLhu: case kLhuLate: return load_window<2, false>(d, at, bd, next);
    case kLw: case kLwLate: return load_window<4, false>(d, at, bd, next);
    case kSb: return store_window<1>(d, at, bd, next);
    case kSh: return store_window<2>(d, at, bd, next);
    case kSw: return store_window<4>(d, at, bd, next);
    case kCop0: {
      const std::uint32_t insn = op::kCop0 << 26 | std::uint32_t{d.rs} << 21 | std::uint32_t{d.rt} << 16 |
                                 (static_cast<std::uint32_t>(d.imm) & 0xFFFF);
      now_ += cost::kInstruction, ++instructions_;
      cop0(insn, at, bd);
      r_[0] = 0;
      return redirect_;
    }
    default: return step_decoded(at, bd, next);
  }
}

[[gnu::noinline]] bool Core::step_decoded(std::uint32_t at, bool bd, std::uint32_t next) {
  std::uint32_t insn;
  if (!fetch(at, insn, bd)) return true;
  now_ += cost::kInstruction;
  ++instructions_;
  const bool turned = execute<false>(insn, at, bd, next);
  r_[0] = 0;
  return turned;
}

// Direct-threaded: each handler ends by testing the pause and jumping to the
// next word's. The clock, the instruction count and the pause stay in locals;
// whatever needs them whole (an owner call, an exception, a stop) is left to
// the run loop, which the locals are written back for.
bool Core::run_decoded(std::uint32_t& pc, std::uint32_t& npc, bool& slot) {
  const std::uint32_t phys = physical(pc);
  Decoded* base;
  std::uint32_t region, words;
  if (__builtin_expect(code_written_, 0)) bring_code_up_to_date();
  if (phys - kFlashBase < kFlashSize) {
    base = flash_code_.get();
    region = kFlashBase, words = kFlashSize / 4;
  } else if (phys - kBootBase < kBootSize) {
    base = boot_code_.get();
    region = kBootBase, words = kBootSize / 4;
  } else {
    return true;
  }
  const std::uint32_t base_va = (pc & ~kPhysicalMask) | region;
  Decoded* e = base + (phys - region) / 4;
  Decoded* tgt = e;  // the word a branch leads to, while its delay slot runs
  std::uint32_t* const r = r_.data();
  Cycles now = now_;
  Cycles pause = pause_at_;
  std::uint64_t count = instructions_;
  bool run_now = true;
  const auto va = [&](const Decoded* d) { return base_va + static_cast<std::uint32_t>(d - base) * 4; };
  // Host bytes of an aligned load from RAM or flash, or of a store to RAM;
  // null otherwise. RAM first, by one test of the bits that make an address
  // KSEG0's or KSEG1's RAM, aligned: all but bit 29 above the RAM's offset, and
  // those below the access's size.
  static_assert((kRamSize & (kRamSize - 1)) == 0 && kRamBase == 0, "RAM from physical 0, a power of two long");
  const auto in_ram = [&](std::uint32_t a, std::uint32_t size) -> std::uint8_t* {
    const std::uint32_t fixed = ~(kRamSize - 1) & ~0x20000000u;
    return (a & (fixed | (size - 1))) == 0x80000000u ? ram_.data() + (a & (kRamSize - 1)) : nullptr;
  };
  const auto readable = [&](std::uint32_t a, std::uint32_t size) -> const std::uint8_t* {
    if (const std::uint8_t* p = in_ram(a, size)) return p;
    if (!in_kseg01(a) || (a & (size - 1))) return nullptr;
    const std::uint32_t p = physical(a);
    if (p - kFlashBase < kFlashSize) return flash_.data() + (p - kFlashBase);
    if (p - kBootBase < kBootSize) return boot_.data() + (p - kBootBase);
    return nullptr;
  };
  const auto wait_for_mdu = [&] {  // as the run loop's: the clock after the instruction's own
    Cycles t = now + cost::kInstruction;
    return mdu_ready_ >= t ? mdu_ready_ + cost::kInstruction : t;
  };

#ifndef __EMSCRIPTEN__
#define M4K_RUN_LABEL(name) &&run_##name,
#define M4K_SLOT_LABEL(name) &&slot_##name,
#define M4K_SLOT_SLOW(name) &&slot_Slow,
  static const void* const kRun[] = {&&run_Undecoded, M4K_SLOT_OPS(M4K_RUN_LABEL) M4K_BRANCH_OPS(M4K_RUN_LABEL)
                                         &&leave_run};
  static const void* const kSlot[] = {&&slot_Undecoded, M4K_SLOT_OPS(M4K_SLOT_LABEL) M4K_BRANCH_OPS(M4K_SLOT_SLOW)
                                          &&leave_slot};
#undef M4K_RUN_LABEL
#undef M4K_SLOT_LABEL
#undef M4K_SLOT_SLOW
#endif

// A branch's or jump's target entry (its offset is in bytes).
#define M4K_TARGET() reinterpret_cast<Decoded*>(reinterpret_cast<char*>(e) + e->imm)
// The next word's handler, once the pause is tested.
#ifdef __EMSCRIPTEN__
#define M4K_DISPATCH()                                      \
  do {                                                      \
    if (__builtin_expect(now >= pause, 0)) goto paused;     \
    goto dispatch_run;                                      \
  } while (0)
#else
#define M4K_DISPATCH()                                \
  do {                                                \
    if (__builtin_expect(now >= pause, 0)) goto paused; \
    goto* kRun[e->op];                                \
  } while (0)
#endif
// A handler run in sequence and as a delay slot: its body, then its cycles
// (with the next word or its branch's target following) and the next word.
#define M4K_OP(name, cost_next, cost_target, ...)            \
  run_##name : {                                             \
    [[maybe_unused]] constexpr bool kInSlot = false;         \
    __VA_ARGS__                                              \
  }                                                          \
  now += (cost_next);                                        \
  ++count;                                                   \
  ++e;                                                       \
  M4K_DISPATCH();                                            \
  slot_##name : {                                            \
    [[maybe_unused]] constexpr bool kInSlot = true;          \
    __VA_ARGS__                                              \
  }                                                          \
  now += tgt == e + 1 ? (cost_next) : (cost_target);         \
  ++count;                                                   \
  e = tgt;                                                   \
  M4K_DISPATCH();
// Leaves the instruction to the run loop's step.
#define M4K_SLOW()                \
  do {                            \
    if (kInSlot) goto slot_Slow;  \
    goto run_Slow;                \
  } while (0)
#define M4K_ALU(name, ...) M4K_OP(name, cost::kInstruction, cost::kInstruction, __VA_ARGS__)
// A branch's own clock, then its delay slot with tgt set.
#ifdef __EMSCRIPTEN__
#define M4K_TO_SLOT()                                        \
  do {                                                       \
    now += cost::kInstruction;                               \
    ++count;                                                 \
    ++e;                                                     \
    if (__builtin_expect(now >= pause, 0)) goto paused_slot; \
    goto dispatch_slot;                                      \
  } while (0)
#else
#define M4K_TO_SLOT()                                        \
  do {                                                       \
    now += cost::kInstruction;                               \
    ++count;                                                 \
    ++e;                                                     \
    if (__builtin_expect(now >= pause, 0)) goto paused_slot; \
    goto* kSlot[e->op];                                      \
  } while (0)
#endif
#define M4K_BRANCH(name, taken) \
  run_##name : tgt = (taken) ? M4K_TARGET() : e + 2; M4K_TO_SLOT();
// A likely branch not taken passes over its delay slot, a clock for it.
#define M4K_BRANCH_LIKELY(name, taken) \
  run_##name : if (taken) {            \
    tgt = M4K_TARGET();                  \
    M4K_TO_SLOT();                     \
  }                                    \
  now += 2 * cost::kInstruction;       \
  ++count;                             \
  e += 2;                              \
  M4K_DISPATCH();

#ifdef __EMSCRIPTEN__
#define M4K_RUN_CASE(name) \
  case k##name:            \
    goto run_##name;
#define M4K_SLOT_CASE(name) \
  case k##name:             \
    goto slot_##name;
#define M4K_SLOT_SLOW_CASE(name) case k##name:
dispatch_run:  // the run loop has tested the pause before this first word
  switch (e->op) {
    M4K_SLOT_OPS(M4K_RUN_CASE)
    M4K_BRANCH_OPS(M4K_RUN_CASE)
    case kLeave:
      goto leave_run;
    default:
      goto run_Undecoded;
  }
dispatch_slot:
  switch (e->op) {
    M4K_SLOT_OPS(M4K_SLOT_CASE)
    M4K_BRANCH_OPS(M4K_SLOT_SLOW_CASE)
      goto slot_Slow;
    case kLeave:
      goto leave_slot;
    default:
      goto slot_Undecoded;
  }
#undef M4K_RUN_CASE
#undef M4K_SLOT_CASE
#undef M4K_SLOT_SLOW_CASE

run_Undecoded:
  *e = decode_word(region, static_cast<std::uint32_t>(e - base));
  goto dispatch_run;
slot_Undecoded:
  *e = decode_word(region, static_cast<std::uint32_t>(e - base));
  goto dispatch_slot;
#else
  goto* kRun[e->op];  // the run loop has tested the pause before this first word

run_Undecoded:
  *e = decode_word(region, static_cast<std::uint32_t>(e - base));
  goto* kRun[e->op];
slot_Undecoded:
  *e = decode_word(region, static_cast<std::uint32_t>(e - base));
  goto* kSlot[e->op];
#endif

  // mfc0 rt, Count: the owner's core timer, told the clock after its own cycle.
  M4K_ALU(Count, {
    now_ = now + cost::kInstruction, instructions_ = count + 1;
    forget_poll();
    r[e->rt] = owner_.count_read(now_);
    now = now_ - cost::kInstruction, pause = pause_at_;
  })
  M4K_ALU(Cop0, M4K_SLOW();)  // the step's, without its fetch and decode (step_quick)
  // CP0 of the core's own state; a write to Status may make a request takeable.
  M4K_ALU(Mfc0, r[e->rt] = cp0(e->rd, e->imm);)
  M4K_ALU(MtStatus, {
    forget_poll();
    write_status(r[e->rt]);
    pause = pause_at_;
  })
  M4K_ALU(MtEpc, {
    forget_poll();
    cp0_.epc = r[e->rt];
  })
  M4K_ALU(DiEi, {
    forget_poll();
    const std::uint32_t was = set_ie(e->imm != 0);
    if (e->rt) r[e->rt] = was;
    pause = pause_at_;
  })
  M4K_ALU(Nop, )
  M4K_ALU(Addu, r[e->rd] = r[e->rs] + r[e->rt];)
  M4K_ALU(Subu, r[e->rd] = r[e->rs] - r[e->rt];)
  M4K_ALU(And, r[e->rd] = r[e->rs] & r[e->rt];)
  M4K_ALU(Or, r[e->rd] = r[e->rs] | r[e->rt];)
  M4K_ALU(Xor, r[e->rd] = r[e->rs] ^ r[e->rt];)
  M4K_ALU(Nor, r[e->rd] = ~(r[e->rs] | r[e->rt]);)
  M4K_ALU(Slt, r[e->rd] = s32(r[e->rs]) < s32(r[e->rt]);)
  M4K_ALU(Sltu, r[e->rd] = r[e->rs] < r[e->rt];)
  M4K_ALU(Sllv, r[e->rd] = r[e->rt] << (r[e->rs] & 31);)
  M4K_ALU(Srlv, r[e->rd] = r[e->rt] >> (r[e->rs] & 31);)
  M4K_ALU(Rotrv, {
    const std::uint32_t n = r[e->rs] & 31, b = r[e->rt];
    r[e->rd] = (b >> n) | (b << ((32 - n) & 31));
  })
  M4K_ALU(Srav, r[e->rd] = static_cast<std::uint32_t>(s32(r[e->rt]) >> (r[e->rs] & 31));)
  M4K_ALU(Movz, if (r[e->rt] == 0) r[e->rd] = r[e->rs];)
  M4K_ALU(Movn, if (r[e->rt] != 0) r[e->rd] = r[e->rs];)
  M4K_ALU(Add, {
    std::int32_t v;
    if (__builtin_add_overflow(s32(r[e->rs]), s32(r[e->rt]), &v)) M4K_SLOW();
    r[e->rd] = static_cast<std::uint32_t>(v);
  })
  M4K_ALU(Sub, {
    std::int32_t v;
    if (__builtin_sub_overflow(s32(r[e->rs]), s32(r[e->rt]), &v)) M4K_SLOW();
    r[e->rd] = static_cast<std::uint32_t>(v);
  })
  M4K_ALU(Sll, r[e->rd] = r[e->rt] << e->sa;)
  M4K_ALU(Srl, r[e->rd] = r[e->rt] >> e->sa;)
  M4K_ALU(Rotr, {
    const std::uint32_t b = r[e->rt];
    r[e->rd] = (b >> e->sa) | (b << ((32 - e->sa) & 31));
  })
  M4K_ALU(Sra, r[e->rd] = static_cast<std::uint32_t>(s32(r[e->rt]) >> e->sa);)
  M4K_ALU(Addiu, r[e->rt] = r[e->rs] + static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Addi, {
    std::int32_t v;
    if (__builtin_add_overflow(s32(r[e->rs]), e->imm, &v)) M4K_SLOW();
    r[e->rt] = static_cast<std::uint32_t>(v);
  })
  M4K_ALU(Slti, r[e->rt] = s32(r[e->rs]) < e->imm;)
  M4K_ALU(Sltiu, r[e->rt] = r[e->rs] < static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Andi, r[e->rt] = r[e->rs] & static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Ori, r[e->rt] = r[e->rs] | static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Xori, r[e->rt] = r[e->rs] ^ static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Lui, r[e->rt] = static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Ext, r[e->rt] = (r[e->rs] >> e->sa) & static_cast<std::uint32_t>(e->imm);)
  M4K_ALU(Ins, {
    const std::uint32_t m = static_cast<std::uint32_t>(e->imm);
    r[e->rt] = (r[e->rt] & ~m) | ((r[e->rs] << e->sa) & m);
  })
  M4K_ALU(Seb, r[e->rd] = static_cast<std::uint32_t>(static_cast<std::int8_t>(r[e->rt]));)
  M4K_ALU(Seh, r[e->rd] = static_cast<std::uint32_t>(static_cast<std::int16_t>(r[e->rt]));)
  M4K_ALU(Wsbh, {
    const std::uint32_t b = r[e->rt];
    r[e->rd] = ((b & 0x00FF00FFu) << 8) | ((b >> 8) & 0x00FF00FFu);
  })
  M4K_ALU(Clz, {
    const std::uint32_t a = r[e->rs];
    r[e->rd] = a ? static_cast<std::uint32_t>(__builtin_clz(a)) : 32;
  })
  M4K_ALU(Clo, {
    const std::uint32_t a = ~r[e->rs];
    r[e->rd] = a ? static_cast<std::uint32_t>(__builtin_clz(a)) : 32;
  })
  // The multiply-divide unit's: the clock moved past a running divide, then their own cycles.
  M4K_OP(Mul, 0, 0, {
    const std::uint32_t b = r[e->rt];
    const Cycles t = wait_for_mdu();
    r[e->rd] = static_cast<std::uint32_t>(static_cast<std::int64_t>(s32(r[e->rs])) * s32(b));
    now = t + cost::mul(b) - cost::kInstruction;
  })
  M4K_OP(Mult, 0, 0, {
    const std::uint32_t b = r[e->rt];
    const Cycles t = wait_for_mdu();
    const std::uint64_t p = static_cast<std::uint64_t>(static_cast<std::int64_t>(s32(r[e->rs])) * s32(b));
    hi_ = static_cast<std::uint32_t>(p >> 32), lo_ = static_cast<std::uint32_t>(p);
    now = t + cost::mult(b, true) - cost::kInstruction;
  })
  M4K_OP(Multu, 0, 0, {
    const std::uint32_t b = r[e->rt];
    const Cycles t = wait_for_mdu();
    const std::uint64_t p = static_cast<std::uint64_t>(r[e->rs]) * b;
    hi_ = static_cast<std::uint32_t>(p >> 32), lo_ = static_cast<std::uint32_t>(p);
    now = t + cost::mult(b, false) - cost::kInstruction;
  })
  M4K_OP(Div, 0, 0, {  // as the run loop's: a zero divisor or INT_MIN / -1 leaves the dividend in LO
    const std::uint32_t a = r[e->rs], b = r[e->rt];
    const Cycles t = wait_for_mdu();
    if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) {
      lo_ = a, hi_ = 0;
    } else {
      lo_ = static_cast<std::uint32_t>(s32(a) / s32(b)), hi_ = static_cast<std::uint32_t>(s32(a) % s32(b));
    }
    mdu_ready_ = t - cost::kInstruction + cost::divide_latency(a, true);
    now = t;
  })
  M4K_OP(Divu, 0, 0, {
    const std::uint32_t a = r[e->rs], b = r[e->rt];
    const Cycles t = wait_for_mdu();
    if (b == 0) {
      lo_ = a, hi_ = 0;
    } else {
      lo_ = a / b, hi_ = a % b;
    }
    mdu_ready_ = t - cost::kInstruction + cost::divide_latency(a, false);
    now = t;
  })
  M4K_OP(Mfhi, e->cost, e->cost_at_target, {
    now = wait_for_mdu() - cost::kInstruction;
    r[e->rd] = hi_;
  })
  M4K_OP(Mflo, e->cost, e->cost_at_target, {
    now = wait_for_mdu() - cost::kInstruction;
    r[e->rd] = lo_;
  })
  M4K_OP(Mthi, 0, 0, {
    now = wait_for_mdu();
    hi_ = r[e->rs];
  })
  M4K_OP(Mtlo, 0, 0, {
    now = wait_for_mdu();
    lo_ = r[e->rs];
  })
  // Loads of RAM and flash, with no stall or with the entry's; the register window and every fault leave.
#define M4K_LOAD(name, size, type)                                                                 \
  M4K_OP(name, cost::kInstruction, cost::kInstruction, M4K_LOAD_BODY(size, type))                  \
  M4K_OP(name##Late, e->cost, e->cost_at_target, M4K_LOAD_BODY(size, type))
#define M4K_LOAD_BODY(size, type)                                                    \
  {                                                                                  \
    const std::uint8_t* p = readable(r[e->rs] + static_cast<std::uint32_t>(e->imm), size); \
    if (!p) M4K_SLOW();                                                              \
    r[e->rt] = static_cast<std::uint32_t>(static_cast<type>(load_le(p, size)));      \
  }
  M4K_LOAD(Lb, 1, std::int8_t)
  M4K_LOAD(Lbu, 1, std::uint8_t)
  M4K_LOAD(Lh, 2, std::int16_t)
  M4K_LOAD(Lhu, 2, std::uint16_t)
  M4K_LOAD(Lw, 4, std::uint32_t)
#undef M4K_LOAD
#undef M4K_LOAD_BODY
  // Stores to RAM; the register window, flash and every fault leave.
#define M4K_STORE(name, size)                                                              \
  M4K_ALU(name, {                                                                          \
    std::uint8_t* p = in_ram(r[e->rs] + static_cast<std::uint32_t>(e->imm), size);        \
    if (!p) M4K_SLOW();                                                                    \
    forget_poll();                                                                         \
    store_le(p, r[e->rt], size);                                                           \
  })
  M4K_STORE(Sb, 1)
  M4K_STORE(Sh, 2)
  M4K_STORE(Sw, 4)
#undef M4K_STORE

  M4K_BRANCH(Beq, r[e->rs] == r[e->rt])
  M4K_BRANCH(Bne, r[e->rs] != r[e->rt])
  M4K_BRANCH(Blez, s32(r[e->rs]) <= 0)
  M4K_BRANCH(Bgtz, s32(r[e->rs]) > 0)
  M4K_BRANCH(Bltz, s32(r[e->rs]) < 0)
  M4K_BRANCH(Bgez, s32(r[e->rs]) >= 0)
  M4K_BRANCH_LIKELY(Beql, r[e->rs] == r[e->rt])
  M4K_BRANCH_LIKELY(Bnel, r[e->rs] != r[e->rt])
  M4K_BRANCH_LIKELY(Blezl, s32(r[e->rs]) <= 0)
  M4K_BRANCH_LIKELY(Bgtzl, s32(r[e->rs]) > 0)
  M4K_BRANCH_LIKELY(Bltzl, s32(r[e->rs]) < 0)
  M4K_BRANCH_LIKELY(Bgezl, s32(r[e->rs]) >= 0)
  // The link after the test: rs may be ra.
#define M4K_BRANCH_LINK(name, taken)                                                          \
  run_##name : {                                                                               \
    const bool to_target = (taken);                                                            \
    if (__builtin_expect(observing_, 0) && to_target)                                          \
      observer_->on_call(va(e), va(M4K_TARGET()), now + cost::kInstruction);                   \
    tgt = to_target ? M4K_TARGET() : e + 2;                                                    \
    r[31] = va(e) + 8;                                                                         \
    M4K_TO_SLOT();                                                                             \
  }
  M4K_BRANCH_LINK(Bltzal, s32(r[e->rs]) < 0)
  M4K_BRANCH_LINK(Bgezal, s32(r[e->rs]) >= 0)
#undef M4K_BRANCH_LINK
run_J:
  tgt = M4K_TARGET();
  M4K_TO_SLOT();
run_Jal:
  tgt = M4K_TARGET();
  r[31] = va(e) + 8;
  if (__builtin_expect(observing_, 0)) observer_->on_call(va(e), va(tgt), now + cost::kInstruction);
  M4K_TO_SLOT();
run_Jr:
run_Jalr: {  // a target outside the region is left to the run loop, from the delay slot
  const std::uint32_t target = r[e->rs], offset = target - base_va;
  if (e->op == kJalr) r[e->rd] = va(e) + 8;
  if (__builtin_expect(observing_, 0)) {
    if (e->op == kJalr) observer_->on_call(va(e), target, now + cost::kInstruction);
    else observer_->on_register_jump(va(e), target, now + cost::kInstruction);
  }
  if (offset < words * 4 && (offset & 3) == 0) {
    tgt = base + offset / 4;
    M4K_TO_SLOT();
  }
  now += cost::kInstruction;
  ++count;
  pc = va(e) + 4, npc = target, slot = true, run_now = false;
  goto leave;
}

paused:  // before e: the run loop tests the pause again
  pc = va(e), npc = pc + 4, slot = false, run_now = false;
  goto leave;
paused_slot:
  pc = va(e), npc = va(tgt), slot = true, run_now = false;
  goto leave;
leave_run:  // past the region's end
  pc = va(e), npc = pc + 4, slot = false, run_now = true;
  goto leave;
leave_slot:
  pc = va(e), npc = va(tgt), slot = true, run_now = true;
  goto leave;
run_Slow:
  tgt = e + 1;
  slot = false;
  goto step;
slot_Slow:
  slot = true;
step:  // the instruction the run loop's way, then on from tgt unless it turned the flow or wrote code
  now_ = now, instructions_ = count;
  redirect_ = false;
  if (e->op == kSlow ? step_decoded(va(e), slot, va(tgt)) : step_quick(*e, va(e), slot, va(tgt))) {
    pc = pc_, npc = npc_, slot = delay_slot_;
    redirect_ = false;
    return false;
  }
  now = now_, count = instructions_, pause = pause_at_;
  e = tgt;
  if (__builtin_expect(code_written_, 0)) {
    pc = va(e), npc = pc + 4, slot = false;
    return false;
  }
  M4K_DISPATCH();
leave:
  now_ = now;
  instructions_ = count;
  return run_now;
#undef M4K_DISPATCH
#undef M4K_OP
#undef M4K_SLOW
#undef M4K_ALU
#undef M4K_TO_SLOT
#undef M4K_BRANCH
#undef M4K_BRANCH_LIKELY
#undef M4K_TARGET
}

}  // namespace sim::m4k
