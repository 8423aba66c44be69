// The chip image under a debugger: binds the GDB server to the emulated CPU.
// It holds the run while the debugger looks (the clock stands still: no
// timer, frame or sample moves), keeps the breakpoints and watchpoints inside
// the emulator (flash is never written), steps a branch and its delay slot as
// one, halts on Ctrl-C, and reports guest faults as signals and the image's
// exit as its status. Without a debugger attached (never attached, detached
// or gone) the run goes on exactly as without one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/debug/gdb_server.h"
#include "sim/debug/history.h"
#include "sim/emulated/emulated_cpu.h"

namespace sim::debug {

class ChipDebugger : public emulated::Supervisor, public m4k::Observer, public Target {
 public:
  // `server` listens already; `next` (may be null) is told of calls, returns
  // and interrupts as well (a profile of the same run).
  ChipDebugger(emulated::EmulatedCpu& cpu, GdbServer& server, m4k::Observer* next);

  // How the run came to the reset vector: the board's first power-on, or a
  // reset in the same process, the debugger's own `monitor reset` (its
  // reply is due) or another (the menu's: a stop there for the debugger).
  enum class Start { kPowerOn, kMonitorReset, kBoardReset };
  // Holds the run at the reset vector until a debugger attaches and lets it
  // go; after a reset, the debugger still attached is told and holds it.
  void wait_for_debugger(int port, Start start = Start::kPowerOn);
  // `monitor reset`: the board at power-on again, where the runner's
  // wait_for_debugger(kMonitorReset) sends the reply; returns only when
  // that could not be done (a message then goes to the debugger).
  void set_reset(std::function<void()> reset) { reset_ = std::move(reset); }
  // `kill`: ends the run (the outputs written) with `status`.
  void set_kill(std::function<void(int status)> kill) { kill_ = std::move(kill); }
  // The run's input log (its board time counted from `origin`), which going
  // back replays; without it the history holds no input.
  void attach_inputs(const runner::InputLog* log, Cycles origin) { history_.attach_inputs(log, origin); }
  // `monitor snapshot FILE`: writes the board as it stands; "" or why not.
  void set_snapshot(std::function<std::string(const std::string& path)> write) { snapshot_ = std::move(write); }
  // The run has ended with `status`: the debugger is told.
  void report_exit(int status) { server_.send_exit(status); }

  // emulated::Supervisor
  m4k::Observer& observer() override { return *this; }
  bool observes() const override {
    return next_ || stepping_ || !breakpoints_.empty() || !watchpoints_.empty();
  }
  Cycles look_at(Cycles now) override;
  bool look(m4k::Stop stop) override;

  // m4k::Observer
  bool breaks_at(std::uint32_t pc) override { return breakpoints_.count(pc) != 0; }
  bool watches(std::uint32_t va, int size, bool write) override;
  void on_call(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_register_jump(std::uint32_t from, std::uint32_t target, Cycles now) override;
  void on_interrupt(int vector, std::uint32_t handler, Cycles now) override;
  void on_exception(std::uint32_t handler, Cycles now) override;
  void on_eret(std::uint32_t resumes_at, Cycles now) override;

  // Target
  std::uint32_t read_register(int n) override;
  void write_register(int n, std::uint32_t value) override;
  bool read_memory(std::uint32_t address, std::uint32_t length, std::string& bytes) override;
  bool write_memory(std::uint32_t address, const std::string& bytes) override;
  bool set_point(int type, std::uint32_t address, std::uint32_t length, bool on) override;
  bool monitor(const std::string& command, std::string& output) override;
  std::string reverse(bool step) override;

 private:
  // Z types 2, 3 and 4.
  enum class Access { kWrite = 2, kRead = 3, kAny = 4 };
  struct Watchpoint {
    Access access;
    std::uint32_t lo, hi;  // physical [lo, hi)
    std::uint32_t set_at;  // the address as the debugger gave it
  };

  void halt(std::string stop_reply);
  // Resumed while in the past: up to the furthest point reached, stopping at
  // a breakpoint or watchpoint on the way (its stop reply), or "" there.
  std::string continue_in_past();
  std::string reverse_step();
  std::string reverse_continue();
  std::string stop_reply_for(m4k::Stop stop) const;
  std::string monitor_time() const;
  std::string monitor_history() const;
  void state_written();
  void let_go();  // no debugger: no breakpoint or watchpoint is left
  void update_watch_range();
  bool read_byte(std::uint32_t address, std::uint8_t& value);
  std::string fault_reply() const;

  emulated::EmulatedCpu& cpu_;
  m4k::Core& core_;
  GdbServer& server_;
  m4k::Observer* next_;
  std::function<void()> reset_;
  std::function<void(int)> kill_;
  std::function<std::string(const std::string&)> snapshot_;
  History history_;
  std::set<std::uint32_t> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::string watch_hit_;  // the stop reply's watch field for the access that stopped the core
  bool stepping_ = false;
  Cycles step_from_ = 0;  // the core's time when the step began
  bool went_back_ = false;  // the last stop was reached going back
  Cycles next_look_ = 0;
};

}  // namespace sim::debug
