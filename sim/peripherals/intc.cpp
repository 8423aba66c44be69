/*
 * Keeps the interrupt registers and a cached winner among the pending requests: top_priority_,
 * top_sub_ and top_vector_. Whatever may lower or remove the winner, such as a register write,
 * clear() or mask_vector(), ends in update(), which scans all lines again. raise() can only add a
 * request, so it takes the short way through consider(). Both must rank requests alike, or the
 * winner would depend on which of them ran last.
 */
#include "sim/peripherals/intc.h"

#include "board/sfr.h"
#include "sim/engine/state.h"

namespace sim {
namespace {

constexpr std::uint32_t kBase = 0xBF881000;
constexpr std::uint32_t off(const board::Sfr& r) { return r.addr - kBase; }

// IRQ number to vector (device header _xxx_IRQ / _xxx_VECTOR), for the part's
// 64 request lines; -1 where the line does not exist.
constexpr signed char kVectorOfIrq[64] = {
    0,  1,  2,  3,  4,  5,  5,  6,  7,  8,  9,  9,  10, 11, 12, 13,  // 0..15
    13, 14, 15, 16, 17, 17, 18, 19, 20, 21, 21, 22, 23, 24, 25, 26,  // 16..31
    27, 28, 29, 30, 31, 31, 31, 32, 32, 32, 33, 33, 33, 34, 34, 34,  // 32..47
    -1, 35, 36, 36, 36, 37, 37, 37, 38, 38, 38, 39, 40, 41, 42, 43,  // 48..63
};

}  // namespace

// The one lookup here that checks its range; raise(), clear() and consider() need an irq from 0 to
// 63.
int Intc::vector_of(int irq) { return irq >= 0 && irq < 64 ? kVectorOfIrq[irq] : -1; }

// The raise observer is kept, so a DMA controller hooked up earlier still hears requests after a
// reset.
void Intc::reset() {
  intcon_ = intstat_ = iptmr_ = 0;
  ifs_[0] = ifs_[1] = iec_[0] = iec_[1] = 0;
  for (auto& r : ipc_) r = 0;
  update();
}

std::uint32_t Intc::read(std::uint32_t offset) {
  std::uint32_t reg = offset & ~0xFu;
  if (reg == off(INTCON)) return intcon_;
  if (reg == off(INTSTAT)) return intstat_;
  if (reg == off(IPTMR)) return iptmr_;
  if (reg == off(IFS0)) return ifs_[0];
  if (reg == off(IFS1)) return ifs_[1];
  if (reg == off(IEC0)) return iec_[0];
  if (reg == off(IEC1)) return iec_[1];
  if (reg >= off(IPC0) && reg <= off(IPC10)) return ipc_[(reg - off(IPC0)) >> 4];
  diag_.report("intc.offset", "read at offset 0x%03X", offset);
  return 0;
}

void Intc::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t reg = offset & ~0xFu, alias = offset & 0xF;
  if (reg == off(INTCON)) {
    intcon_ = apply_alias(intcon_, alias, value, 0x0001171F);  // INTxEP, TPC, MVEC, SS0
  } else if (reg == off(INTSTAT)) {
    diag_.report("intc.readonly", "write of 0x%08X to INTSTAT", value);
  } else if (reg == off(IPTMR)) {
    iptmr_ = apply_alias(iptmr_, alias, value, ~0u);
  } else if (reg == off(IFS0) || reg == off(IFS1)) {
    auto& r = ifs_[reg == off(IFS1)];
    // A flag that software sets here can become the top through update(), but the raise observer
    // is not told, as only raise() calls it.
    r = apply_alias(r, alias, value, ~0u);
  } else if (reg == off(IEC0) || reg == off(IEC1)) {
    auto& r = iec_[reg == off(IEC1)];
    r = apply_alias(r, alias, value, ~0u);
  } else if (reg >= off(IPC0) && reg <= off(IPC10)) {
    auto& r = ipc_[(reg - off(IPC0)) >> 4];
    // Each IPC register serves four vectors with five writable bits apiece: three of priority and
    // two of sub-priority.
    r = apply_alias(r, alias, value, 0x1F1F1F1F);
  } else {
    diag_.report("intc.offset", "write of 0x%08X at offset 0x%03X", value, offset);
    return;
  }
  update();
}

// A request that becomes pending can only take the top over, so a raise
// needs no rescan (a timer raises one on every period).
void Intc::raise(int irq) {
  // The upper bits of irq pick the word and the low five the bit: irq 40 is bit 8 of word 1.
  std::uint32_t bit = 1u << (irq & 31);
  std::uint32_t& flags = ifs_[irq >> 5];
  // Must be worked out before the flag is set, since it asks whether the request is newly pending.
  bool comes = !(flags & bit) && (iec_[irq >> 5] & bit);
  flags |= bit;
  if (comes) consider(irq);
  // Called last, so that the observer finds the flag and the top already up to date.
  if (raise_observer_) raise_observer_(raise_context_, irq);
}

void Intc::clear(int irq) {
  ifs_[irq >> 5] &= ~(1u << (irq & 31));
  // The cleared request may have been the top, and only a full scan finds its successor.
  update();
}

int Intc::priority_of_vector(int vector) const {
  // Vector 34 is in ipc_[8], as the third of its four fields. The highest vector in the table, 43,
  // reaches ipc_[10], the last one.
  return (ipc_[vector / 4] >> IPC_IP_SHIFT(vector)) & 7;
}

void Intc::note_taken(int vector, int priority) {
  // Records the vector last taken; update() leaves it alone, so INTSTAT does not follow the cached
  // top.
  intstat_ = (static_cast<std::uint32_t>(priority) << INTSTAT_SRIPL_SHIFT) | (vector & INTSTAT_VEC_MASK);
}

void Intc::mask_vector(int vector) {
  // Several lines can share a vector, as 36, 37 and 38 share vector 31, so every line is checked.
  // Their flags stay set; only the enables go.
  for (int irq = 0; irq < 64; ++irq)
    if (kVectorOfIrq[irq] == vector) iec_[irq >> 5] &= ~(1u << (irq & 31));
  update();
}

int Intc::sub_priority_of_vector(int vector) const { return (ipc_[vector / 4] >> IPC_IS_SHIFT(vector)) & 3; }

// Makes a newly pending `irq` the top if it wins by the order of the full
// scan: higher priority, then higher sub-priority, then the lower vector.
void Intc::consider(int irq) {
  int vector = kVectorOfIrq[irq];
  if (vector < 0) return;
  int priority = priority_of_vector(vector), sub = sub_priority_of_vector(vector);
  if (priority == 0 || priority < top_priority_) return;
  // Against a top of priority 4, sub-priority 2 and vector 10, an equal request on vector 8 wins
  // and one on vector 12 does not.
  if (priority == top_priority_ && (sub < top_sub_ || (sub == top_sub_ && vector >= top_vector_))) return;
  top_priority_ = priority, top_sub_ = sub, top_vector_ = vector;
}

void Intc::update() {
  int best_priority = 0, best_sub = -1, best_vector = -1;
  for (int word = 0; word < 2; ++word) {
    std::uint32_t pending = ifs_[word] & iec_[word];
    while (pending) {
      int bit = __builtin_ctz(pending);
      // Clears the lowest set bit, so lines are visited in rising order.
      pending &= pending - 1;
      int vector = kVectorOfIrq[word * 32 + bit];
      if (vector < 0) continue;
      int priority = priority_of_vector(vector);
      int sub = sub_priority_of_vector(vector);
      // A full tie keeps the earlier line. Vectors never fall as line numbers rise in the table,
      // so that is also the lower vector; a reordered table would break this. The test for
      // priority > 0 keeps a disabled priority from beating the starting values of 0 and -1.
      if (priority > best_priority || (priority == best_priority && priority > 0 && sub > best_sub)) {
        best_priority = priority, best_sub = sub, best_vector = vector;
      }
    }
  }
  top_priority_ = best_priority;
  top_sub_ = best_sub;
  top_vector_ = best_vector;
}

void Intc::carry(State& state) {
  // The cached top is carried along with the registers it was worked out from, so the two stay in
  // step.
  state.fields(intcon_, intstat_, iptmr_, ifs_, iec_, ipc_, top_priority_, top_sub_, top_vector_);
}

}  // namespace sim
