#include "sim/runner/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "sim/runner/restart.h"

namespace sim::runner {
namespace {

constexpr const char* kRestartVariable = "BOARD_RUNNER_PTY_FD";
constexpr size_t kChunk = 4096;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyLine::~PtyLine() {
  if (far_end_ >= 0) ::close(far_end_);
  if (master_ >= 0) ::close(master_);
}

bool PtyLine::open(std::string* error) {
  if (!take_over_from_reset() && !make_new(error)) return false;
  if (!hold_far_end(error)) return false;
  keep_across_restart(kRestartVariable, master_);
  return true;
}

bool PtyLine::take_over_from_reset() {
  int fd = take_from_restart(kRestartVariable);
  if (fd < 0) return false;
  const char* name = ptsname(fd);
  if (name == nullptr) {
    ::close(fd);
    return false;
  }
  master_ = fd;
  path_ = name;
  return true;
}

bool PtyLine::make_new(std::string* error) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return *error = system_error("--pty: cannot open a pseudo-terminal"), false;
  const char* name = grantpt(fd) == 0 && unlockpt(fd) == 0 ? ptsname(fd) : nullptr;
  if (name == nullptr) {
    *error = system_error("--pty: cannot unlock the pseudo-terminal");
    ::close(fd);
    return false;
  }
  master_ = fd;
  path_ = name;
  return true;
}

// The runner's own descriptor of the terminal side keeps the pty alive while
// no terminal program has it open; raw mode there passes every byte unchanged
// until the terminal program sets the line up its own way.
bool PtyLine::hold_far_end(std::string* error) {
  far_end_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (far_end_ < 0) return *error = system_error(("--pty: cannot open " + path_).c_str()), false;
  termios t{};
  if (tcgetattr(far_end_, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(far_end_, TCSANOW, &t);
  }
  int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
    return *error = system_error("--pty: cannot make the pseudo-terminal non-blocking"), false;
  return true;
}

void PtyLine::write_output(char byte) {
  if (master_ < 0) return;
  for (;;) {
    ssize_t n = ::write(master_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return;  // written, or the pty's buffer is full with nobody reading: dropped
  }
}

bool attach_pty(PtyLine& pty, const HostConsole& console, std::string* error) {
  if (!pty.open(error)) return false;
  std::string menu = console.is_terminal() ? "; Ctrl-] here opens the menu" : "";
  console.note("UART2 is on " + pty.path() + " (38400 8N1), e.g. picocom -b 38400 " + pty.path() + menu + "\n");
  return true;
}

std::string PtyLine::read_available() {
  std::string got;
  if (master_ < 0) return got;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) got.assign(chunk, static_cast<size_t>(n));
    return got;  // a chunk, nothing waiting (EAGAIN), or no terminal side at the moment (EIO)
  }
}

}  // namespace sim::runner
