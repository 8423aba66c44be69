#include "sim/runner/host_console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim::runner {

namespace {

// Kept at file scope so that restore() works from a signal handler or an
// on_exit handler whatever the state of the objects around it.
termios g_saved{};
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_title_shown = 0;

constexpr int kStdin = 0, kStdout = 1, kStderr = 2;
constexpr size_t kChunk = 4096;

int g_output_errno = 0;  // the first failure of a write to standard output

// False when the bytes could not all be written; errno says why.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Raw input, raw output: every byte passes unchanged both ways; Ctrl-C and
// Ctrl-Z reach the firmware as bytes (the escape menu quits).
void make_raw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

void HostConsole::open() {
  terminal_ = isatty(kStdin) == 1;
  if (!terminal_ || tcgetattr(kStdin, &g_saved) != 0) return;
  termios raw = g_saved;
  make_raw(raw);
  if (tcsetattr(kStdin, TCSAFLUSH, &raw) == 0) g_raw = 1;
}

void HostConsole::restore() {
  if (g_raw) {
    tcsetattr(kStdin, TCSAFLUSH, &g_saved);
    g_raw = 0;
  }
  if (g_title_shown) {
    constexpr char kPopTitle[] = "\x1b[23;0t";  // xterm's window manipulation: the saved title back
    write_all(kStderr, kPopTitle, sizeof kPopTitle - 1);
    g_title_shown = 0;
  }
}

// The title goes where the person reads the notes, when that is a terminal:
// standard output carries only the UART's bytes.
void HostConsole::show_title(const std::string& title) {
  if (!terminal_ || isatty(kStderr) != 1) return;
  std::string codes = "\x1b[22;0t\x1b]0;" + title + "\x07";  // save the title, then set it (xterm, VTE, and most others)
  if (write_all(kStderr, codes.data(), codes.size())) g_title_shown = 1;
}

// A signal that comes at any moment, even just before the wait, ends it: the
// ending signals are blocked from the handler's check until ppoll, which
// unblocks them for the wait itself.
void HostConsole::wait_readable() const {
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, &old);
  for (;;) {
    interrupted();
    pollfd p{kStdin, POLLIN, 0};
    int ready = ::ppoll(&p, 1, nullptr, &old);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string HostConsole::read_chunk() {
  char chunk[kChunk];
  while (!eof_) {
    wait_readable();
    ssize_t n = ::read(kStdin, chunk, sizeof chunk);
    if (n > 0) return std::string(chunk, static_cast<size_t>(n));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    eof_ = true;  // end of file, or no stdin at all
  }
  return {};
}

std::string HostConsole::read_available() {
  char chunk[kChunk];
  while (!eof_) {
    pollfd p{kStdin, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (p.revents & POLLNVAL) {
      eof_ = true;
      break;
    }
    ssize_t n = ::read(kStdin, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) eof_ = true;
    else return std::string(chunk, static_cast<size_t>(n));
  }
  return {};
}

int HostConsole::read_byte_blocking() {
  if (!unread_.empty()) {
    auto byte = static_cast<unsigned char>(unread_.front());
    unread_.erase(0, 1);
    return byte;
  }
  unsigned char byte;
  for (;;) {
    wait_readable();
    ssize_t n = ::read(kStdin, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    eof_ = true;
    return -1;
  }
}

void HostConsole::write_output(char byte) {
  if (g_output_errno != 0 || write_all(kStdout, &byte, 1)) return;
  if (errno != EPIPE) g_output_errno = errno != 0 ? errno : EIO;
}

const char* HostConsole::output_error() { return g_output_errno != 0 ? std::strerror(g_output_errno) : ""; }

void HostConsole::note(const std::string& text) const {
  std::string out;
  for (char c : text) {
    if (c == '\n' && g_raw) out += '\r';
    out += c;
  }
  write_all(kStderr, out.data(), out.size());
}

}  // namespace sim::runner
