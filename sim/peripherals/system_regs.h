// System registers at 0xBF80F000: 0x000 OSCCON and 0x010 OSCTUN (CLR/SET/INV),
// 0x200 CFGCON and 0x220 DEVID (no aliases), 0x230 SYSKEY (CLR/SET/INV).
//
// SYSKEY: writing 0xAA996655 then 0x556699AA unlocks; any other write locks
// again. OSCCON takes writes only while unlocked.
//
// Deliberate inaccuracies:
// - The clock is fixed at 40 MHz: OSCCON and OSCTUN are stored, nothing
//   switches. OSCCON resets to 0 (its reset value follows the configuration
//   words and is not in our facts).
// - CFGCON.IOLOCK gates the pin-select registers (sim/peripherals/pps.h); PMDLOCK, JTAGEN
//   and TDOEN are stored only. Whether IOLOCK itself needs the SYSKEY unlock
//   is UNCONFIRMED; here it does not.
#pragma once

#include <cstdint>

#include "sim/engine/bus.h"

namespace sim {

class State;

class SystemRegs : public Device {
 public:
  explicit SystemRegs(Diagnostics& diag) : diag_(diag) { reset(); }

  const char* name() const override { return "system"; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  bool io_locked() const { return (cfgcon_ & kIolock) != 0; }
  bool unlocked() const { return unlock_ == Unlock::kOpen; }

  static constexpr std::uint32_t kDevid = 0x04D00053;   // PIC32MX250F128B, revision 0
  static constexpr std::uint32_t kCfgconReset = 0x8;    // JTAGEN
  static constexpr std::uint32_t kIolock = 1u << 13;    // CFGCON.IOLOCK

 private:
  enum class Unlock { kLocked, kFirstKey, kOpen };
  static constexpr std::uint32_t kKey1 = 0xAA996655, kKey2 = 0x556699AA;
  // TDOEN 0, JTAGEN 3, PMDLOCK 12, IOLOCK 13.
  static constexpr std::uint32_t kCfgconWritable = 0x1u | 0x8u | (1u << 12) | kIolock;

  void write_syskey(std::uint32_t value);

  Diagnostics& diag_;
  std::uint32_t osccon_ = 0, osctun_ = 0, cfgcon_ = 0, syskey_ = 0;
  Unlock unlock_ = Unlock::kLocked;
};

}  // namespace sim
