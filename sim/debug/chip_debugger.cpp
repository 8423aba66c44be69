#include "sim/debug/chip_debugger.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "board/memory_map.h"
#include "board/sfr.h"
#include "sim/engine/time_model.h"

namespace sim::debug {
namespace {

// While running, the debugger's socket is looked at every 5 simulated ms: a
// Ctrl-C halts within that, and the look costs nothing measurable.
constexpr Cycles kLookEvery = 200'000;

// GDB's signal numbers for the stop replies.
// `kill` ends the run as SIGKILL would end the process.
constexpr int kKilledStatus = 128 + 9;
constexpr int kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigFpe = 8, kSigBus = 10, kSigSegv = 11;

int signal_for(m4k::ExcCode code) {
  switch (code) {
    case m4k::ExcCode::kAddressLoad:
    case m4k::ExcCode::kAddressStore: return kSigBus;
    case m4k::ExcCode::kBusFetch:
    case m4k::ExcCode::kBusData: return kSigSegv;
    case m4k::ExcCode::kReserved:
    case m4k::ExcCode::kCopUnusable: return kSigIll;
    case m4k::ExcCode::kOverflow: return kSigFpe;
    default: return kSigTrap;  // break, trap, syscall
  }
}

std::string signal_reply(int signal) {
  char reply[8];
  std::snprintf(reply, sizeof reply, "T%02x", signal);
  return reply;
}

namespace cp0 = m4k::cp0;

bool in_sfr_window(std::uint32_t phys) { return phys - board::map::kSfrPhys < board::map::kSfrSize; }

}  // namespace

ChipDebugger::ChipDebugger(emulated::EmulatedCpu& cpu, GdbServer& server, m4k::Observer* next)
    : cpu_(cpu), core_(cpu.core()), server_(server), next_(next), history_(cpu) {}

void ChipDebugger::wait_for_debugger(int port, Start start) {
  if (start != Start::kPowerOn && server_.attached()) {
    history_.restart();
    if (start == Start::kMonitorReset) {
      server_.send_output("the image starts again from power-on\n");
      server_.send_reply("OK");
      return halt("");
    }
    // The debugger let the run go and waits for it to stop.
    server_.send_output("the board was reset: the image starts again from power-on\n");
    return halt(signal_reply(kSigTrap));
  }
  std::fprintf(stderr, "board: waiting for a debugger on 127.0.0.1:%d\n", port);
  server_.accept_client();
  history_.restart();
  halt("");
}

Cycles ChipDebugger::look_at(Cycles now) {
  if (stepping_) return now + 1;  // one instruction
  if (next_look_ <= now) next_look_ = now + kLookEvery;
  // While a debugger is attached, the history's keyframes are taken at looks.
  if (server_.attached() && !history_.in_past()) return std::min(next_look_, std::max(history_.next_keyframe_at(), now + 1));
  return next_look_;
}

bool ChipDebugger::look(m4k::Stop stop) {
  if (server_.attached()) history_.at_boundary();
  switch (stop) {
    case m4k::Stop::kBreak:
      halt("T05swbreak:;");
      return true;
    case m4k::Stop::kWatch: {
      std::string reply = "T05" + watch_hit_;
      halt(reply);
      return true;
    }
    case m4k::Stop::kException:
      if (server_.attached()) halt(fault_reply());
      return false;
    case m4k::Stop::kLimit:
      break;
    default:
      return false;
  }
  if (stepping_) {
    if (core_.in_delay_slot()) return true;  // a branch and its slot are one step
    if (core_.now() == step_from_) return true;  // a slice that ran nothing (an event due first)
    stepping_ = false;
    halt("T05");
    return true;
  }
  if (core_.now() < next_look_) return false;
  bool was_attached = server_.attached();
  bool interrupted = server_.poll();
  if (was_attached && !server_.attached()) let_go();  // gone without a detach: its points go with it
  if (interrupted) halt(signal_reply(kSigInt));
  else if (!was_attached && server_.attached()) {  // a debugger attached to the running image
    history_.restart();
    halt("");
  }
  return true;
}

std::string ChipDebugger::fault_reply() const {
  return signal_reply(signal_for(core_.last_exception().code));
}

void ChipDebugger::halt(std::string stop_reply) {
  Resume resume = server_.serve(*this, stop_reply);
  // In the past a continue replays up to the furthest point reached and goes
  // on from there, unless a breakpoint or watchpoint on the way stops it.
  while (resume == Resume::kContinue && history_.in_past()) {
    stop_reply = continue_in_past();
    // At the furthest point the scan stopped before its instruction, which is
    // checked live; a hit on the way is a check's stop, passed when resumed.
    went_back_ = stop_reply.empty();
    if (stop_reply.empty()) break;
    resume = server_.serve(*this, stop_reply);
  }
  // Stopped by a check (a breakpoint, a watched access), the instruction
  // there runs without it; gone back to a point, it is checked as any other.
  if (!went_back_ && (resume == Resume::kContinue || resume == Resume::kStep)) core_.pass_checks_once();
  went_back_ = false;
  switch (resume) {
    case Resume::kContinue:
      break;
    case Resume::kStep:
      stepping_ = true;
      step_from_ = core_.now();
      break;
    case Resume::kDetach:
    case Resume::kGone:
      if (history_.in_past()) history_.go_to(history_.frontier());  // the run goes on from where it was
      let_go();
      break;
    case Resume::kKill:
      let_go();
      if (kill_) kill_(kKilledStatus);
      std::exit(kKilledStatus);
  }
}

void ChipDebugger::let_go() {
  for (std::uint32_t pc : breakpoints_) core_.mark_break(pc, false);
  breakpoints_.clear();
  watchpoints_.clear();
  update_watch_range();
  stepping_ = false;
  history_.drop();
}

// ---- Going back ----

std::string ChipDebugger::stop_reply_for(m4k::Stop stop) const {
  return stop == m4k::Stop::kWatch ? "T05" + watch_hit_ : "T05swbreak:;";
}

std::string ChipDebugger::continue_in_past() {
  if (!went_back_) core_.pass_checks_once();  // the instruction it stands at
  std::string reply;
  bool stopped = history_.run_forward(history_.frontier(), *this, [&](m4k::Stop stop) {
    reply = stop_reply_for(stop);
    return true;
  });
  return stopped ? reply : "";
}

std::string ChipDebugger::reverse(bool step) {
  if (!server_.attached()) return "E01";
  went_back_ = true;
  return step ? reverse_step() : reverse_continue();
}

constexpr char kHistoryBegins[] = "T05replaylog:begin;";

// One instruction back; a branch and its delay slot are one step, as forward.
std::string ChipDebugger::reverse_step() {
  Point here = history_.now();
  if (here.instructions == 0 || !history_.go_to({here.instructions - 1, 0, 0})) return kHistoryBegins;
  Point back = history_.now();
  if (core_.in_delay_slot() && back.instructions > 0) history_.go_to({back.instructions - 1, 0, 0});
  return "T05";
}

// Back to the last breakpoint or watchpoint hit before now: each stretch
// between keyframes, the latest first, is run again and its last hit kept.
// A watched access is gone back to just after it, and the debugger steps
// back over it as it steps forward over one, to see the value it changed.
std::string ChipDebugger::reverse_continue() {
  Point here = history_.now(), end = here;
  struct Hit {
    Point at;
    std::string reply;
    bool watch;
  };
  std::optional<Hit> last;
  for (std::size_t k = history_.keyframes(); k-- > 0 && !last;) {
    Point start = history_.keyframe(k);
    if (!(start < end)) continue;
    history_.load_keyframe(k);
    history_.run_forward(end, *this, [&](m4k::Stop stop) {
      last = Hit{history_.now(), stop_reply_for(stop), stop == m4k::Stop::kWatch};
      return false;
    });
    end = start;
  }
  if (!last) {
    history_.go_to(history_.oldest());
    return kHistoryBegins;
  }
  history_.go_to(last->at);
  if (last->watch) history_.go_to({last->at.instructions + 1, 0, 0});
  return last->reply;
}

// A register or memory written by the debugger changes the run from here on.
void ChipDebugger::state_written() {
  if (server_.attached()) history_.restart();
}

// ---- Breakpoints and watchpoints ----

bool ChipDebugger::set_point(int type, std::uint32_t address, std::uint32_t length, bool on) {
  if (type <= 1) {  // software or hardware breakpoint: both kept here
    bool had = breakpoints_.count(address) != 0;
    if (on && !had) breakpoints_.insert(address), core_.mark_break(address, true);
    if (!on && had) breakpoints_.erase(address), core_.mark_break(address, false);
    return true;
  }
  if (length == 0) return false;
  Watchpoint w{static_cast<Access>(type), m4k::physical(address), m4k::physical(address) + length, address};
  auto same = [&](const Watchpoint& o) { return o.access == w.access && o.lo == w.lo && o.hi == w.hi; };
  auto found = std::find_if(watchpoints_.begin(), watchpoints_.end(), same);
  if (on && found == watchpoints_.end()) watchpoints_.push_back(w);
  if (!on && found != watchpoints_.end()) watchpoints_.erase(found);
  update_watch_range();
  return true;
}

void ChipDebugger::update_watch_range() {
  std::uint32_t lo = 0, hi = 0;
  for (const Watchpoint& w : watchpoints_) {
    lo = lo == hi ? w.lo : std::min(lo, w.lo);
    hi = std::max(hi, w.hi);
  }
  core_.watch_range(lo, hi);
}

bool ChipDebugger::watches(std::uint32_t va, int size, bool write) {
  std::uint32_t lo = m4k::physical(va), hi = lo + static_cast<std::uint32_t>(size);
  for (const Watchpoint& w : watchpoints_) {
    if (hi <= w.lo || lo >= w.hi) continue;
    if (w.access == Access::kWrite && !write) continue;
    if (w.access == Access::kRead && write) continue;
    const char* field = w.access == Access::kWrite ? "watch" : w.access == Access::kRead ? "rwatch" : "awatch";
    char text[32];
    // The address GDB set the watchpoint at (whichever segment's view it
    // named), moved by the hit's offset into it: GDB matches the stop to its
    // watchpoint by that address.
    std::uint32_t shown = w.set_at + (std::max(lo, w.lo) - w.lo);
    std::snprintf(text, sizeof text, "%s:%08" PRIx32 ";", field, shown);
    watch_hit_ = text;
    return true;
  }
  return false;
}

// ---- The profile's view, passed on ----

void ChipDebugger::on_call(std::uint32_t from, std::uint32_t target, Cycles now) {
  if (next_) next_->on_call(from, target, now);
}
void ChipDebugger::on_register_jump(std::uint32_t from, std::uint32_t target, Cycles now) {
  if (next_) next_->on_register_jump(from, target, now);
}
void ChipDebugger::on_interrupt(int vector, std::uint32_t handler, Cycles now) {
  if (next_) next_->on_interrupt(vector, handler, now);
}
void ChipDebugger::on_exception(std::uint32_t handler, Cycles now) {
  if (next_) next_->on_exception(handler, now);
}
void ChipDebugger::on_eret(std::uint32_t resumes_at, Cycles now) {
  if (next_) next_->on_eret(resumes_at, now);
}

// ---- Registers and memory ----

std::uint32_t ChipDebugger::read_register(int n) {
  if (n < 32) return core_.gpr(n);
  switch (n) {
    case kSr: return core_.cp0(cp0::kStatus);
    case kLo: return core_.lo();
    case kHi: return core_.hi();
    case kBadVAddr: return core_.cp0(cp0::kBadVAddr);
    case kCause: return core_.cp0(cp0::kCause);
    case kPc: return core_.pc();
  }
  return 0;
}

void ChipDebugger::write_register(int n, std::uint32_t value) {
  if (read_register(n) != value) state_written();
  if (n < 32) return core_.set_gpr(n, value);
  switch (n) {
    case kSr: return core_.set_cp0(cp0::kStatus, 0, value);
    case kLo: return core_.set_hi_lo(core_.hi(), value);
    case kHi: return core_.set_hi_lo(value, core_.lo());
    case kCause: return core_.set_cp0(cp0::kCause, 0, value);
    case kPc:
      // The same PC written back keeps a stop inside a delay slot as it is.
      if (value != core_.pc()) core_.set_pc(value);
      return;
  }
  // BadVAddr is read-only, as for the firmware.
}

bool ChipDebugger::read_byte(std::uint32_t address, std::uint8_t& value) {
  if (core_.peek(address, value)) return true;
  std::uint32_t phys = m4k::physical(address);
  std::uint32_t word = 0;
  if (!in_sfr_window(phys) || !cpu_.peek_sfr(phys & ~3u, word)) return false;
  value = static_cast<std::uint8_t>(word >> (8 * (phys & 3)));
  return true;
}

// As much as can be read from the start; an error when not even the first byte.
bool ChipDebugger::read_memory(std::uint32_t address, std::uint32_t length, std::string& bytes) {
  for (std::uint32_t k = 0; k < length; ++k) {
    std::uint8_t value = 0;
    if (!read_byte(address + k, value)) break;
    bytes += static_cast<char>(value);
  }
  return length == 0 || !bytes.empty();
}

// RAM byte by byte; the register window a word's lanes at a time, as the
// firmware's stores reach it; flash is read-only.
bool ChipDebugger::write_memory(std::uint32_t address, const std::string& bytes) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    std::uint8_t old = 0;
    std::uint32_t at = address + static_cast<std::uint32_t>(k);
    if (in_sfr_window(m4k::physical(at)) || !read_byte(at, old) || old != static_cast<std::uint8_t>(bytes[k])) {
      state_written();
      break;
    }
  }
  for (std::size_t k = 0; k < bytes.size();) {
    std::uint32_t at = address + static_cast<std::uint32_t>(k), phys = m4k::physical(at);
    if (in_sfr_window(phys)) {
      std::uint32_t word = phys & ~3u, value = 0, lanes = 0;
      for (; k < bytes.size() && (m4k::physical(address + static_cast<std::uint32_t>(k)) & ~3u) == word; ++k) {
        std::uint32_t shift = 8 * (m4k::physical(address + static_cast<std::uint32_t>(k)) & 3);
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k])) << shift;
        lanes |= 0xFFu << shift;
      }
      // Lanes the register window takes: a byte, a half-word or the word.
      if (lanes != 0xFFFFFFFFu && lanes != 0xFFFFu && lanes != 0xFFFF0000u && __builtin_popcount(lanes) != 8)
        return false;
      cpu_.poke_sfr(word, value, lanes);
      continue;
    }
    if (phys >= m4k::kRamSize || !core_.poke(at, static_cast<std::uint8_t>(bytes[k]))) return false;
    ++k;
  }
  return true;
}

// ---- Monitor commands ----

std::string ChipDebugger::monitor_time() const {
  Cycles now = cpu_.board().clock.now();
  char text[192];
  int n = std::snprintf(text, sizeof text, "simulated time %.9f s, cycle %" PRIu64 "\n", cycles_to_seconds(now),
                        static_cast<std::uint64_t>(now));
  if (history_.in_past()) {
    const Point& f = history_.frontier();
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "gone back: %" PRIu64 " instructions before the furthest point reached, at %.9f s\n",
                  f.instructions - history_.now().instructions, cycles_to_seconds(f.cycle));
  }
  return text;
}

std::string ChipDebugger::monitor_history() const {
  char text[192];
  std::snprintf(text, sizeof text,
                "history: %zu keyframe%s, %.1f kB, from %.6f s; the furthest point reached is at %.6f s\n",
                history_.keyframes(), history_.keyframes() == 1 ? "" : "s", static_cast<double>(history_.bytes()) / 1e3,
                cycles_to_seconds(history_.oldest().cycle), cycles_to_seconds(history_.frontier().cycle));
  return text;
}

bool ChipDebugger::monitor(const std::string& command, std::string& output) {
  if (command == "time") return output = monitor_time(), true;
  if (command == "history") return output = monitor_history(), true;
  if (command.rfind("snapshot", 0) == 0) {
    std::string path = command.size() > 9 && command[8] == ' ' ? command.substr(9) : "";
    if (path.empty() || !snapshot_) return output = "snapshot FILE: writes the board as it stands to FILE\n", true;
    std::string why = snapshot_(path);
    char at[32];
    std::snprintf(at, sizeof at, "%.9f", cycles_to_seconds(cpu_.board().clock.now()));
    output = why.empty() ? "snapshot at " + std::string(at) + " s written to " + path + "\n" : "snapshot: " + why + "\n";
    return true;
  }
  if (command == "reset") {
    if (!reset_) return output = "reset: not available here\n", true;
    reset_();
    output = "reset: the image could not be started again (see the board's standard error)\n";
    return true;
  }
  if (command == "help" || command.empty()) {
    output =
        "monitor history: what the debugger can go back over\n"
        "monitor reset: the image from power-on (recordings go on)\n"
        "monitor snapshot FILE: the board as it stands, for board --from-snapshot=FILE\n"
        "monitor time: simulated time and cycles of the point reached\n";
    return true;
  }
  return false;
}

}  // namespace sim::debug
