// UART2 (U2MODE, U2STA, U2TXREG, U2RXREG, U2BRG): 8-level transmit and receive
// FIFOs, a transmit shift register timed at the configured line rate, and the
// request lines the interrupt controller and the DMA controller see. The line
// side talks to one serial peer (sim/devices/terminal.h): it gets each byte when its
// stop bit has ended and delivers received characters whole.
//
// Deliberate inaccuracies:
// - The line is perfect: FERR and PERR never set, no break, no auto-baud, no
//   IrDA, no wake; RXINV/UTXINV are stored only.
// - Loop-back (LPBACK), handshake pins (UEN != 00) and 9-bit data (PDSEL = 11)
//   are reported as not modelled; 9-bit frames are timed but carry 8 bits.
// - The shift register takes a byte from the FIFO the moment it is idle, with
//   no PBCLK of transfer delay.
// - Switching the transmitter off (ON or UTXEN cleared) empties the transmit
//   FIFO and abandons the character being shifted; switching the module off
//   empties the receive FIFO too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/engine/diagnostics.h"
#include "sim/peripherals/intc.h"

namespace sim {

class State;

// The far end of the serial line. It only offers bytes: the UART times each
// received character itself, as it times those it sends.
class UartPeer {
 public:
  virtual ~UartPeer() = default;
  // A character the UART put on its transmit line; `at` is the end of its stop bit.
  virtual void line_byte(std::uint8_t byte, Cycles at) = 0;
  // Whether a byte is on offer now, for a character to start on the line;
  // a peer with a byte due later calls Uart::offer() when it is due.
  virtual bool has_byte(Cycles now) = 0;
  // The byte on offer, once its character has arrived whole.
  virtual std::uint8_t take_byte() = 0;
};

// Whether the module's pins are routed to the board's wires by the pin mapping.
class UartRouting {
 public:
  virtual ~UartRouting() = default;
  virtual bool tx_routed() const = 0;  // U2TX drives the TX wire (RPB10R = U2TX)
  virtual bool rx_routed() const = 0;  // U2RX reads the RX wire (U2RXR = RPA1)
};

class Pps;

// The board's routing: U2TX on RPB10 and U2RX from RPA1, as the pin select has them.
class PpsUartRouting : public UartRouting {
 public:
  explicit PpsUartRouting(const Pps& pps) : pps_(pps) {}
  bool tx_routed() const override;
  bool rx_routed() const override;

 private:
  const Pps& pps_;
};

class Uart : public Device, public RequestLevel {
 public:
  // RequestLevel: the transmit request holds while its condition does
  // (UTXISEL 00: room in the FIFO; 01: all sent; 10: FIFO empty).
  bool drives(int irq) const override { return irq == irqs_.tx; }
  bool asserted(int irq) const override;

  static constexpr int kFifoDepth = 8;  // facts: UART FIFO depth (UNCONFIRMED)
  static constexpr std::uint32_t kStaReset = 0x00000110;  // TRMT, RIDLE

  struct Irqs {
    int error, rx, tx;
  };

  Uart(const char* name, Irqs irqs, Clock& clock, Intc& intc, Diagnostics& diag);

  const char* name() const override { return name_; }
  std::uint32_t read(std::uint32_t offset) override;
  // UxRXREG's read pops the receive FIFO; UxSTA changes only at the line's
  // events or a write.
  bool peek(std::uint32_t offset, std::uint32_t& value) override;
  bool read_repeats(std::uint32_t offset) const override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // The peer's receive frames are timed by an event created here, in the
  // peer's own construction, so that it keeps its place among events due at
  // the same cycle.
  void attach_peer(UartPeer* peer);
  // Without routing both directions are taken as wired.
  void attach_routing(const UartRouting* routing) { routing_ = routing; }

  // ---- Line side, for the peer ----
  // One character (start, data, parity, stop bits) at the configured divisor.
  Cycles frame_cycles() const;
  // Module and receiver on, receive FIFO not full, no overrun pending.
  bool can_receive() const;
  // The peer has a byte on offer: its character starts now if the receiver
  // can take it and no character is on the line.
  void offer();

  // ---- Observation ----
  int tx_fifo_level() const { return tx_count_; }
  int rx_fifo_level() const { return rx_count_; }
  bool shifting() const { return shifting_; }

 private:
  bool on() const;
  bool tx_enabled() const;
  bool rx_enabled() const;
  int bits_per_frame() const;
  void write_mode(std::uint32_t alias, std::uint32_t value);
  void write_sta(std::uint32_t alias, std::uint32_t value);
  void write_txreg(std::uint32_t value);
  std::uint32_t read_rxreg();
  void start_next_frame();
  void frame_done();
  void transmit_request_after_write();
  void transmit_request_after_move();
  void stop_transmitter();
  void flush_receiver();
  void update();
  void receive_frame_done();
  // A whole character has arrived; it enters the receive FIFO or, if there is
  // no room, sets OERR and is lost.
  void receive(std::uint8_t byte);
  static void on_frame_done(void* self) { static_cast<Uart*>(self)->frame_done(); }
  static void on_receive_frame_done(void* self) { static_cast<Uart*>(self)->receive_frame_done(); }

  const char* name_;
  Irqs irqs_;
  Clock& clock_;
  Intc& intc_;
  Diagnostics& diag_;
  UartPeer* peer_ = nullptr;
  const UartRouting* routing_ = nullptr;
  Event tx_frame_;
  std::optional<Event> rx_frame_;  // made by attach_peer

  std::uint32_t mode_ = 0, sta_ = kStaReset, brg_ = 0;

  std::array<std::uint8_t, kFifoDepth> tx_fifo_{}, rx_fifo_{};
  int tx_head_ = 0, tx_count_ = 0, rx_head_ = 0, rx_count_ = 0;
  bool shifting_ = false;
  std::uint8_t shift_byte_ = 0;
  bool receiving_ = false;
  bool tx_route_reported_ = false, rx_route_reported_ = false;
};

}  // namespace sim
