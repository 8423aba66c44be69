#include "sim/debug/gdb_server.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim::debug {
namespace {

using rsp::Request;

// GDB's MIPS backend takes no target description without a floating-point
// unit, which the M4K lacks: it is given none, and so uses its own MIPS
// numbering, in which the registers after pc are the FPU's. Those read as
// unavailable.
constexpr char kUnavailable[] = "xxxxxxxx";

constexpr char kError[] = "E01";
// A debugger waits at most this long for the rest of a packet it began.
constexpr int kClientWaitMs = -1;
// A turned-away connection is read (so that closing it does not reset it
// before it has read its reply) for at most this long, without holding the
// run; at most kMaxRefused wait so at once, and a newer one is closed at once.
constexpr auto kRefusedLinger = std::chrono::seconds(1);
constexpr std::size_t kMaxRefused = 8;
// The last word to a debugger that may not read it (the run's exit) waits this long.
constexpr int kLastWordWaitMs = 1000;
// A wait on the debugger is cut into slices this long, each ended by a look
// at the signal hook: a signal that came just before a wait began interrupts
// no system call, and would otherwise be seen only when the debugger stirs.
constexpr int kWaitSliceMs = 100;

}  // namespace

GdbServer::~GdbServer() {
  for (const Refused& r : refused_) close(r.fd);
  if (client_ >= 0) close(client_);
  if (listener_ >= 0) close(listener_);
}

// On failure *error gets the text and listener_ is -1, which the other methods take as having no
// listener, so error must not be null.
bool GdbServer::listen(int port, std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return *error = std::string("cannot open a socket: ") + std::strerror(errno), false;
  int yes = 1;
  // Lets a new run bind the port while connections of the last run still linger in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
    *error = "--gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  return true;
}

// A connection that closes before it sent anything (a port probe, a health
// check) is no debugger: the server listens on.
void GdbServer::accept_client() {
  while (client_ < 0) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) adopt_client(fd);
    else if (errno == EINTR) interrupted();
    else if (errno != ECONNABORTED) return;
    while (client_ >= 0 && frames_.empty() && receive(kClientWaitMs)) {
    }
  }
}

// Resets the protocol state, so that neither half a packet nor the no-ack mode of an earlier
// debugger carries over. It does not close a client already held.
void GdbServer::adopt_client(int fd) {
  client_ = fd;
  int yes = 1;
  // Requests and replies are short and alternate, so letting the kernel hold back small packets
  // would slow every exchange.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  no_ack_ = false;
  framer_ = {};
  frames_.clear();
  last_packet_.clear();
}

void GdbServer::drop_client() {
  if (client_ >= 0) close(client_);
  client_ = -1;
  frames_.clear();
}

// One debugger at a time: any other connection is turned away.
void GdbServer::refuse_waiting_clients() {
  pollfd p{listener_, POLLIN, 0};
  while (listener_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (client_ < 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return adopt_client(fd);
    }
    if (refused_.size() < kMaxRefused) refused_.push_back({fd, std::chrono::steady_clock::now() + kRefusedLinger});
    else close(fd);
  }
}

// The error is the reply to the newcomer's first request, and the connection
// is closed once it has gone or its time is up; never waited for.
void GdbServer::serve_refused() {
  auto now = std::chrono::steady_clock::now();
  for (Refused& r : refused_) {
    char buffer[1024];
    ssize_t n = read(r.fd, buffer, sizeof buffer);
    if (n > 0 && !r.answered) {
      std::string busy = "+" + rsp::frame("E.a debugger is already attached to this board");
      (void)!::send(r.fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      shutdown(r.fd, SHUT_WR);
      r.answered = true;
    }
    bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    if (gone || now >= r.until) close(r.fd), r.fd = -1;
  }
  refused_.erase(std::remove_if(refused_.begin(), refused_.end(), [](const Refused& r) { return r.fd < 0; }),
                 refused_.end());
}

bool GdbServer::receive(int timeout_ms) {
  // Sliced also so that a turned-away connection is closed on time.
  if (timeout_ms < 0 || timeout_ms > kWaitSliceMs) timeout_ms = kWaitSliceMs;
  interrupted();
  pollfd p[2] = {{client_, POLLIN, 0}, {listener_, POLLIN, 0}};
  int ready = ::poll(p, listener_ >= 0 ? 2 : 1, timeout_ms);
  int error = errno;
  serve_refused();
  if (ready < 0 && error == EINTR) interrupted();
  if (ready < 0) return error == EINTR;
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    ssize_t n = read(client_, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      drop_client();
      return false;  // a newcomer waiting meanwhile may take its place
    }
    if (n > 0) framer_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), frames_);
  }
  // Newcomers are turned away only while the client is still there.
  if (listener_ >= 0 && (p[1].revents & POLLIN)) refuse_waiting_clients();
  return true;
}

// A debugger that does not read its replies holds the halted run, but a
// signal still ends it (the hook); `wait_ms` bounds the wait (-1: none), after
// which the debugger is taken to have gone.
void GdbServer::send(const std::string& payload, int wait_ms) {
  last_packet_ = rsp::frame(payload);
  send_bytes(last_packet_, wait_ms);
}

void GdbServer::send_bytes(std::string_view bytes, int wait_ms) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (client_ >= 0 && left > 0) {
    ssize_t n = ::send(client_, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += n, left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return drop_client();
    interrupted();
    pollfd p{client_, POLLOUT, 0};
    int slice = wait_ms < 0 || wait_ms > kWaitSliceMs ? kWaitSliceMs : wait_ms;
    int ready = ::poll(&p, 1, slice);
    if (ready < 0 && errno == EINTR) interrupted();
    if (ready == 0 && wait_ms >= 0 && (wait_ms -= slice) <= 0) return drop_client();
  }
}

void GdbServer::send_output(const std::string& text) { send("O" + rsp::hex_bytes(text)); }

void GdbServer::send_exit(int status) {
  char reply[8];
  std::snprintf(reply, sizeof reply, "W%02x", status & 0xFF);
  send(reply, kLastWordWaitMs);
}

bool GdbServer::poll() {
  serve_refused();
  if (client_ < 0) {
    // A debugger that attaches now: its requests are for the halt it gets.
    refuse_waiting_clients();
    return false;
  }
  // The client first: one that has gone leaves its place to a newcomer.
  if (!receive(0)) return false;
  bool halt = false;
  for (const rsp::Frame& f : frames_) {
    if (f.kind == rsp::Frame::Kind::kInterrupt) halt = true;
  }
  frames_.clear();  // nothing else is asked of a running target
  return halt;
}

Resume GdbServer::serve(Target& target, const std::string& stop_reply) {
  if (!stop_reply.empty()) send(stop_reply);
  for (;;) {
    if (client_ < 0) return Resume::kGone;
    if (frames_.empty() && !receive(kClientWaitMs)) return Resume::kGone;
    std::vector<rsp::Frame> frames;
    frames.swap(frames_);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const rsp::Frame& f = frames[i];
      switch (f.kind) {
        case rsp::Frame::Kind::kAck:
        case rsp::Frame::Kind::kInterrupt:  // already halted
          continue;
        case rsp::Frame::Kind::kNack:
          send_bytes(last_packet_);
          continue;
        case rsp::Frame::Kind::kBadChecksum:
          if (!no_ack_) send_bytes("-");
          continue;
        case rsp::Frame::Kind::kOversized:
          if (!no_ack_) send_bytes("+");
          send(kError);
          continue;
        case rsp::Frame::Kind::kPacket:
          break;
      }
      if (!no_ack_) send_bytes("+");
      Request request = rsp::parse_request(f.payload);
      Resume resume = Resume::kGone;
      std::string reply = answer(target, request, resume);
      if (resume != Resume::kGone) {
        // What came after the resume waits for the next halt.
        frames_.insert(frames_.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i) + 1, frames.end());
        if (resume == Resume::kDetach) {
          send("OK");
          drop_client();
        }
        if (resume == Resume::kKill) {
          if (request.kind == Request::Kind::kKill && f.payload != "k") send("OK");  // vKill has a reply
          drop_client();
        }
        return resume;
      }
      send(reply);
      if (request.kind == Request::Kind::kStartNoAck) no_ack_ = true;
    }
  }
}

// The reply to one request; `resume` is set for the requests that end the halt.
std::string GdbServer::answer(Target& target, const Request& r, Resume& resume) {
  switch (r.kind) {
    case Request::Kind::kUnknown: return "";
    case Request::Kind::kMalformed: return kError;
    case Request::Kind::kSupported:
      return "PacketSize=" + std::to_string(rsp::kMaxPayload) +
             ";swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+;ReverseStep+;ReverseContinue+";
    case Request::Kind::kStartNoAck: return "OK";
    case Request::Kind::kHaltReason: return "S05";
    case Request::Kind::kReadRegisters: {
      std::string all;
      for (int n = 0; n < Target::kRegisters; ++n) all += rsp::hex_le32(target.read_register(n));
      return all;
    }
    case Request::Kind::kWriteRegisters: return write_registers(target, r.data);
    case Request::Kind::kReadRegister:
      if (r.number >= Target::kRegisters) return kUnavailable;
      return rsp::hex_le32(target.read_register(static_cast<int>(r.number)));
    case Request::Kind::kWriteRegister:
      if (r.number >= Target::kRegisters) return kError;
      target.write_register(static_cast<int>(r.number), r.value);
      return "OK";
    case Request::Kind::kReadMemory: return read_memory(target, r);
    case Request::Kind::kWriteMemory: return target.write_memory(r.address, r.data) ? "OK" : kError;
    case Request::Kind::kContinue:
    case Request::Kind::kStep:
      if (r.has_address) target.write_register(Target::kPc, r.address);
      resume = r.kind == Request::Kind::kStep ? Resume::kStep : Resume::kContinue;
      return "";
    case Request::Kind::kReverseStep: return target.reverse(true);
    case Request::Kind::kReverseContinue: return target.reverse(false);
    case Request::Kind::kVContQuery: return "vCont;c;C;s;S";
    case Request::Kind::kInsertPoint:
    case Request::Kind::kRemovePoint:
      return target.set_point(static_cast<int>(r.number), r.address, r.length,
                              r.kind == Request::Kind::kInsertPoint)
                 ? "OK"
                 : "";
    case Request::Kind::kMonitor: {
      std::string output;
      bool known = target.monitor(r.data, output);
      if (!known) output = "unknown monitor command '" + r.data + "' (history, reset, snapshot FILE, time)\n";
      if (!output.empty()) send_output(output);
      return "OK";
    }
    case Request::Kind::kDetach: resume = Resume::kDetach; return "";
    case Request::Kind::kKill: resume = Resume::kKill; return "";
    case Request::Kind::kSetThread: return "OK";
    case Request::Kind::kCurrentThread: return "QC1";
    case Request::Kind::kThreadInfoFirst: return "m1";
    case Request::Kind::kThreadInfoNext: return "l";
    case Request::Kind::kAttached: return "1";
    case Request::Kind::kThreadAlive: return "OK";
  }
  return "";
}

std::string GdbServer::read_memory(Target& target, const Request& r) {
  std::string bytes;
  if (!target.read_memory(r.address, r.length, bytes)) return kError;
  return rsp::hex_bytes(bytes);
}

std::string GdbServer::write_registers(Target& target, const std::string& bytes) {
  // Rounds down, so an incomplete last word is ignored, as are registers beyond the target's own.
  std::size_t count = bytes.size() / 4;
  if (count > static_cast<std::size_t>(Target::kRegisters)) count = Target::kRegisters;
  for (std::size_t n = 0; n < count; ++n) {
    std::uint32_t value = 0;
    // Registers arrive least significant byte first: 78 56 34 12 is read from its last byte back
    // and gives 0x12345678.
    for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<std::uint8_t>(bytes[4 * n + static_cast<std::size_t>(k)]);
    target.write_register(static_cast<int>(n), value);
  }
  return "OK";
}

}  // namespace sim::debug
