// I/O ports A and B: one model, two instances. Offsets from the port's base,
// each register with CLR/SET/INV at +4/+8/+C: 0x00 ANSEL, 0x10 TRIS, 0x20 PORT,
// 0x30 LAT, 0x40 ODC, 0x50 CNPU, 0x60 CNPD, 0x70 CNCON, 0x80 CNEN, 0x90 CNSTAT.
//
// The level of a pin, as the board sees it:
//   mapped to a peripheral output (PPS)  the peripheral's idle level
//   output (TRIS = 0)                    LAT, or released when ODC = 1 and LAT = 1
//   input, or released open drain        the external driver, else the pull-up
//                                        (1), else the pull-down or a float (0)
// PORT reads the level of each digital pin; an analogue-selected pin reads 0.
// A write to PORT writes LAT. Every change of a pin's level is told to the
// listeners once, with its time; one register write changes each pin at most
// once.
//
// Deliberate inaccuracies:
// - A pin carrying a peripheral output holds that peripheral's idle level; the
//   bit-level waveform (UART frames, SPI data) is not modelled on the pin, the
//   UART and SPI models deliver their data directly.
// - Change notification (CNCON, CNEN) is stored only; CNSTAT reads 0 and no
//   change-notice interrupt is raised.
// - An external driver against an output pin loses silently (no contention).
// - A floating input with no pull reads 0.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/bus.h"
#include "sim/engine/clock.h"
#include "sim/engine/pins.h"

namespace sim {

class State;

class Pps;

class PortModel : public Device {
 public:
  PortModel(Port port, const Clock& clock, Diagnostics& diag);

  const char* name() const override { return name_; }
  std::uint32_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint32_t value) override;
  void reset();
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)
  // Recomputes the pin levels and tells the listeners of every change.
  void update();

  // The pins this port has (RA0-RA4; RB0-RB5, RB7-RB11, RB13-RB15).
  std::uint32_t pins_present() const { return present_; }
  bool has_pin(int bit) const { return bit >= 0 && bit < 32 && ((present_ >> bit) & 1u); }
  bool level(int bit) const { return (levels_ >> bit) & 1u; }
  std::uint32_t levels() const { return levels_; }
  std::uint32_t latch() const { return lat_; }
  std::uint32_t tris() const { return tris_; }
  std::uint32_t ansel() const { return ansel_; }

  // A device drives an input pin from outside (e.g. the UART receive line,
  // idle high), or lets it go.
  void drive(int bit, bool level);
  void release(int bit);

  // The listener hears of changes of the pins in `mask` (adds to an earlier mask).
  void add_listener(PinListener* listener, std::uint32_t mask = 0xFFFF);
  void remove_listener(PinListener* listener);
  void attach_pps(const Pps* pps) { pps_ = pps; }

 private:
  enum Reg : std::uint32_t {
    kAnsel = 0x00, kTris = 0x10, kPort = 0x20, kLat = 0x30, kOdc = 0x40,
    kCnpu = 0x50, kCnpd = 0x60, kCncon = 0x70, kCnen = 0x80, kCnstat = 0x90,
  };
  std::uint32_t* reg(std::uint32_t base);
  std::uint32_t compute_levels() const;
  [[gnu::noinline]] void tell(std::uint32_t changed);  // the listeners of each changed pin

  Port port_;
  const char* name_;
  const Clock& clock_;
  Diagnostics& diag_;
  const Pps* pps_ = nullptr;
  std::uint32_t present_;

  std::uint32_t ansel_ = 0, tris_ = 0, lat_ = 0, odc_ = 0, cnpu_ = 0, cnpd_ = 0;
  std::uint32_t cncon_ = 0, cnen_ = 0;
  std::uint32_t driven_ = 0, drive_levels_ = 0;  // external drivers
  std::uint32_t levels_ = 0;
  struct Listener {
    PinListener* listener;
    std::uint32_t mask;
  };
  void index_listeners();

  std::vector<Listener> listeners_;  // in sign-up order, the order they are told in
  // The same, per pin: who hears of each bit, so a change visits only them.
  std::vector<PinListener*> listeners_of_[32];
};

// Both ports as the devices on the board see them: levels by Pin, listeners,
// and external drivers.
class PinBank : public PinReader, public PinEvents {
 public:
  PinBank(PortModel& a, PortModel& b) : a_(a), b_(b) {}

  bool level(Pin pin) const override { return port(pin).level(pin.bit); }
  void drive(Pin pin, bool level) { port(pin).drive(pin.bit, level); }
  void release(Pin pin) { port(pin).release(pin.bit); }
  // This listener hears of changes on every pin of both ports and filters by Pin.
  void add_listener(PinListener* listener) {
    a_.add_listener(listener);
    b_.add_listener(listener);
  }
  // This one only of `pin` (and of the other pins it listens to).
  void listen(PinListener* listener, Pin pin) override { port(pin).add_listener(listener, 1u << pin.bit); }
  void remove_listener(PinListener* listener) {
    a_.remove_listener(listener);
    b_.remove_listener(listener);
  }
  void unlisten(PinListener* listener) override { remove_listener(listener); }
  PortModel& port(Pin pin) { return pin.port == Port::A ? a_ : b_; }
  const PortModel& port(Pin pin) const { return pin.port == Port::A ? a_ : b_; }

 private:
  PortModel& a_;
  PortModel& b_;
};

}  // namespace sim
