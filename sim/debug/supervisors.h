// Several holds on one run of the image (a debugger, the profile, coverage,
// budgets) as the one supervisor the CPU side takes: each is told every
// event of the core, the core stops where any of them asks, and comes back
// at the earliest look any of them wants. A stop is a supervisor's own when
// it is any one's.
#pragma once

#include <algorithm>
#include <vector>

#include "sim/emulated/emulated_cpu.h"

namespace sim::debug {

class Supervisors : public emulated::Supervisor, public m4k::Observer {
 public:
  void add(emulated::Supervisor* supervisor) { all_.push_back(supervisor); }
  void clear() { all_.clear(); }
  bool empty() const { return all_.empty(); }
  // The one to hand the CPU: the only one itself, or this fan-out.
  emulated::Supervisor* single() { return all_.size() == 1 ? all_.front() : all_.empty() ? nullptr : this; }

  // emulated::Supervisor
  m4k::Observer& observer() override { return *this; }
  bool observes() const override {
    return std::any_of(all_.begin(), all_.end(), [](const emulated::Supervisor* s) { return s->observes(); });
  }
  Cycles look_at(Cycles now) override {
    Cycles at = ~Cycles{0};
    for (emulated::Supervisor* s : all_) at = std::min(at, s->look_at(now));
    return at;
  }
  bool look(m4k::Stop stop) override {
    bool own = false;
    for (emulated::Supervisor* s : all_) own = s->look(stop) || own;
    return own;
  }

  // m4k::Observer: told to each that observes.
  void on_call(std::uint32_t from, std::uint32_t target, Cycles now) override {
    each([&](m4k::Observer& o) { o.on_call(from, target, now); });
  }
  void on_register_jump(std::uint32_t from, std::uint32_t target, Cycles now) override {
    each([&](m4k::Observer& o) { o.on_register_jump(from, target, now); });
  }
  void on_interrupt(int vector, std::uint32_t handler, Cycles now) override {
    each([&](m4k::Observer& o) { o.on_interrupt(vector, handler, now); });
  }
  void on_exception(std::uint32_t handler, Cycles now) override {
    each([&](m4k::Observer& o) { o.on_exception(handler, now); });
  }
  void on_eret(std::uint32_t resumes_at, Cycles now) override {
    each([&](m4k::Observer& o) { o.on_eret(resumes_at, now); });
  }
  bool breaks_at(std::uint32_t pc) override {
    bool stop = false;
    each([&](m4k::Observer& o) { stop = o.breaks_at(pc) || stop; });
    return stop;
  }
  bool watches(std::uint32_t va, int size, bool write) override {
    bool stop = false;
    each([&](m4k::Observer& o) { stop = o.watches(va, size, write) || stop; });
    return stop;
  }

 private:
  template <typename F>
  void each(F tell) {
    for (emulated::Supervisor* s : all_)
      if (s->observes()) tell(s->observer());
  }

  std::vector<emulated::Supervisor*> all_;
};

}  // namespace sim::debug
