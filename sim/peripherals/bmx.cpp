/*
 * Answers register accesses to the bus matrix from five stored words and three fixed sizes. Reads
 * and writes pick the register by the offset without its low four bits; a write then uses those
 * bits to choose plain, CLR, SET or INV. Changes to the RAM partitions are passed to one observer.
 */
#include "sim/peripherals/bmx.h"

#include "sim/engine/state.h"

namespace sim {
namespace {
enum Reg : std::uint32_t {
  kBmxcon = 0x00, kDkpba = 0x10, kDudba = 0x20, kDupba = 0x30,
  kDrmsz = 0x40, kPupba = 0x50, kPfmsz = 0x60, kBootsz = 0x70,
};
}  // namespace

void Bmx::reset() {
  bmxcon_ = kBmxconReset;
  dkpba_ = dudba_ = dupba_ = pupba_ = 0;
  partitions_changed();
}

// The constructor runs reset() before an observer can be set, hence the null test.
void Bmx::partitions_changed() {
  if (partition_observer_) partition_observer_(partition_context_);
}

std::uint32_t Bmx::read(std::uint32_t offset) {
  // An alias reads as its register: 0x14 gives BMXDKPBA.
  switch (offset & ~0xFu) {
    case kBmxcon: return bmxcon_;  // BMXCON
    case kDkpba: return dkpba_;    // BMXDKPBA
    case kDudba: return dudba_;    // BMXDUDBA
    case kDupba: return dupba_;    // BMXDUPBA
    case kDrmsz: return kRamSize;  // BMXDRMSZ
    case kPupba: return pupba_;    // BMXPUPBA
    case kPfmsz: return kFlashSize;  // BMXPFMSZ
    case kBootsz: return kBootSize;  // BMXBOOTSZ
  }
  diag_.report("bmx.bad_offset", "read of offset 0x%03X", offset);
  return 0;
}

void Bmx::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t alias = offset & 0xF;
  switch (offset & ~0xFu) {
    case kBmxcon: bmxcon_ = apply_alias(bmxcon_, alias, value, kBmxconWritable); return;  // BMXCON
    // Stored before the call, so an observer asking program_base() gets the new value: 0x800
    // written to offset 0x18 over 0 makes it 0x800.
    case kDkpba: dkpba_ = apply_alias(dkpba_, alias, value, ~0u); return partitions_changed();  // BMXDKPBA
    case kDudba: dudba_ = apply_alias(dudba_, alias, value, ~0u); return partitions_changed();  // BMXDUDBA
    case kDupba: dupba_ = apply_alias(dupba_, alias, value, ~0u); return partitions_changed();  // BMXDUPBA
    case kPupba: pupba_ = apply_alias(pupba_, alias, value, ~0u); return;                  // BMXPUPBA
    case kDrmsz:
    case kPfmsz:
    case kBootsz:
      diag_.report("bmx.read_only", "write of 0x%08X to size register at offset 0x%03X", value, offset);
      return;
  }
  diag_.report("bmx.bad_offset", "write of 0x%08X to offset 0x%03X", value, offset);
}

void Bmx::carry(State& state) {
  state.fields(bmxcon_, dkpba_, dudba_, dupba_, pupba_);
}

}  // namespace sim
