// The image's past, for going back under a debugger: keyframes of the whole
// board (sim/snapshot) taken as the run goes, in a ring bounded in bytes, and
// re-execution from the latest keyframe before a point to that exact point.
// A point is where the core stands between two instructions: how many it has
// run, and its clock (which tells an interrupt entered from one not yet
// taken). The run is deterministic, so running from a keyframe gives the
// same states again; while the board re-runs what it has run before, it is
// marked as replaying (Board::replaying) and what it shows is not shown again.
//
// What comes from outside (console bytes, key changes) is replayed from the
// run's input log (sim/runner/input_log.h): each keyframe holds its position
// there, and a stretch re-run takes the log's inputs at their cycles, the
// live ones (the standard input's stream) held back until the furthest point
// is reached again, where the board is put back exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/emulated/emulated_cpu.h"
#include "sim/runner/input_log.h"

namespace sim::debug {

struct Point {
  std::uint64_t instructions = 0;
  Cycles cycle = 0;
  std::uint32_t pc = 0;
  bool operator==(const Point& o) const { return instructions == o.instructions && cycle == o.cycle; }
  bool operator<(const Point& o) const {
    return instructions < o.instructions || (instructions == o.instructions && cycle < o.cycle);
  }
  bool operator<=(const Point& o) const { return !(o < *this); }
};

class History {
 public:
  // A keyframe every this many cycles (a tenth of a simulated second): going
  // back re-runs at most that much.
  static constexpr Cycles kInterval = seconds_to_cycles(0.1);
  // The ring drops its oldest keyframes beyond this.
  static constexpr std::size_t kByteLimit = std::size_t{256} << 20;

  explicit History(emulated::EmulatedCpu& cpu) : cpu_(cpu), core_(cpu.core()) {}
  // The run's input log, and the board time of the last power-on it counts from.
  void attach_inputs(const runner::InputLog* log, Cycles origin) { log_ = log, origin_ = origin; }

  Point now() const;
  // The furthest point the run has reached: up to there the board replays.
  const Point& frontier() const { return frontier_; }
  bool in_past() const { return now() < frontier_; }
  // The earliest point it can go back to.
  Point oldest() const { return ring_.empty() ? now() : ring_.front().point; }

  // At a whole state (the clock at the core's time), as the run goes: a
  // keyframe when one is due, and the frontier moved on.
  void at_boundary();
  Cycles next_keyframe_at() const { return next_at_; }

  // Back (or forward, within the past) to exactly `target`; false when it is
  // before the oldest keyframe (the core then stands at the oldest point).
  bool go_to(const Point& target);
  // Runs forward from the present up to `limit` (at most), calling `hit` at
  // each stop the observer asks for (the core stands before that
  // instruction); `hit` returns true to stop there. Returns whether it stopped.
  using Hit = std::function<bool(m4k::Stop stop)>;
  bool run_forward(const Point& limit, m4k::Observer& observer, const Hit& hit);

  // The debugger changed the state (a register or memory write): the past
  // no longer leads here, and the history starts again from now.
  void restart();

  std::size_t bytes() const { return bytes_; }
  std::size_t keyframes() const { return ring_.size(); }
  const Point& keyframe(std::size_t k) const { return ring_[k].point; }
  void load_keyframe(std::size_t k) { load(ring_[k]); }
  // No debugger: no history, and the board is live.
  void drop();

 private:
  struct Keyframe {
    Point point;
    std::vector<std::uint8_t> packed;  // the state, zlib-packed
    std::size_t state_size = 0;        // what it unpacks to
    std::size_t inputs = 0;            // the input log's position then
    // The bytes the ring counts: the packed state and its size.
    std::size_t held() const { return packed.size() + sizeof(std::uint64_t); }
  };
  static std::vector<std::uint8_t> state_of(const Keyframe& k);

  Keyframe keyframe_now() const;
  void take_keyframe();
  void load(const Keyframe& k);
  // Leaving the furthest point, it is kept whole; coming back, it is put back.
  void leave_frontier();
  // Runs plainly until exactly `target` instructions have run.
  void run_instructions(std::uint64_t target);
  void reach(const Point& target);
  void set_replaying();

  emulated::EmulatedCpu& cpu_;
  const m4k::Core& core_;
  std::deque<Keyframe> ring_;
  std::size_t bytes_ = 0;
  Cycles next_at_ = 0;
  Point frontier_;
  Keyframe at_frontier_;  // while in the past
  const runner::InputLog* log_ = nullptr;
  Cycles origin_ = 0;
};

}  // namespace sim::debug
