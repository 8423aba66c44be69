// A GDB remote-protocol server on a loopback TCP port, for one debugger at a
// time: the socket, the acknowledgements, and the requests answered from a
// Target. It knows nothing of the core; the chip debugger (chip_debugger.h)
// decides when the run halts and what a resume does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/debug/rsp.h"

namespace sim::debug {

// What the server inspects while the run is halted.
class Target {
 public:
  virtual ~Target() = default;
  // GDB's MIPS numbering: r0..r31, then these; kRegisters counts them all.
  enum Register : int { kSr = 32, kLo, kHi, kBadVAddr, kCause, kPc, kRegisters };
  virtual std::uint32_t read_register(int n) = 0;
  virtual void write_register(int n, std::uint32_t value) = 0;
  // False where the memory cannot be read or written (an error reply).
  virtual bool read_memory(std::uint32_t address, std::uint32_t length, std::string& bytes) = 0;
  virtual bool write_memory(std::uint32_t address, const std::string& bytes) = 0;
  // Z/z type 0..4 at `address` for `length` bytes; false when not supported.
  virtual bool set_point(int type, std::uint32_t address, std::uint32_t length, bool on) = 0;
  // Backward one step or to the last stop before now (bs, bc), while halted:
  // the stop reply of the point reached.
  virtual std::string reverse(bool step) = 0;
  // `monitor COMMAND`: the text to show; false for a command it does not know.
  virtual bool monitor(const std::string& command, std::string& output) = 0;
};

// How the debugger let the halted run go on.
enum class Resume { kContinue, kStep, kDetach, kKill, kGone };

class GdbServer {
 public:
  GdbServer() = default;
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on 127.0.0.1:port; false with a one-line reason.
  bool listen(int port, std::string* error);
  // Called whenever a blocking wait for the debugger is cut short by a
  // signal, so that the process can end as it would without the debugger.
  void set_signal_hook(std::function<void()> hook) { signal_hook_ = std::move(hook); }
  // Blocks until a debugger connects and sends its first bytes.
  void accept_client();
  bool attached() const { return client_ >= 0; }

  // Halted: sends `stop_reply` (unless empty) and answers requests until the
  // debugger resumes, detaches, kills or goes away.
  Resume serve(Target& target, const std::string& stop_reply);
  // While running: takes in what the debugger sent; true when it asked for a
  // halt (Ctrl-C). Refuses a second client; a client that went away is
  // dropped. When none is attached, a new one may attach: `attached()` then
  // says so and the run should halt for it.
  bool poll();
  // The run has ended: "W status" to the debugger, if one is attached.
  void send_exit(int status);
  // Text for the debugger's console (an 'O' packet).
  void send_output(const std::string& text);
  // Sends a reply as is (to a monitor command that reset the board, once it
  // is at power-on again).
  void send_reply(const std::string& payload) { send(payload); }

 private:
  std::string answer(Target& target, const rsp::Request& request, Resume& resume);
  std::string read_memory(Target& target, const rsp::Request& request);
  std::string write_registers(Target& target, const std::string& bytes);
  // Reads what is there (waiting up to `timeout_ms`, -1 for ever) into the
  // frame list; false when the client has gone.
  bool receive(int timeout_ms);
  void send(const std::string& payload, int wait_ms = -1);
  void send_bytes(std::string_view bytes, int wait_ms = -1);
  void adopt_client(int fd);
  void drop_client();
  void refuse_waiting_clients();
  void serve_refused();

  void interrupted() {
    if (signal_hook_) signal_hook_();
  }

  // Connections turned away, read until they go or their time is up.
  struct Refused {
    int fd;
    std::chrono::steady_clock::time_point until;
    bool answered = false;
  };
  std::vector<Refused> refused_;
  std::function<void()> signal_hook_;
  int listener_ = -1, client_ = -1;
  bool no_ack_ = false;
  rsp::Framer framer_;
  std::vector<rsp::Frame> frames_;
  std::string last_packet_;
};

}  // namespace sim::debug
