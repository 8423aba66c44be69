/*
 * Moves words through a channel with four flags (tx_full_, shifting_, rx_full_, overflow_) and one
 * clock event, frame_. write_buf() fills the transmit buffer, load_shift_register() moves the word
 * into current_ and schedules the event, and frame_end() exchanges it with the selected devices,
 * fills the receive buffer, starts a waiting word and tells the monitors. stat_ is a cached
 * picture of the flags, so a change to them has to be followed by update(), which
 * load_shift_register() leaves to its callers.
 */
#include "sim/peripherals/spi.h"

#include <algorithm>
#include <array>

#include "board/sfr.h"
#include "sim/engine/state.h"

namespace sim {
namespace {

// Register offsets from SPIxCON (the same for both channels).
constexpr std::uint32_t off(const board::Sfr& r) { return r.addr - SPI1CON.addr; }
constexpr std::uint32_t kCon = off(SPI1CON), kStat = off(SPI1STAT), kBuf = off(SPI1BUF), kBrg = off(SPI1BRG),
                        kCon2 = off(SPI1CON2);

constexpr std::uint32_t kCon2Auden = 1u << 7;  // AUDEN: audio protocol

// Control settings this model does not carry out, reported when they come on.
struct Unmodelled {
  std::uint32_t mask;
  const char* what;
};
// Each entry's bit has to be in kConWatched too, or write_con() returns before it looks at this
// table.
constexpr Unmodelled kUnmodelledCon[] = {
    {SPIxCON_ENHBUF, "enhanced buffer mode (ENHBUF) is not modelled"},
    {SPIxCON_FRMEN, "framed mode (FRMEN) is not modelled"},
};

// 8 bits give 0xFF. 32 is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t width_mask(int bits) { return bits == 32 ? ~0u : (1u << bits) - 1; }

// Control bits whose change can call for a report or a stop.
constexpr std::uint32_t kConWatched = SPIxCON_ENHBUF | SPIxCON_FRMEN | SPIxCON_ON | SPIxCON_MSTEN;

// SPIxSTAT for each state of the buffers, indexed by the bits of StatusIndex.
enum StatusIndex : unsigned { kRxFull = 1, kTxFull = 2, kShifting = 4, kOverflow = 8 };
// A waiting word counts as busy even when nothing is shifting. State 5 (kRxFull | kShifting) gives
// SPIRBF, SPITBE and SPIBUSY.
constexpr std::uint32_t status_of(unsigned state) {
  std::uint32_t s = 0;
  s |= (state & kRxFull) ? SPIxSTAT_SPIRBF : SPIxSTAT_SPIRBE;
  s |= (state & kTxFull) ? SPIxSTAT_SPITBF : SPIxSTAT_SPITBE;
  if (state & kOverflow) s |= SPIxSTAT_SPIROV;
  if (state & (kShifting | kTxFull)) s |= SPIxSTAT_SPIBUSY;
  else s |= SPIxSTAT_SRMT;
  return s;
}
// Built at compile time for all 16 flag combinations, so update() needs only one lookup.
constexpr auto kStatusOf = [] {
  std::array<std::uint32_t, 16> table{};
  for (unsigned state = 0; state < table.size(); ++state) table[state] = status_of(state);
  return table;
}();

}  // namespace

Spi::Spi(const char* name, Clock& clock, Diagnostics& diag)
    : name_(name), clock_(clock), diag_(diag), frame_(clock, "spi.frame", on_frame_end, this) {
  reset();
}

// The event is cancelled first, or a frame from before the reset would still end and fill the
// receive buffer. frames_ is left alone, so the count runs on across resets.
void Spi::reset() {
  frame_.cancel();
  con_ = con2_ = brg_ = 0;
  tx_full_ = shifting_ = rx_full_ = overflow_ = false;
  tx_buf_ = rx_buf_ = 0;
  update();
}

// Signs up the listeners collected so far. Those added later go through watch(), so devices and
// monitors may be attached before or after the pins.
void Spi::attach_pins(const PinReader* pins, PinEvents* events) {
  pins_ = pins;
  events_ = events;
  if (events_)
    for (const Watch& w : watched_) events_->listen(w.listener, w.pin);
}

void Spi::watch(PinListener* listener, Pin pin) {
  watched_.push_back(Watch{listener, pin});
  if (events_) events_->listen(listener, pin);
}

void Spi::attach(SpiDevice* device, Pin chip_select) {
  devices_.push_back(Attached{device, chip_select});
  // The listener registered below is a pointer to this element. Appending to a deque leaves
  // references to its elements valid; a vector could move them.
  lines_.emplace_back(device);
  watch(&lines_.back(), chip_select);
}

void Spi::add_monitor(SpiMonitor* monitor, std::initializer_list<Pin> watched) {
  monitors_.push_back(monitor);
  for (Pin pin : watched) watch(monitor, pin);
}

void Spi::remove_monitor(SpiMonitor* monitor) {
  monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), monitor), monitors_.end());
  // Also dropped here, or a later attach_pins() would sign the monitor up again.
  watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                [monitor](const Watch& w) { return w.listener == monitor; }),
                 watched_.end());
  if (events_) events_->unlisten(monitor);
}

bool Spi::on() const { return (con_ & SPIxCON_ON) != 0; }

// MODE32 wins over MODE16 (MODE<32,16> = 1x: 32 bits, 01: 16 bits, 00: 8 bits).
int Spi::frame_bits() const {
  if (con_ & SPIxCON_MODE32) return 32;
  return (con_ & SPIxCON_MODE16) ? 16 : 8;
}

// 8 bits with BRG = 1 last 8 * 2 * 2 = 32 PBCLK cycles, scaled by kPbclkDivider to clock cycles.
// The sum is done in Cycles, so BRG + 1 is not computed in 32 bits.
Cycles Spi::frame_cycles(int bits) const {
  return static_cast<Cycles>(bits) * 2 * (Cycles{brg_} + 1) * kPbclkDivider;
}

bool Spi::peek(std::uint32_t offset, std::uint32_t& value) {
  // Reading SPIxBUF would empty the receive buffer, so a peek is refused.
  if ((offset & ~0xFu) == kBuf) return false;
  value = read(offset);
  return true;
}

bool Spi::read_repeats(std::uint32_t offset) const { return (offset & ~0xFu) == kStat; }

std::uint32_t Spi::read(std::uint32_t offset) {
  if ((offset & ~0xFu) == kStat) return stat_;  // SPIxSTAT, what a wait for a frame polls: before the switch
  switch (offset & ~0xFu) {
    case kCon: return con_;     // SPIxCON
    case kBuf: return read_buf();  // SPIxBUF: the receive buffer
    case kBrg: return brg_;     // SPIxBRG
    case kCon2: return con2_;   // SPIxCON2
  }
  diag_.report_for(name_, "offset", "read at offset 0x%03X", offset);
  return 0;
}

void Spi::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t alias = offset & 0xF;
  switch (offset & ~0xFu) {
    case kCon: write_con(alias, value); return;  // SPIxCON
    case kStat:                                 // SPIxSTAT: only SPIROV can be cleared
      // Only a cleared result has an effect; a write that sets SPIROV leaves overflow_ as it was.
      if (!(apply_alias(stat_, alias, value, SPIxSTAT_SPIROV) & SPIxSTAT_SPIROV)) overflow_ = false;
      break;
    case kBuf: write_buf(value); return;  // SPIxBUF (no aliases): the transmit buffer
    case kBrg: brg_ = apply_alias(brg_, alias, value, SPIxBRG_MASK); break;  // SPIxBRG
    case kCon2: {                                                            // SPIxCON2: stored
      std::uint32_t before = con2_;
      con2_ = apply_alias(con2_, alias, value, ~0u);
      if ((con2_ & kCon2Auden) && !(before & kCon2Auden))
        diag_.report_for(name_, "unmodelled", "audio protocol (AUDEN) is not modelled");
      break;
    }
    default:
      diag_.report_for(name_, "offset", "write of 0x%08X at offset 0x%03X", value, offset);
  }
  update();
}

void Spi::write_con(std::uint32_t alias, std::uint32_t value) {
  std::uint32_t before = con_;
  con_ = apply_alias(con_, alias, value, ~0u);
  // Other bits need no action now: the width is read when the next frame is loaded, DISSDI when a
  // frame ends. stat_ does not depend on con_, so it stays valid.
  if (!((before ^ con_) & kConWatched)) return;
  for (const Unmodelled& u : kUnmodelledCon) {
    // Reports only a bit that goes from 0 to 1, so rewriting the same setting does not repeat the
    // message.
    if ((con_ & u.mask) && !(before & u.mask)) diag_.report_for(name_, "unmodelled", "%s", u.what);
  }
  bool slave = on() && !(con_ & SPIxCON_MSTEN);
  bool was_slave = (before & SPIxCON_ON) && !(before & SPIxCON_MSTEN);
  if (slave && !was_slave)
    diag_.report_for(name_, "unmodelled", "slave mode (MSTEN = 0) is not modelled; acting as master");
  // Cancelling the event keeps frame_end() from running for the abandoned frame; no device or
  // monitor hears of it.
  if ((before & SPIxCON_ON) && !on()) {
    frame_.cancel();
    tx_full_ = shifting_ = rx_full_ = overflow_ = false;
    update();
  }
}

void Spi::write_buf(std::uint32_t value) {
  if (!on()) {
    diag_.report_for(name_, "off", "word 0x%X written while the channel is off", value);
    return;
  }
  if (tx_full_) {
    diag_.report_for(name_, "tx_overwrite", "word 0x%X written to a full transmit buffer; dropped",
                 value);
    return;
  }
  tx_buf_ = value;
  tx_full_ = true;
  // On an idle channel the word leaves the buffer at once. Of three words written in a row, the
  // first shifts, the second waits and the third is dropped.
  if (!shifting_) load_shift_register();
  update();
}

// Clears only the full flag: the word stays in rx_buf_, so a second read returns it again, and
// overflow_ stays set until it is cleared through SPIxSTAT.
std::uint32_t Spi::read_buf() {
  rx_full_ = false;
  update();
  return rx_buf_;
}

// The word in the transmit buffer enters the shift register; its width is fixed now.
void Spi::load_shift_register() {
  int bits = frame_bits();
  Cycles now = clock_.now();
  // The end time is fixed here, so a later write to SPIxBRG affects only the frames after this
  // one. The answer starts at 0, which is what remains if no device is selected.
  current_ = SpiFrame{bits, tx_buf_ & width_mask(bits), 0, now, now + frame_cycles(bits), 0};
  tx_full_ = false;
  shifting_ = true;
  frame_.schedule_at(current_.end);
}

void Spi::frame_end() {
  Cycles now = clock_.now();
  bool answered = false;
  for (const Attached& a : devices_) {
    // Chip selects are active low, so a high level skips the device; without a pin reader none is
    // selected.
    if (!pins_ || pins_->level(a.chip_select)) continue;
    std::uint32_t answer = a.device->transfer(current_.value, current_.bits, now);
    if (!answered) current_.answer = answer & width_mask(current_.bits);
    answered = true;
    ++current_.selected;
  }
  if (current_.selected > 1)
    diag_.report_for(name_, "double_select", "frame 0x%X delivered to %d selected devices",
                 current_.value, current_.selected);
  if (con_ & SPIxCON_DISSDI) current_.answer = 0;
  ++frames_;
  // On overrun the older word is kept and the new answer is lost.
  if (rx_full_) {
    overflow_ = true;
    // A write-only link (SDI disabled, as the panel's) never reads the buffer:
    // SPIROV is set as on the chip, but that is no mistake of the firmware.
    if (!(con_ & SPIxCON_DISSDI))
      diag_.report_for(name_, "overrun", "frame ended with the receive buffer still full; answer 0x%X lost",
                       current_.answer);
  } else {
    rx_buf_ = current_.answer;
    rx_full_ = true;
  }
  shifting_ = false;
  // Copied because load_shift_register() overwrites current_ with the next frame, while the
  // monitors have to get the one that just ended. They run last, when the flags and stat_ are up
  // to date.
  SpiFrame done = current_;
  if (tx_full_) load_shift_register();
  update();
  for (SpiMonitor* m : monitors_) m->frame_done(done);
}

// Recomputes SPIxSTAT from the buffer and shift-register state.
void Spi::update() {
  unsigned state = (rx_full_ ? kRxFull : 0u) | (tx_full_ ? kTxFull : 0u) | (shifting_ ? kShifting : 0u) |
                   (overflow_ ? kOverflow : 0u);
  stat_ = kStatusOf[state];
}

void Spi::carry(State& state) {
  state.fields(con_, con2_, brg_, stat_, tx_full_, shifting_, rx_full_, overflow_, tx_buf_, rx_buf_, current_, frames_,
               frame_);
}

}  // namespace sim
