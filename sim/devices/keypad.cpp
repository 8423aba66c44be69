/*
 * Works out the levels on an eight-pin port from the switches held across it, and plays timed
 * presses into those switches. Changes arrive directly through press() and release(), or through
 * schedule() and change_at(), which keep them sorted in changes_ with one clock event set for the
 * earliest. When that event fires, apply_due() passes the due changes to press() and release() and
 * arms the event for the next. Both routes meet in the counts of holds_, which levels() and held()
 * read.
 */
#include "sim/devices/keypad.h"

#include <algorithm>

#include "sim/engine/state.h"

namespace sim {
namespace {

// Where each key sits: the row pin it joins to its column pin. Row Y0 holds
// 1 2 3, Y1 4 5 6, Y2 7 8 9, Y3 * 0 #; column Y6 holds 1 4 7 *, Y5 2 5 8 0,
// Y4 3 6 9 #.
struct KeyPos {
  std::uint8_t row, column;
};
// Indexed by key code, so the entries must stay in the order of the Key enum.
constexpr std::array<KeyPos, static_cast<int>(Key::kCount)> kMatrix{{
    {3, 5},                  // 0
    {0, 6}, {0, 5}, {0, 4},  // 1 2 3
    {1, 6}, {1, 5}, {1, 4},  // 4 5 6
    {2, 6}, {2, 5}, {2, 4},  // 7 8 9
    {3, 6}, {3, 4},          // * #
}};
constexpr int kShiftPin = 7;   // Y7: the shift button, to ground when held
constexpr int kGround = 8;     // the node the shift button ties Y7 to
constexpr int kShiftSlot = static_cast<int>(Key::kCount);

// Nets of the eight port pins and ground, joined by the held switches.
struct Nets {
  std::array<int, 9> parent{0, 1, 2, 3, 4, 5, 6, 7, 8};
  int root(int n) {
    while (parent[n] != n) n = parent[n] = parent[parent[n]];
    return n;
  }
  void join(int a, int b) { parent[root(a)] = root(b); }
};

}  // namespace

// Keys come out in code order whatever order they were pressed in: shift with 5 and 1 gives
// "shift+1+5", an empty chord "".
std::string chord_name(const KeyChord& chord) {
  static constexpr char kNames[] = "0123456789*#";
  std::string name = chord.shift ? "shift" : "";
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    if (!(chord.keys & key_bit(static_cast<Key>(k)))) continue;
    if (!name.empty()) name += '+';
    name += kNames[k];
  }
  return name;
}

bool key_of_char(char name, Key& key) {
  if (name >= '0' && name <= '9') {
    key = static_cast<Key>(name - '0');
  } else if (name == '*') {
    key = Key::kStar;
  } else if (name == '#') {
    key = Key::kHash;
  } else {
    return false;
  }
  return true;
}

Keypad::Keypad(Clock& clock) : clock_(clock), event_(clock, "keypad", &Keypad::on_due, this) {}

// With 5 held (Y1 to Y5), rows driven and only Y1 low, pins 1 and 5 share a low net and the result
// is 0xDD.
std::uint8_t Keypad::levels(std::uint8_t driven, std::uint8_t drive_levels, std::uint8_t) const {
  Nets nets;
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    if (holds_[k] > 0) nets.join(kMatrix[k].row, kMatrix[k].column);
  }
  if (holds_[kShiftSlot] > 0) nets.join(kShiftPin, kGround);
  // A net is low when ground or a low-driving output is on it; otherwise a
  // high output, a pull-up or nothing at all leaves it high.
  std::array<bool, 9> low{};
  // Marks sit on roots, so all joins must come first: a later one could give a net a new, unmarked
  // root.
  low[nets.root(kGround)] = true;
  for (int pin = 0; pin < 8; ++pin) {
    if (((driven >> pin) & 1) && !((drive_levels >> pin) & 1)) low[nets.root(pin)] = true;
  }
  std::uint8_t result = 0;
  for (int pin = 0; pin < 8; ++pin) {
    if (!low[nets.root(pin)]) result = static_cast<std::uint8_t>(result | (1u << pin));
  }
  return result;
}

void Keypad::press(const KeyChord& chord) {
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    if (chord.keys & (1u << k)) ++holds_[k];
  }
  if (chord.shift) ++holds_[kShiftSlot];
  if (tap_) tap_(chord, true, clock_.now());
}

void Keypad::release(const KeyChord& chord) {
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    // A release with no press left to undo, as after release_all(), stops at zero; a negative
    // count would swallow the next press.
    if ((chord.keys & (1u << k)) && holds_[k] > 0) --holds_[k];
  }
  if (chord.shift && holds_[kShiftSlot] > 0) --holds_[kShiftSlot];
  if (tap_) tap_(chord, false, clock_.now());
}

void Keypad::release_all() { holds_.fill(0); }

KeyChord Keypad::held() const {
  KeyChord chord;
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    if (holds_[k] > 0) chord.keys |= key_bit(static_cast<Key>(k));
  }
  chord.shift = holds_[kShiftSlot] > 0;
  return chord;
}

void Keypad::insert(const Change& change) {
  // upper_bound puts a change after those of equal time, so a press with zero hold still goes down
  // before it goes up.
  auto at = std::upper_bound(changes_.begin(), changes_.end(), change.at,
                             [](Cycles t, const Change& c) { return t < c.at; });
  changes_.insert(at, change);
}

void Keypad::schedule(const KeyPress& p) {
  Cycles start = std::max(p.at, clock_.now() + 1);
  insert(Change{start, p.chord, true});
  // Counted from the adjusted start, so a late request keeps its full hold: at cycle 100, a press
  // for 40 held 10 runs from 101 to 111.
  insert(Change{start + p.hold, p.chord, false});
  arm();
}

void Keypad::change_at(Cycles at, const KeyChord& chord, bool down) {
  insert(Change{std::max(at, clock_.now() + 1), chord, down});
  arm();
}

void Keypad::schedule(const std::vector<KeyPress>& presses) {
  for (const KeyPress& p : presses) schedule(p);
}

void Keypad::on_due(void* self) { static_cast<Keypad*>(self)->apply_due(); }

void Keypad::apply_due() {
  std::size_t done = 0;
  while (done < changes_.size() && changes_[done].at <= clock_.now()) {
    const Change& c = changes_[done++];
    c.down ? press(c.chord) : release(c.chord);
    if (changed_) changed_(c.at, c.chord, c.down);
  }
  changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(done));
  arm();
}

// Needed whenever the front of changes_ may have moved, since the single event stands for the
// earliest change.
void Keypad::arm() {
  if (changes_.empty()) {
    event_.cancel();
  } else {
    event_.schedule_at(changes_.front().at);
  }
}

void Keypad::carry(State& state) { state.fields(holds_, changes_, event_); }

}  // namespace sim
