#include "sim/debug/history.h"

#include "sim/snapshot/snapshot.h"

namespace sim::debug {
namespace {

// The history's own hold on the run while it re-runs: only the stops asked
// for (breakpoints and watchpoints, or the one instruction a point is
// reached at), nothing told to the profile or coverage, which saw that
// stretch the first time.
class Rerun : public emulated::Supervisor, public m4k::Observer {
 public:
  Rerun(emulated::EmulatedCpu& cpu, m4k::Observer* asked, std::function<bool(m4k::Stop)> stop)
      : cpu_(cpu), asked_(asked), stop_(std::move(stop)) {}

  m4k::Observer& observer() override { return *this; }
  bool observes() const override { return true; }
  Cycles look_at(Cycles) override { return Clock::kNever; }
  bool look(m4k::Stop stop) override {
    if (stop != m4k::Stop::kBreak && stop != m4k::Stop::kWatch) return false;
    if (stop_(stop)) cpu_.end_slice();
    else cpu_.core().pass_checks_once();
    return true;
  }
  bool breaks_at(std::uint32_t pc) override { return asked_->breaks_at(pc); }
  bool watches(std::uint32_t va, int size, bool write) override { return asked_->watches(va, size, write); }

 private:
  emulated::EmulatedCpu& cpu_;
  m4k::Observer* asked_;
  std::function<bool(m4k::Stop)> stop_;
};

// Puts the run's supervisor and the core's counting back however a re-run ends.
class Aside {
 public:
  explicit Aside(emulated::EmulatedCpu& cpu)
      : cpu_(cpu), supervisor_(cpu.supervisor()), counts_(cpu.core().instruction_counts()) {
    cpu.core().count_instructions(nullptr);
  }
  ~Aside() {
    cpu_.supervise(supervisor_);
    cpu_.core().count_instructions(counts_);
  }

 private:
  emulated::EmulatedCpu& cpu_;
  emulated::Supervisor* supervisor_;
  m4k::InstructionCounts* counts_;
};

}  // namespace

Point History::now() const { return {core_.instructions(), core_.now(), core_.pc()}; }

void History::at_boundary() {
  Point here = now();
  set_replaying();  // against the furthest point so far
  if (frontier_ < here) frontier_ = here;
  if (here == frontier_ && here.cycle >= next_at_) take_keyframe();
}

// Back at the furthest point from the past, the board is put back as it was
// there, with what was typed and not yet taken, and the stream read again.
void History::set_replaying() {
  Board& board = cpu_.board();
  Point here = now();
  bool past = here < frontier_;
  if (!past && board.replaying()) {
    if (here == frontier_ && !at_frontier_.packed.empty()) snapshot::restore(cpu_, state_of(at_frontier_));
    at_frontier_ = {};
  }
  board.set_replaying(past);
  board.terminal.pause_stream(past);
}

History::Keyframe History::keyframe_now() const {
  std::vector<std::uint8_t> state = snapshot::take(cpu_);
  return {now(), snapshot::pack(state), state.size(), log_ ? log_->size() : 0};
}

std::vector<std::uint8_t> History::state_of(const Keyframe& k) {
  std::vector<std::uint8_t> state;
  snapshot::unpack(k.packed.data(), k.packed.size(), k.state_size, &state);
  return state;
}

void History::leave_frontier() {
  if (!cpu_.board().replaying() && now() == frontier_) at_frontier_ = keyframe_now();
}

void History::take_keyframe() {
  Keyframe k = keyframe_now();
  bytes_ += k.held();
  ring_.push_back(std::move(k));
  while (bytes_ > kByteLimit && ring_.size() > 1) {
    bytes_ -= ring_.front().held();
    ring_.pop_front();
  }
  next_at_ = ring_.back().point.cycle + kInterval;
}

void History::restart() {
  ring_.clear();
  bytes_ = 0;
  at_frontier_ = {};
  cpu_.board().set_replaying(false);
  frontier_ = now();
  set_replaying();
  take_keyframe();
}

void History::drop() {
  ring_.clear();
  bytes_ = 0;
  next_at_ = 0;
  at_frontier_ = {};
  cpu_.board().set_replaying(false);
  frontier_ = now();
  set_replaying();
}

void History::load(const Keyframe& k) {
  leave_frontier();
  snapshot::restore(cpu_, state_of(k));
  if (log_) runner::feed_board_from(cpu_.board(), *log_, origin_, k.inputs);
  set_replaying();
}

bool History::go_to(const Point& target) {
  const Keyframe* from = nullptr;
  for (const Keyframe& k : ring_) {
    if (!(k.point <= target)) break;
    from = &k;
  }
  if (!from) {
    if (!ring_.empty()) load(ring_.front());
    return false;
  }
  // From the present when it is nearer than the keyframe.
  Point here = now();
  if (!(here <= target && from->point < here)) load(*from);
  reach(target);
  return true;
}

// Each round runs at most the instructions left (every instruction takes a
// cycle at least), so the count is never passed.
void History::run_instructions(std::uint64_t target) {
  Aside aside(cpu_);
  cpu_.supervise(nullptr);
  m4k::Core& core = cpu_.core();
  while (core.instructions() < target) {
    Cycles left = target - core.instructions();
    if (cpu_.run_until(cpu_.board().clock.now() + left)) break;  // the run ended: nowhere further
  }
}

// The count first; then the rest of the point's time: the wait it stood in,
// or the interrupt it had entered before the instruction at its PC.
void History::reach(const Point& target) {
  run_instructions(target.instructions);
  m4k::Core& core = cpu_.core();
  if (core.now() < target.cycle && core.waiting()) {
    Aside aside(cpu_);
    cpu_.supervise(nullptr);
    cpu_.run_until(target.cycle);
  } else if (core.now() < target.cycle) {
    struct AtPoint : m4k::Observer {
      const m4k::Core* core;
      Point point;
      bool breaks_at(std::uint32_t pc) override { return pc == point.pc && core->instructions() == point.instructions; }
    } at_point;
    at_point.core = &core;
    at_point.point = target;
    Aside aside(cpu_);
    Rerun rerun(cpu_, &at_point, [](m4k::Stop) { return true; });
    cpu_.supervise(&rerun);
    core.mark_break(target.pc, true);
    cpu_.run_until(Clock::kNever);
    core.mark_break(target.pc, false);
  }
  set_replaying();
}

bool History::run_forward(const Point& limit, m4k::Observer& observer, const Hit& hit) {
  m4k::Core& core = cpu_.core();
  bool stopped = false;
  {
    Aside aside(cpu_);
    Rerun rerun(cpu_, &observer, [&](m4k::Stop stop) {
      if (!(now() < limit)) return true;
      return stopped = hit(stop);
    });
    cpu_.supervise(&rerun);
    while (!stopped && core.instructions() < limit.instructions) {
      Cycles left = limit.instructions - core.instructions();
      if (cpu_.run_until(cpu_.board().clock.now() + left)) break;
    }
  }
  if (!stopped) reach(limit);
  set_replaying();
  return stopped;
}

}  // namespace sim::debug
