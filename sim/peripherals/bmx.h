// Bus matrix: BMXCON and the RAM partition and size registers, offsets from
// 0xBF882000, each with CLR/SET/INV at +4/+8/+C: 0x00 BMXCON, 0x10 BMXDKPBA,
// 0x20 BMXDUDBA, 0x30 BMXDUPBA, 0x40 BMXDRMSZ, 0x50 BMXPUPBA, 0x60 BMXPFMSZ,
// 0x70 BMXBOOTSZ.
//
// Deliberate inaccuracies:
// - The partition registers are stored whole; the address space does not
//   split RAM into kernel and user parts (the firmware runs in kernel mode).
//   What they say about fetches (a function copied to RAM) is for the CPU
//   side: program_base() gives where RAM becomes executable, and an observer
//   hears of each change.
// - BMXWSDRM and the arbitration mode change no timing: the time model's
//   costs stand for the configured (no wait state) case.
// - The size registers read 0x8000, 0x20000 and 0xC00, worked out from the
//   memory map; the datasheet values are UNCONFIRMED.
#pragma once

#include <cstdint>

#include "board/memory_map.h"
#include "sim/engine/bus.h"

namespace sim {

class State;

class Bmx : public Device {
 public:
  explicit Bmx(Diagnostics& diag) : diag_(diag) { reset(); }

  const char* name() const override { return "bmx"; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  bool ram_wait_state() const { return (bmxcon_ & kWsdrm) != 0; }

  // The RAM offset from which the CPU may fetch: the kernel program
  // partition's base, BMXDKPBA, or the RAM size (no fetches) while it is 0,
  // as at reset. The partitions above it (user data and user program) are
  // taken as executable too: the core has one boundary.
  std::uint32_t program_base() const { return dkpba_ != 0 && dkpba_ < kRamSize ? dkpba_ : kRamSize; }
  using PartitionObserver = void (*)(void* context);
  void observe_partitions(PartitionObserver observer, void* context) {
    partition_observer_ = observer;
    partition_context_ = context;
  }

  static constexpr std::uint32_t kBmxconReset = 0x001F0041;  // BMXWSDRM, BMXARB = 1, BMXERR*
  static constexpr std::uint32_t kRamSize = board::map::kRamSize, kFlashSize = board::map::kFlashSize,
                                 kBootSize = board::map::kBootSize;

 private:
  static constexpr std::uint32_t kWsdrm = 1u << 6;
  // BMXARB 2:0, BMXWSDRM 6, BMXERRIS..BMXERRIXI 20:16, BMXCHEDMA 26.
  static constexpr std::uint32_t kBmxconWritable = 0x7u | kWsdrm | (0x1Fu << 16) | (1u << 26);

  void partitions_changed();

  Diagnostics& diag_;
  std::uint32_t bmxcon_ = 0, dkpba_ = 0, dudba_ = 0, dupba_ = 0, pupba_ = 0;
  PartitionObserver partition_observer_ = nullptr;
  void* partition_context_ = nullptr;
};

}  // namespace sim
