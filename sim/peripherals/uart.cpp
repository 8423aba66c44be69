#include "sim/peripherals/uart.h"

#include "board/sfr.h"
#include "sim/engine/pins.h"
#include "sim/engine/state.h"
#include "sim/peripherals/pps.h"

namespace sim {
namespace {

// Register offsets from U2MODE.
constexpr std::uint32_t off(const board::Sfr& r) { return r.addr - U2MODE.addr; }
constexpr std::uint32_t kMode = off(U2MODE), kSta = off(U2STA), kTxReg = off(U2TXREG), kRxReg = off(U2RXREG),
                        kBrg = off(U2BRG);

// Writable bits: STSEL, PDSEL, BRGH, RXINV, ABAUD, LPBACK, WAKE, UEN, RTSMD, IREN, SIDL, ON.
constexpr std::uint32_t kModeWritable = 0xBBFF;
// Writable bits: ADDEN, URXISEL, UTXEN, UTXBRK, URXEN, UTXINV, UTXISEL, ADDR, ADM_EN;
// OERR can only be cleared.
constexpr std::uint32_t kStaWritable = 0x01FFFCE0;
constexpr std::uint32_t kBrgMask = 0xFFFF;
constexpr std::uint32_t kModeAbaud = 1u << 5, kModeWake = 1u << 7, kModeIren = 1u << 12;
constexpr std::uint32_t kStaUtxbrk = 1u << 11, kStaUrxiselShift = 6;

enum TxSelect : std::uint32_t { kTxRoom = 0, kTxAllSent = 1, kTxFifoEmpty = 2, kTxReserved = 3 };

// Receive request thresholds by URXISEL: not empty, half full, three-quarters full.
constexpr int kRxThreshold[4] = {1, 4, 6, 6};

// Mode and control bits this model does not carry out, reported when set.
struct Unmodelled {
  std::uint32_t mask;
  const char* kind;
  const char* what;
};
constexpr Unmodelled kUnmodelledMode[] = {
    {UxMODE_LPBACK, "loopback", "loop-back mode (LPBACK) is not modelled"},
    {UxMODE_UEN_MASK, "handshake", "handshake pins (UEN != 00) are not modelled"},
    {kModeAbaud, "unmodelled", "auto-baud (ABAUD) is not modelled"},
    {kModeWake, "unmodelled", "wake on start bit (WAKE) is not modelled"},
    {kModeIren, "unmodelled", "IrDA (IREN) is not modelled"},
};

}  // namespace

bool PpsUartRouting::tx_routed() const { return pps_.output_function(wiring::kUartTx) == PpsOutput::kU2Tx; }

bool PpsUartRouting::rx_routed() const {
  std::optional<Pin> pin = pps_.input_pin(PpsInput::kU2Rx);
  return pin && *pin == wiring::kUartRx;
}

Uart::Uart(const char* name, Irqs irqs, Clock& clock, Intc& intc, Diagnostics& diag)
    : name_(name), irqs_(irqs), clock_(clock), intc_(intc), diag_(diag),
      tx_frame_(clock, "uart.tx_frame", on_frame_done, this) {
  reset();
}

void Uart::reset() {
  tx_frame_.cancel();
  mode_ = 0, sta_ = kStaReset, brg_ = 0;
  tx_head_ = tx_count_ = rx_head_ = rx_count_ = 0;
  shifting_ = receiving_ = false;
  tx_route_reported_ = rx_route_reported_ = false;
  update();
}

bool Uart::on() const { return (mode_ & UxMODE_ON) != 0; }
bool Uart::tx_enabled() const { return on() && (sta_ & UxSTA_UTXEN); }

bool Uart::asserted(int irq) const {
  if (irq != irqs_.tx || !tx_enabled()) return false;
  switch ((sta_ & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT) {
    case kTxRoom: return tx_count_ < kFifoDepth;
    case kTxAllSent: return !shifting_ && tx_count_ == 0;
    case kTxFifoEmpty: return tx_count_ == 0;
    default: return false;
  }
}
bool Uart::rx_enabled() const { return on() && (sta_ & UxSTA_URXEN); }

int Uart::bits_per_frame() const {
  std::uint32_t pdsel = (mode_ & UxMODE_PDSEL_MASK) >> 1;  // 00 8N, 01 8E, 10 8O, 11 9N
  int data = pdsel == 3 ? 9 : 8;
  int parity = (pdsel == 1 || pdsel == 2) ? 1 : 0;
  int stop = (mode_ & UxMODE_STSEL) ? 2 : 1;
  return 1 + data + parity + stop;
}

Cycles Uart::frame_cycles() const {
  Cycles per_bit = Cycles{brg_ + 1} * ((mode_ & UxMODE_BRGH) ? 4 : 16) * kPbclkDivider;
  return per_bit * static_cast<Cycles>(bits_per_frame());
}

bool Uart::peek(std::uint32_t offset, std::uint32_t& value) {
  if ((offset & ~0xFu) == kRxReg) return false;
  value = read(offset);
  return true;
}

bool Uart::read_repeats(std::uint32_t offset) const { return (offset & ~0xFu) == kSta; }

std::uint32_t Uart::read(std::uint32_t offset) {
  switch (offset & ~0xFu) {
    case kMode: return mode_;  // UxMODE
    case kSta: return sta_;    // UxSTA
    case kTxReg: return 0;     // UxTXREG is write-only
    case kRxReg: return read_rxreg();  // UxRXREG
    case kBrg: return brg_;    // UxBRG
  }
  diag_.report_for(name_, "offset", "read at offset 0x%03X", offset);
  return 0;
}

void Uart::write(std::uint32_t offset, std::uint32_t value) {
  std::uint32_t alias = offset & 0xF;
  switch (offset & ~0xFu) {
    case kMode: write_mode(alias, value); break;  // UxMODE
    case kSta: write_sta(alias, value); break;    // UxSTA
    case kTxReg: write_txreg(value); break;       // UxTXREG (no aliases)
    case kRxReg:                                  // UxRXREG is read-only
      diag_.report_for(name_, "readonly", "write of 0x%X to the receive register", value);
      break;
    case kBrg: brg_ = apply_alias(brg_, alias, value, kBrgMask); break;  // UxBRG
    default:
      diag_.report_for(name_, "offset", "write of 0x%08X at offset 0x%03X", value, offset);
  }
  update();
}

void Uart::write_mode(std::uint32_t alias, std::uint32_t value) {
  bool was_on = on();
  std::uint32_t before = mode_;
  mode_ = apply_alias(mode_, alias, value, kModeWritable);
  for (const Unmodelled& u : kUnmodelledMode) {
    if ((mode_ & u.mask) && !(before & u.mask))
      diag_.report_for(name_, u.kind, "%s", u.what);
  }
  if (((mode_ & UxMODE_PDSEL_MASK) == UxMODE_PDSEL_MASK) && ((before & UxMODE_PDSEL_MASK) != UxMODE_PDSEL_MASK))
    diag_.report_for(name_, "nine_bit", "9-bit data (PDSEL = 11) carries 8 bits here");
  if (was_on && !on()) {
    stop_transmitter();
    flush_receiver();
  } else if (!was_on && on()) {
    if (sta_ & UxSTA_UTXEN) transmit_request_after_move();
    offer();
  }
}

void Uart::write_sta(std::uint32_t alias, std::uint32_t value) {
  std::uint32_t before = sta_;
  std::uint32_t next = apply_alias(sta_, alias, value, kStaWritable | UxSTA_OERR);
  if (!(before & UxSTA_OERR)) next &= ~UxSTA_OERR;  // OERR is set only by an overrun
  sta_ = next;
  if ((sta_ & kStaUtxbrk) && !(before & kStaUtxbrk))
    diag_.report_for(name_, "unmodelled", "break (UTXBRK) is not modelled");
  if (((sta_ & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT) == kTxReserved &&
      ((before & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT) != kTxReserved)
    diag_.report_for(name_, "utxisel", "UTXISEL = 11 is reserved; no transmit requests");
  // Clearing OERR empties the receive FIFO, as on the chip.
  if ((before & UxSTA_OERR) && !(sta_ & UxSTA_OERR)) flush_receiver();
  bool tx_was = on() && (before & UxSTA_UTXEN);
  if (tx_was && !tx_enabled()) stop_transmitter();
  if (!tx_was && tx_enabled()) transmit_request_after_move();  // an empty FIFO has room
  bool rx_was = on() && (before & UxSTA_URXEN);
  if (!rx_was && rx_enabled()) offer();
}

void Uart::write_txreg(std::uint32_t value) {
  if (!tx_enabled()) {
    diag_.report_for(name_, "tx_disabled", "byte 0x%02X written while the transmitter is off",
                 value & 0xFF);
    return;
  }
  if (tx_count_ == kFifoDepth) {
    diag_.report_for(name_, "tx_overflow", "byte 0x%02X written to a full transmit FIFO",
                 value & 0xFF);
    return;
  }
  tx_fifo_[(tx_head_ + tx_count_) % kFifoDepth] = static_cast<std::uint8_t>(value);
  ++tx_count_;
  if (!shifting_) {
    start_next_frame();
  } else {
    transmit_request_after_write();
  }
}

std::uint32_t Uart::read_rxreg() {
  if (rx_count_ == 0) {
    diag_.report_for(name_, "rx_empty", "receive register read with no byte waiting");
    return 0;
  }
  std::uint8_t byte = rx_fifo_[rx_head_];
  rx_head_ = (rx_head_ + 1) % kFifoDepth;
  --rx_count_;
  update();
  offer();
  return byte;
}

// The shift register takes the next byte from the FIFO, if there is one.
void Uart::start_next_frame() {
  if (tx_count_ == 0) {
    shifting_ = false;
    return;
  }
  shift_byte_ = tx_fifo_[tx_head_];
  tx_head_ = (tx_head_ + 1) % kFifoDepth;
  --tx_count_;
  shifting_ = true;
  tx_frame_.schedule_in(frame_cycles());
  transmit_request_after_move();
}

void Uart::frame_done() {
  bool routed = !routing_ || routing_->tx_routed();
  if (routed) {
    if (peer_) peer_->line_byte(shift_byte_, clock_.now());
  } else if (!tx_route_reported_) {
    tx_route_reported_ = true;
    diag_.report_for(name_, "tx_unrouted", "transmit pin not mapped (RPB10R != U2TX): bytes do not reach the line");
  }
  start_next_frame();
  std::uint32_t select = (sta_ & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT;
  if (!shifting_ && select == kTxAllSent) intc_.raise(irqs_.tx);
  update();
}

// UTXISEL = 00: a request whenever an accepted write leaves room in the FIFO.
void Uart::transmit_request_after_write() {
  std::uint32_t select = (sta_ & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT;
  if (select == kTxRoom && tx_count_ < kFifoDepth) intc_.raise(irqs_.tx);
}

// A byte left the FIFO for the shift register (or the transmitter came on with
// an empty FIFO): UTXISEL = 00 asks for more, 10 asks once the FIFO is empty.
void Uart::transmit_request_after_move() {
  std::uint32_t select = (sta_ & UxSTA_UTXISEL_MASK) >> UxSTA_UTXISEL_SHIFT;
  if (select == kTxRoom || (select == kTxFifoEmpty && tx_count_ == 0)) intc_.raise(irqs_.tx);
}

void Uart::stop_transmitter() {
  tx_frame_.cancel();
  tx_head_ = tx_count_ = 0;
  shifting_ = false;
}

void Uart::flush_receiver() {
  rx_head_ = rx_count_ = 0;
  sta_ &= ~UxSTA_OERR;
  update();
  offer();
}

bool Uart::can_receive() const {
  return rx_enabled() && rx_count_ < kFifoDepth && !(sta_ & UxSTA_OERR);
}

void Uart::attach_peer(UartPeer* peer) {
  peer_ = peer;
  if (peer && !rx_frame_) rx_frame_.emplace(clock_, "uart.rx_frame", on_receive_frame_done, this);
}

// The start bit of a character begins (RIDLE goes low) when the peer has a
// byte and the receiver can take one.
void Uart::offer() {
  if (!peer_ || !rx_frame_ || rx_frame_->pending() || !can_receive()) return;
  if (!peer_->has_byte(clock_.now())) return;
  receiving_ = true;
  update();
  rx_frame_->schedule_in(frame_cycles());
}

// The receiver may have gone off during the character: the byte is held back
// with the peer, not lost, until the receiver can take one again (a peer
// that went away takes its byte with it).
void Uart::receive_frame_done() {
  if (!peer_ || !can_receive()) {
    receiving_ = false;
    update();
    return;
  }
  receive(peer_->take_byte());
  offer();
}

void Uart::receive(std::uint8_t byte) {
  receiving_ = false;
  if (routing_ && !routing_->rx_routed()) {
    if (!rx_route_reported_) {
      rx_route_reported_ = true;
      diag_.report_for(name_, "rx_unrouted", "receive pin not mapped (U2RXR != RPA1): bytes do not reach the receiver");
    }
  } else if (!rx_enabled()) {
    diag_.report_for(name_, "rx_disabled", "byte 0x%02X arrived while the receiver is off", byte);
  } else if (rx_count_ == kFifoDepth || (sta_ & UxSTA_OERR)) {
    sta_ |= UxSTA_OERR;
    diag_.report_for(name_, "overrun", "byte 0x%02X arrived at a full receive FIFO", byte);
    intc_.raise(irqs_.error);
  } else {
    rx_fifo_[(rx_head_ + rx_count_) % kFifoDepth] = byte;
    ++rx_count_;
    if (rx_count_ >= kRxThreshold[(sta_ >> kStaUrxiselShift) & 3]) intc_.raise(irqs_.rx);
  }
  update();
}

// Recomputes the read-only status bits.
void Uart::update() {
  std::uint32_t s = sta_ & ~(UxSTA_URXDA | UxSTA_RIDLE | UxSTA_TRMT | UxSTA_UTXBF | UxSTA_FERR | UxSTA_PERR);
  if (rx_count_ > 0) s |= UxSTA_URXDA;
  if (!receiving_) s |= UxSTA_RIDLE;
  if (!shifting_ && tx_count_ == 0) s |= UxSTA_TRMT;
  if (tx_count_ == kFifoDepth) s |= UxSTA_UTXBF;
  sta_ = s;
}

void Uart::carry(State& state) {
  state.fields(mode_, sta_, brg_, tx_fifo_, rx_fifo_, tx_head_, tx_count_, rx_head_, rx_count_, shifting_, shift_byte_,
               receiving_, tx_route_reported_, rx_route_reported_, tx_frame_);
  if (rx_frame_) state(*rx_frame_);
}

}  // namespace sim
