/*
 * Turns port registers, external drivers and peripheral mappings into one level per pin, and tells
 * listeners which pins changed. Register writes, drive(), release() and reset() change their own
 * inputs and then call update(), which recomputes all pins and compares them with levels_. Code
 * that changes another input, such as the PPS mapping, has to call update() for the change to
 * show.
 */
#include "sim/peripherals/port.h"

#include <algorithm>

#include "sim/engine/state.h"
#include "sim/peripherals/pps.h"

namespace sim {
namespace {

// Pins bonded out on the 28-pin package (RB6 and RB12 do not exist).
constexpr std::uint32_t kPresentA = 0x001F;  // RA0-RA4
constexpr std::uint32_t kPresentB = 0xEFBF;  // RB0-RB5, RB7-RB11, RB13-RB15

struct ResetValues {
  std::uint32_t ansel, tris;
};
// At reset every present pin is an input, as the TRIS values equal the presence masks. RA0, RA1,
// RB0-RB3 and RB13-RB15 start as analogue.
constexpr ResetValues kResetA{0x0003, 0x001F};
constexpr ResetValues kResetB{0xE00F, 0xEFBF};

}  // namespace

PortModel::PortModel(Port port, const Clock& clock, Diagnostics& diag)
    : port_(port),
      name_(port == Port::A ? "porta" : "portb"),
      clock_(clock),
      diag_(diag),
      present_(port == Port::A ? kPresentA : kPresentB) {
  reset();
}

// External drivers and listeners survive a reset, and listeners hear of any level that it changes.
void PortModel::reset() {
  const ResetValues& r = port_ == Port::A ? kResetA : kResetB;
  ansel_ = r.ansel, tris_ = r.tris;
  lat_ = odc_ = cnpu_ = cnpd_ = cncon_ = cnen_ = 0;
  update();
}

// Maps a register base to its storage, or null where there is none, which includes CNSTAT.
std::uint32_t* PortModel::reg(std::uint32_t base) {
  switch (base) {
    case kAnsel: return &ansel_;  // ANSELx
    case kTris: return &tris_;    // TRISx
    case kPort:                   // PORTx: a write goes to the latch
    case kLat: return &lat_;      // LATx
    case kOdc: return &odc_;      // ODCx
    case kCnpu: return &cnpu_;    // CNPUx
    case kCnpd: return &cnpd_;    // CNPDx
    case kCncon: return &cncon_;  // CNCONx
    case kCnen: return &cnen_;    // CNENx
  }
  return nullptr;
}

std::uint32_t PortModel::read(std::uint32_t offset) {
  std::uint32_t base = offset & ~0xFu;
  if (base == kPort) return levels_ & ~ansel_;  // PORTx: analogue pins read 0
  if (base == kCnstat) return 0;                // CNSTATx: change notice not modelled
  if (std::uint32_t* r = reg(base)) return *r;
  diag_.report("port.bad_offset", "%s: read of offset 0x%03X", name_, offset);
  return 0;
}

void PortModel::write(std::uint32_t offset, std::uint32_t value) {
  // For PORT this is the latch, so the SET, CLR and INV aliases of PORT also work on LAT and not
  // on the pin levels.
  std::uint32_t* r = reg(offset & ~0xFu);
  if (!r) {
    diag_.report("port.bad_offset", "%s: write of 0x%08X to offset 0x%03X", name_, value, offset);
    return;
  }
  *r = apply_alias(*r, offset & 0xF, value, present_);
  update();
}

void PortModel::drive(int bit, bool level) {
  if (!has_pin(bit)) {
    diag_.report("port.no_pin", "%s: drive of missing pin %d", name_, bit);
    return;
  }
  // The drive is remembered even while the pin is an output, and takes effect once the pin becomes
  // an input.
  driven_ |= 1u << bit;
  drive_levels_ = level ? drive_levels_ | (1u << bit) : drive_levels_ & ~(1u << bit);
  update();
}

void PortModel::release(int bit) {
  // A missing pin is ignored without a report, and the check also keeps the shift below in range.
  if (!has_pin(bit)) return;
  driven_ &= ~(1u << bit);
  update();
}

void PortModel::add_listener(PinListener* listener, std::uint32_t mask) {
  auto known = std::find_if(listeners_.begin(), listeners_.end(),
                            [listener](const Listener& l) { return l.listener == listener; });
  if (known != listeners_.end()) {
    // Merging the masks keeps one entry per listener, so signing up twice for a pin does not make
    // it hear each change twice.
    known->mask |= mask;
  } else {
    listeners_.push_back(Listener{listener, mask});
  }
  index_listeners();
}

void PortModel::remove_listener(PinListener* listener) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [listener](const Listener& l) { return l.listener == listener; }),
                   listeners_.end());
  index_listeners();
}

// Rebuilds the per-pin lists from listeners_, which keeps the sign-up order within each pin. It
// must run after every change to listeners_.
void PortModel::index_listeners() {
  for (int bit = 0; bit < 32; ++bit) {
    listeners_of_[bit].clear();
    for (const Listener& l : listeners_)
      if ((l.mask >> bit) & 1u) listeners_of_[bit].push_back(l.listener);
  }
}

// Sorts the pins into three separate groups: peripheral, output and undriven. With TRIS = 0, ODC =
// 1 and LAT = 1 a pin counts as undriven, so a pull-up gives 1; with LAT = 0 it is an output at 0.
// CNPD needs no term, because a pulled-down pin and a floating one both read 0.
std::uint32_t PortModel::compute_levels() const {
  std::uint32_t peripheral = pps_ ? pps_->output_pins(port_) : 0;
  std::uint32_t peripheral_levels = pps_ ? pps_->output_idle_levels(port_) : 0;
  // An open-drain output with its latch at 1 lets the pin go.
  std::uint32_t outputs = ~tris_ & ~(odc_ & lat_) & ~peripheral;
  std::uint32_t undriven = ~outputs & ~peripheral;
  std::uint32_t outside = (driven_ & drive_levels_) | (~driven_ & cnpu_);
  std::uint32_t levels = (outputs & lat_) | (peripheral & peripheral_levels) | (undriven & outside);
  // The complements above set bits for pins that do not exist; this removes them.
  return levels & present_;
}

void PortModel::update() {
  std::uint32_t next = compute_levels();
  std::uint32_t changed = next ^ levels_;
  // Stored before the listeners are told, so one that calls drive() in response compares against
  // the new levels and not the old ones.
  levels_ = next;
  if (changed) tell(changed);
}

void PortModel::tell(std::uint32_t changed) {
  // Visits changed pins from the lowest up: levels going from 0x3 to 0x6 give a change of 0x5, so
  // pins 0 and 2.
  for (std::uint32_t rest = changed; rest; rest &= rest - 1) {
    int bit = __builtin_ctz(rest);
    Pin pin{port_, static_cast<std::uint8_t>(bit)};
    // By index: a listener told here may sign listeners up or off.
    const std::vector<PinListener*>& told = listeners_of_[bit];
    // The size is read on each turn because index_listeners() may rebuild this list during a call.
    // The level is also read at each call, so a later listener gets the present one.
    for (size_t i = 0; i < told.size(); ++i) told[i]->pin_changed(pin, level(bit), clock_.now());
  }
}

void PortModel::carry(State& state) {
  state.fields(ansel_, tris_, lat_, odc_, cnpu_, cnpd_, cncon_, cnen_, driven_, drive_levels_, levels_);
}

}  // namespace sim
