// The DMA controller: DMACON, DMASTAT, DMAADDR and channel 1 (DCH1CON, ECON,
// INT, SSA, DSA, SSIZ, DSIZ, SPTR, DPTR, CSIZ, CPTR, DAT). Channels 0, 2 and 3
// and the CRC unit are inert registers that report their use.
//
// A transfer starts at each enable (CHEN 0 -> 1) from the start of source and
// destination. Each start request (the interrupt controller raising CHSIRQ,
// seen through its raise observer) moves one cell of CSIZ bytes after a short
// latency; byte by byte through the address space, so a destination in the SFR
// window (U2TXREG) is a register write on the bus. The block ends when the
// larger of the two sizes has been moved (the smaller side wraps, as on the
// chip) or, with PATEN, at the byte that equals DCH1DAT. The matched byte is
// NOT written: the NUL that ends a console string never reaches the line.
//
// Deliberate inaccuracies:
// - Only channel 1 moves data; CHPRI is stored, there is no arbitration.
// - Start requests are latched, not counted: requests that arrive while a cell
//   is pending are served by that one cell. At enable, a start request that its
//   source holds as a level (the UART's transmit request while its FIFO has
//   room) starts the first cell; a flag left over from an earlier condition
//   does not, or the first cell would overrun a full FIFO.
// - Abort on CHAIRQ (AIRQEN), channel chaining, suspend and the half-full and
//   half-empty flags are not modelled; AIRQEN, CHCHN, CHAED and SUSPEND are
//   reported. CHAEN keeps the channel enabled at the end of a block, ready to
//   move the next block from the start on the next request.
// - A software abort (CABORT) ends the transfer without setting CHTAIF.
// - Sizes of 0 stand for 65536 (facts: UNCONFIRMED).
#pragma once

#include <cstdint>

#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/engine/diagnostics.h"
#include "sim/peripherals/intc.h"

namespace sim {

class State;

// Byte access to the physical address space (RAM, flash, the SFR window).
class DmaMemory {
 public:
  virtual ~DmaMemory() = default;
  virtual std::uint8_t read8(std::uint32_t phys) = 0;
  virtual void write8(std::uint32_t phys, std::uint8_t value) = 0;
};

class AddressSpace;

// The chip's address space (sim/peripherals/address_space.h) as the DMA controller sees it.
class AddressSpaceDmaMemory : public DmaMemory {
 public:
  explicit AddressSpaceDmaMemory(AddressSpace& space) : space_(space) {}
  std::uint8_t read8(std::uint32_t phys) override;
  void write8(std::uint32_t phys, std::uint8_t value) override;

 private:
  AddressSpace& space_;
};

class Dma : public Device {
 public:
  static constexpr std::uint32_t kSize = 0x400;  // DMACON .. the end of channel 3

  Dma(Clock& clock, Intc& intc, Diagnostics& diag);
  ~Dma() override;
  Dma(const Dma&) = delete;
  Dma& operator=(const Dma&) = delete;

  const char* name() const override { return "dma"; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  void attach_memory(DmaMemory* memory) { memory_ = memory; }
  // The source of the start request, when it holds it as a level; without one
  // an enable starts on the interrupt flag.
  void attach_start_level(const RequestLevel* level) { start_level_ = level; }

  // Observation.
  bool channel_busy() const { return active_; }
  std::uint64_t cells_moved() const { return cells_moved_; }

 private:
  struct Channel1 {
    std::uint32_t con = 0, econ = 0, intr = 0;
    std::uint32_t ssa = 0, dsa = 0, ssiz = 0, dsiz = 0, csiz = 0, dat = 0;
    std::uint32_t sptr = 0, dptr = 0, cptr = 0;
    std::uint32_t moved = 0;  // bytes moved in this block
  };

  bool controller_on() const;
  void write_channel1(std::uint32_t reg, std::uint32_t alias, std::uint32_t value);
  std::uint32_t read_channel1(std::uint32_t reg) const;
  void write_inert(std::uint32_t offset, std::uint32_t value);
  void set_flags(std::uint32_t flags);
  void write_con(std::uint32_t alias, std::uint32_t value);
  void write_econ(std::uint32_t alias, std::uint32_t value);
  void start_transfer();
  void request();
  void serve_cell();
  bool move_byte();  // false when the block has ended
  void end_block();
  void abort_transfer();
  static void on_raise(void* self, int irq);
  static void on_cell(void* self) { static_cast<Dma*>(self)->serve_cell(); }

  Intc& intc_;
  Diagnostics& diag_;
  DmaMemory* memory_ = nullptr;
  const RequestLevel* start_level_ = nullptr;
  Event cell_;

  std::uint32_t dmacon_ = 0, dmastat_ = 0, dmaaddr_ = 0;
  Channel1 ch_;
  std::uint32_t inert_[kSize / 16] = {};  // CRC unit and channels 0, 2, 3
  bool active_ = false;  // enabled with a block under way
  std::uint64_t cells_moved_ = 0;
};

}  // namespace sim
