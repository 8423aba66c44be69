/*
 * Stores the system registers and tracks the SYSKEY sequence as a three-step state in unlock_,
 * which decides whether an OSCCON write is taken. Other devices use io_locked(), read straight
 * from cfgcon_.
 */
#include "sim/peripherals/system_regs.h"

#include "sim/engine/state.h"

namespace sim {
namespace {
enum Reg : std::uint32_t { kOsccon = 0x000, kOsctun = 0x010, kCfgcon = 0x200, kDevidReg = 0x220, kSyskey = 0x230 };
constexpr std::uint32_t kOsctunWritable = 0x3F;  // TUN 5:0
}  // namespace

void SystemRegs::reset() {
  osccon_ = osctun_ = syskey_ = 0;
  // IOLOCK is clear in this value, so pin-select writes are open after a reset.
  cfgcon_ = kCfgconReset;
  unlock_ = Unlock::kLocked;
}

std::uint32_t SystemRegs::read(std::uint32_t offset) {
  // Matched on the exact offset because these two have no aliases: 0x204 falls through and is
  // reported, while 0x014 still reads OSCTUN.
  switch (offset) {
    case kCfgcon: return cfgcon_;  // CFGCON
    case kDevidReg: return kDevid;  // DEVID
  }
  switch (offset & ~0xFu) {
    case kOsccon: return osccon_;  // OSCCON
    case kOsctun: return osctun_;  // OSCTUN
    case kSyskey: return syskey_;  // SYSKEY
  }
  diag_.report("system.bad_offset", "read of offset 0x%03X", offset);
  return 0;
}

void SystemRegs::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t alias = offset & 0xF;
  switch (offset) {
    case kCfgcon: cfgcon_ = apply_alias(cfgcon_, 0, value, kCfgconWritable); return;  // CFGCON
    case kDevidReg: diag_.report("system.read_only", "write of 0x%08X to DEVID", value); return;
  }
  switch (offset & ~0xFu) {
    case kOsccon:  // OSCCON: only while unlocked
      // The unlock is not used up by a write; it lasts until the next SYSKEY write or a reset.
      if (!unlocked()) {
        diag_.report("system.locked", "OSCCON write of 0x%08X without the SYSKEY unlock; dropped", value);
        return;
      }
      osccon_ = apply_alias(osccon_, alias, value, ~0u);
      return;
    case kOsctun: osctun_ = apply_alias(osctun_, alias, value, kOsctunWritable); return;  // OSCTUN
    case kSyskey: write_syskey(apply_alias(syskey_, alias, value, ~0u)); return;        // SYSKEY
  }
  diag_.report("system.bad_offset", "write of 0x%08X to offset 0x%03X", value, offset);
}

// The unlock takes the two keys as consecutive writes; anything else relocks.
void SystemRegs::write_syskey(std::uint32_t value) {
  syskey_ = value;
  if (value == kKey1) {
    unlock_ = Unlock::kFirstKey;
  } else if (value == kKey2 && unlock_ == Unlock::kFirstKey) {
    unlock_ = Unlock::kOpen;
  } else {
    unlock_ = Unlock::kLocked;
  }
}

void SystemRegs::carry(State& state) {
  state.fields(osccon_, osctun_, cfgcon_, syskey_, unlock_);
}

}  // namespace sim
