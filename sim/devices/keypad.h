// The 12-key telephone keypad and the shift button on the expander's port A.
// Rows Y0..Y3 are driven by the expander; columns Y4..Y6 and the shift button
// Y7 are its inputs with pull-ups. A held key joins its row to its column; the
// shift button ties Y7 to ground. Several keys held at once join their pins
// into larger nets, as the wiring would.
//
// Deliberate inaccuracy: a net that one expander output drives low and another
// drives high (two keys of one column in different rows) reads low, as if the
// low driver won; on the board the level would be undefined. An input with no
// pull-up and nothing driving it reads high.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/clock.h"
#include "sim/devices/expander.h"

namespace sim {

class State;

// Keys by their code 0..11: the digits, then * and #.
enum class Key : std::uint8_t { k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, kStar, kHash, kCount };

// Keys held together, and whether shift is held with them.
struct KeyChord {
  std::uint16_t keys = 0;  // bit k = Key k
  bool shift = false;
  bool operator==(const KeyChord& o) const { return keys == o.keys && shift == o.shift; }
};
constexpr std::uint16_t key_bit(Key k) { return static_cast<std::uint16_t>(1u << static_cast<int>(k)); }

// One timed press: the chord goes down at `at` and up `hold` later.
struct KeyPress {
  Cycles at = 0;
  KeyChord chord;
  Cycles hold = 0;
};

// '0'..'9', '*' and '#' as keys; false for anything else.
bool key_of_char(char name, Key& key);
// The chord as --keys names it: "7", "shift+5", "1+2" ("shift" for the shift
// button alone).
std::string chord_name(const KeyChord& chord);

class Keypad : public PortWiring {
 public:
  explicit Keypad(Clock& clock);

  std::uint8_t levels(std::uint8_t driven, std::uint8_t drive_levels, std::uint8_t pullups) const override;

  // Immediate changes, for tests.
  void press(const KeyChord& chord);
  void release(const KeyChord& chord);
  void release_all();
  KeyChord held() const;

  // Presses the chord at `at` and releases it `hold` later; presses may overlap.
  // A change asked for the present cycle (or a past one) takes effect at the
  // next cycle: it then comes after every event of this cycle, whichever event
  // asked for it, so a replay that arms it ahead sees the same order.
  void schedule(const KeyPress& press);
  void schedule(const std::vector<KeyPress>& presses);
  // One edge, as schedule() times it: the chord goes down or up.
  void change_at(Cycles at, const KeyChord& chord, bool down);
  std::size_t pending() const { return changes_.size(); }
  // The changes not yet taken effect are dropped: a replay makes them again
  // from the input log, which has each where it took effect.
  void drop_pending_changes() {
    changes_.clear();
    event_.cancel();
  }
  void carry(State& state);  // its state, for a snapshot (sim/engine/state.h)

  // Told of every scheduled change as it takes effect: the keypad input of a
  // run as the board took it.
  using ChangeListener = std::function<void(Cycles at, const KeyChord& chord, bool down)>;
  void set_change_listener(ChangeListener listener) { changed_ = std::move(listener); }
  // Told of every press and release, whoever made it (a timeline).
  using ChangeTap = std::function<void(const KeyChord& chord, bool down, Cycles at)>;
  void set_change_tap(ChangeTap tap) { tap_ = std::move(tap); }

 private:
  struct Change {
    Cycles at;
    KeyChord chord;
    bool down;
  };
  void insert(const Change& change);
  static void on_due(void* self);
  void apply_due();
  void arm();

  Clock& clock_;
  Event event_;
  // Per key (and shift, last) how many presses hold it, so overlapping presses
  // release cleanly.
  std::array<int, static_cast<int>(Key::kCount) + 1> holds_{};
  std::vector<Change> changes_;  // sorted by time, then by order of scheduling
  ChangeListener changed_;
  ChangeTap tap_;
};

}  // namespace sim
