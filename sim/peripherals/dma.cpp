/*
 * Moves bytes for DMA channel 1 as interrupt requests arrive, and decodes the register accesses
 * that set it up. Setting CHEN runs start_transfer(); a matching raise from Intc or a CFORCE write
 * then goes through request(), which schedules the single event cell_. When that fires,
 * serve_cell() calls move_byte() until the cell or the block is done. The flag active_ decides
 * whether requests count, and set_flags() can send DMA1 back into Intc. Memory must be attached
 * before a cell is served, or the block ends with a report.
 */
#include "sim/peripherals/dma.h"

#include "board/sfr.h"
#include "sim/engine/state.h"
#include "sim/peripherals/address_space.h"

namespace sim {
namespace {

// Offsets are taken from DMACON, the start of the device's window. They must stay constexpr
// because read_channel1() and write_channel1() use them as case labels.
constexpr std::uint32_t off(const board::Sfr& r) { return r.addr - DMACON.addr; }
constexpr std::uint32_t kDmacon = off(DMACON), kDmastat = off(DMASTAT), kDmaaddr = off(DMAADDR);
constexpr std::uint32_t kCh1Con = off(DCH1CON), kCh1Econ = off(DCH1ECON), kCh1Int = off(DCH1INT),
                        kCh1Ssa = off(DCH1SSA), kCh1Dsa = off(DCH1DSA), kCh1Ssiz = off(DCH1SSIZ),
                        kCh1Dsiz = off(DCH1DSIZ), kCh1Sptr = off(DCH1SPTR), kCh1Dptr = off(DCH1DPTR),
                        kCh1Csiz = off(DCH1CSIZ), kCh1Cptr = off(DCH1CPTR), kCh1Dat = off(DCH1DAT);

constexpr std::uint32_t kDmaconSuspend = 1u << 12;
constexpr std::uint32_t kDmaconWritable = DMACON_ON | kDmaconSuspend | (1u << 13);  // ON, SUSPEND, SIDL
constexpr std::uint32_t kConChedet = 1u << 2, kConChchn = 1u << 5, kConChaed = 1u << 6;
// CHPRI, CHAEN, CHCHN, CHAED, CHEN, CHCHNS.
constexpr std::uint32_t kConWritable = DCHxCON_CHPRI_MASK | DCHxCON_CHAEN | kConChchn | kConChaed | DCHxCON_CHEN |
                                       (1u << 8);
constexpr std::uint32_t kEconWritable = 0x00FFFFF8;  // AIRQEN .. CHAIRQ
constexpr std::uint32_t kEconReset = 0x00FFFF00;     // CHAIRQ = CHSIRQ = 0xFF
constexpr std::uint32_t kIntWritable = DCHxINT_FLAGS_MASK | (DCHxINT_FLAGS_MASK << DCHxINT_ENABLES_SHIFT);
constexpr std::uint32_t kSizeMask = 0xFFFF, kDatMask = 0xFF;

// A size register of 0 stands for 65536 bytes.
constexpr std::uint32_t size_of(std::uint32_t reg) { return reg == 0 ? 0x10000 : reg; }

}  // namespace

// The two forwarders are defined here because the header only forward-declares AddressSpace.
std::uint8_t AddressSpaceDmaMemory::read8(std::uint32_t phys) { return space_.read8(phys); }

void AddressSpaceDmaMemory::write8(std::uint32_t phys, std::uint8_t value) { space_.write8(phys, value); }

Dma::Dma(Clock& clock, Intc& intc, Diagnostics& diag)
    : intc_(intc), diag_(diag), cell_(clock, "dma.cell", on_cell, this) {
  // Intc holds one observer slot, so a second Dma on the same Intc would take this one's place.
  intc_.observe_raises(on_raise, this);
  reset();
}

// Empties the observer slot so that a later raise does not call into a destroyed object; the Intc
// must therefore outlive the Dma.
Dma::~Dma() { intc_.observe_raises(nullptr, nullptr); }

// Puts registers and channel state back and drops a waiting cell. The attached memory, the start
// level and the cells_moved_ count are kept.
void Dma::reset() {
  cell_.cancel();
  dmacon_ = dmastat_ = dmaaddr_ = 0;
  ch_ = Channel1{};
  ch_.econ = kEconReset;
  for (auto& r : inert_) r = 0;
  active_ = false;
}

bool Dma::controller_on() const { return (dmacon_ & DMACON_ON) != 0; }

std::uint32_t Dma::read(std::uint32_t offset) {
  std::uint32_t reg = offset & ~0xFu;
  if (reg == kDmacon) return dmacon_ | (active_ ? DMACON_DMABUSY : 0);  // DMACON
  if (reg == kDmastat) return dmastat_;                                // DMASTAT
  if (reg == kDmaaddr) return dmaaddr_;                                // DMAADDR
  // Channel 1 is recognised as one contiguous run of registers, from DCH1CON to DCH1DAT.
  if (reg >= kCh1Con && reg <= kCh1Dat) return read_channel1(reg);
  diag_.report("dma.unmodelled", "read of the CRC unit or channel 0/2/3 at offset 0x%03X", offset);
  return inert_[(offset & (kSize - 1)) >> 4];
}

void Dma::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t reg = offset & ~0xFu, alias = offset & 0xF;
  if (reg == kDmacon) {  // DMACON
    std::uint32_t before = dmacon_;
    dmacon_ = apply_alias(dmacon_, alias, value, kDmaconWritable);
    if ((dmacon_ & kDmaconSuspend) && !(before & kDmaconSuspend))
      diag_.report("dma.unmodelled", "SUSPEND is not modelled");
  } else if (reg == kDmastat || reg == kDmaaddr) {  // DMASTAT, DMAADDR: read-only
    diag_.report("dma.readonly", "write of 0x%08X to DMASTAT/DMAADDR", value);
  } else if (reg >= kCh1Con && reg <= kCh1Dat) {
    write_channel1(reg, alias, value);
  } else {
    write_inert(offset, value);
  }
}

void Dma::write_inert(std::uint32_t offset, std::uint32_t value) {
  diag_.report("dma.unmodelled", "write of 0x%08X to the CRC unit or channel 0/2/3 at offset 0x%03X", value, offset);
  // One slot per 16-byte register group: offset 0x1E4 gives slot 0x1E, and its low digit 4 goes to
  // apply_alias() as the alias. The mask with kSize - 1 keeps the index within the 64 slots.
  std::uint32_t& r = inert_[(offset & (kSize - 1) & ~0xFu) >> 4];
  r = apply_alias(r, offset & 0xF, value, ~0u);
}

std::uint32_t Dma::read_channel1(std::uint32_t reg) const {
  switch (reg) {
    case kCh1Con:  // DCH1CON: CHBUSY while a block is under way, CHEDET while a request waits
      return ch_.con | (active_ ? DCHxCON_CHBUSY : 0) | (cell_.pending() ? kConChedet : 0);
    case kCh1Econ: return ch_.econ;  // DCH1ECON (CABORT and CFORCE read 0)
    case kCh1Int: return ch_.intr;   // DCH1INT
    case kCh1Ssa: return ch_.ssa;    // DCH1SSA
    case kCh1Dsa: return ch_.dsa;    // DCH1DSA
    case kCh1Ssiz: return ch_.ssiz;  // DCH1SSIZ
    case kCh1Dsiz: return ch_.dsiz;  // DCH1DSIZ
    case kCh1Sptr: return ch_.sptr;  // DCH1SPTR
    case kCh1Dptr: return ch_.dptr;  // DCH1DPTR
    case kCh1Csiz: return ch_.csiz;  // DCH1CSIZ
    case kCh1Cptr: return ch_.cptr;  // DCH1CPTR
    case kCh1Dat: return ch_.dat;    // DCH1DAT
  }
  return 0;
}

void Dma::write_channel1(std::uint32_t reg, std::uint32_t alias, std::uint32_t value) {
  switch (reg) {
    case kCh1Con: write_con(alias, value); break;    // DCH1CON
    case kCh1Econ: write_econ(alias, value); break;  // DCH1ECON
    case kCh1Int: {                                   // DCH1INT: software clears flags, sets enables
      std::uint32_t before = ch_.intr;
      ch_.intr = apply_alias(ch_.intr, alias, value, kIntWritable);
      // Only flags that this write turned from 0 to 1 are passed on. Enabling a flag that is
      // already set raises nothing, while setting a flag and its enable in one write does, since
      // the enable is stored by then.
      set_flags(ch_.intr & ~before & DCHxINT_FLAGS_MASK);
      break;
    }
    case kCh1Ssa: ch_.ssa = apply_alias(ch_.ssa, alias, value, ~0u); break;          // DCH1SSA
    case kCh1Dsa: ch_.dsa = apply_alias(ch_.dsa, alias, value, ~0u); break;          // DCH1DSA
    case kCh1Ssiz: ch_.ssiz = apply_alias(ch_.ssiz, alias, value, kSizeMask); break;  // DCH1SSIZ
    case kCh1Dsiz: ch_.dsiz = apply_alias(ch_.dsiz, alias, value, kSizeMask); break;  // DCH1DSIZ
    case kCh1Csiz: ch_.csiz = apply_alias(ch_.csiz, alias, value, kSizeMask); break;  // DCH1CSIZ
    case kCh1Dat: ch_.dat = apply_alias(ch_.dat, alias, value, kDatMask); break;      // DCH1DAT
    default:  // DCH1SPTR, DCH1DPTR, DCH1CPTR
      diag_.report("dma.readonly", "write of 0x%08X to a channel 1 pointer register", value);
  }
}

void Dma::write_con(std::uint32_t alias, std::uint32_t value) {
  std::uint32_t before = ch_.con;
  ch_.con = apply_alias(ch_.con, alias, value, kConWritable);
  // Only 0 to 1 changes count, so writing CHEN = 1 again during a block does not restart it.
  std::uint32_t rising = ch_.con & ~before;
  if (rising & (kConChchn | kConChaed)) diag_.report("dma.unmodelled", "channel chaining (CHCHN, CHAED) is not modelled");
  if (rising & DCHxCON_CHEN) {
    start_transfer();
  } else if ((before & DCHxCON_CHEN) && !(ch_.con & DCHxCON_CHEN)) {
    // The pointers keep their values here, so software can still read how far the block got;
    // start_transfer() clears them at the next enable.
    active_ = false;  // disabled: the next enable starts afresh
    cell_.cancel();
  }
}

void Dma::write_econ(std::uint32_t alias, std::uint32_t value) {
  std::uint32_t before = ch_.econ;
  std::uint32_t next = apply_alias(ch_.econ, alias, value, kEconWritable);
  // CABORT and CFORCE are actions: they act on the written 1 and read back 0.
  bool abort = next & DCHxECON_CABORT, force = next & DCHxECON_CFORCE;
  // The two action bits are never stored, so a 1 found in `next` comes from this very write, and
  // the same action can be asked for again.
  ch_.econ = next & ~(DCHxECON_CABORT | DCHxECON_CFORCE);
  if ((ch_.econ & DCHxECON_AIRQEN) && !(before & DCHxECON_AIRQEN))
    diag_.report("dma.unmodelled", "abort on CHAIRQ (AIRQEN) is not modelled");
  // Abort comes before force: a write with both bits ends the transfer, and the force then finds
  // active_ false and is only reported.
  if (abort) abort_transfer();
  if (force) {
    if (active_) {
      request();
    } else {
      diag_.report("dma.force_disabled", "CFORCE while channel 1 is not enabled");
    }
  }
}

// Begins a block from offset zero and looks for a request that is already up, because on_raise()
// hears only of raises that come later. A cell left waiting is cancelled first, so it cannot run
// on behalf of the new block.
void Dma::start_transfer() {
  ch_.sptr = ch_.dptr = ch_.cptr = ch_.moved = 0;
  cell_.cancel();
  active_ = true;
  if (!controller_on()) diag_.report("dma.controller_off", "channel 1 enabled while DMACON.ON is clear");
  std::uint32_t start_irq = (ch_.econ & DCHxECON_CHSIRQ_MASK) >> DCHxECON_CHSIRQ_SHIFT;
  // The range check must precede the lookup, as Intc::flagged() does not check its argument: the
  // reset value 0xFF would index word 7 of a two-word array.
  if (!(ch_.econ & DCHxECON_SIRQEN) || start_irq >= board::irq::kCount) return;
  int irq = static_cast<int>(start_irq);
  bool level = start_level_ && start_level_->drives(irq);
  // A source that drives this line as a level is asked for its present state; for other lines the
  // sticky IFS flag decides.
  if (level ? start_level_->asserted(irq) : intc_.flagged(irq)) request();
}

// Runs inside Intc::raise(), for every interrupt line, so it filters by CHSIRQ and only schedules.
// The bytes move later, when cell_ fires.
void Dma::on_raise(void* self, int irq) {
  auto* dma = static_cast<Dma*>(self);
  std::uint32_t econ = dma->ch_.econ;
  if (dma->active_ && (econ & DCHxECON_SIRQEN) &&
      static_cast<std::uint32_t>(irq) == (econ & DCHxECON_CHSIRQ_MASK) >> DCHxECON_CHSIRQ_SHIFT)
    dma->request();
}

// Requests are latched: one waiting cell serves every request that comes before it.
void Dma::request() {
  if (!cell_.pending()) cell_.schedule_in(cost::kDmaCell);
}

void Dma::serve_cell() {
  // A request that comes due while DMACON.ON is clear is spent here; setting ON later does not
  // bring it back.
  if (!active_ || !controller_on()) return;
  std::uint32_t cell = size_of(ch_.csiz);
  // The loop has no step of its own because move_byte() advances cptr. The cell size is read once,
  // before the first byte, so a size written during the cell counts from the next one.
  for (ch_.cptr = 0; ch_.cptr < cell;) {
    // The block has ended and end_block() has already cleared the pointers, so there is nothing
    // left to tidy.
    if (!move_byte()) return;
  }
  ch_.cptr = 0;
  ++cells_moved_;
  set_flags(DCHxINT_CHCCIF);
}

// Moves one byte; false when the block has ended (on this byte or before it).
bool Dma::move_byte() {
  if (!memory_) {
    diag_.report("dma.no_memory", "channel 1 has no address space to move data in; block ended");
    end_block();
    return false;
  }
  std::uint32_t from = ch_.ssa + ch_.sptr;
  // The read happens before the pattern test, so DMAADDR and DMASTAT show this read as the last
  // access when the byte matches.
  std::uint8_t byte = memory_->read8(from);
  dmaaddr_ = from;
  dmastat_ = 1;  // DMACH = 1, RDWR = 0 (read)
  if ((ch_.econ & DCHxECON_PATEN) && byte == ch_.dat) {
    end_block();  // the matched byte is not written
    return false;
  }
  std::uint32_t to = ch_.dsa + ch_.dptr;
  // The write can reach a peripheral register and so may raise an interrupt that comes back
  // through on_raise() before the counters below have advanced.
  memory_->write8(to, byte);
  dmaaddr_ = to;
  dmastat_ = 1 | (1u << 3);  // DMACH = 1, RDWR = 1 (write)
  ++ch_.sptr, ++ch_.dptr, ++ch_.cptr, ++ch_.moved;
  std::uint32_t source = size_of(ch_.ssiz), destination = size_of(ch_.dsiz);
  std::uint32_t flags = 0;
  // Each side wraps on its own. With SSIZ = 5 and DSIZ = 1, dptr returns to 0 and CHDDIF is set on
  // every byte, while sptr runs up to 5 and sets CHSDIF once.
  if (ch_.sptr == source) ch_.sptr = 0, flags |= DCHxINT_CHSDIF;
  if (ch_.dptr == destination) ch_.dptr = 0, flags |= DCHxINT_CHDDIF;
  set_flags(flags);
  // With sizes 5 and 1 the block ends when moved reaches 5. The sizes are read afresh for each
  // byte, and >= also ends a block whose sizes were lowered below the count already moved.
  if (ch_.moved >= (source > destination ? source : destination)) {
    end_block();
    return false;
  }
  return true;
}

void Dma::end_block() {
  // Drops a request that arrived during the last cell, so under CHAEN the next block waits for a
  // new one.
  cell_.cancel();
  ch_.sptr = ch_.dptr = ch_.cptr = ch_.moved = 0;
  if (ch_.con & DCHxCON_CHAEN) {
    active_ = true;  // auto-enable: the next request starts the next block
  } else {
    active_ = false;
    ch_.con &= ~DCHxCON_CHEN;
  }
  // Comes last because the raise can re-enter on_raise(), which must find active_ and cell_
  // already settled for the next block.
  set_flags(DCHxINT_CHBCIF);
}

// Unlike end_block(), this ignores CHAEN: the channel stays off until software sets CHEN again.
void Dma::abort_transfer() {
  cell_.cancel();
  active_ = false;
  ch_.con &= ~DCHxCON_CHEN;
  ch_.sptr = ch_.dptr = ch_.cptr = ch_.moved = 0;
}

// Sets event flags; the channel's interrupt request (DMA1) goes up when a
// flag whose enable is set becomes set.
void Dma::set_flags(std::uint32_t flags) {
  if (!flags) return;
  ch_.intr |= flags;
  std::uint32_t enables = (ch_.intr >> DCHxINT_ENABLES_SHIFT) & DCHxINT_FLAGS_MASK;
  // The test uses the events passed in, not the change in intr, so an enabled event raises DMA1
  // even if its flag was already set.
  if (flags & enables) intc_.raise(board::irq::kDma1);
}

void Dma::carry(State& state) {
  // The memory and start level pointers are not part of the state; they are wiring that a Dma gets
  // through its attach calls.
  state.fields(dmacon_, dmastat_, dmaaddr_, ch_, inert_, active_, cells_moved_, cell_);
}

}  // namespace sim
