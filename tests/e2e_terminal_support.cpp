// The two runners of e2e_terminal_support.h.
#include "tests/e2e_terminal_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

// Runs a firmware program as a child process and talks to it over a pseudo-terminal, in two
// arrangements. In one the parent creates the terminal and gives the child its slave end as
// standard input and output; in the other the child is started with --pty and names its own
// terminal on standard error, so attach() has to succeed before text can be typed or read.
// Arriving text is only ever appended to the buffers, so a search covers everything read so far.
// Once finish() has reaped the child it sets pid_ to -1, which keeps the destructor from
// signalling a process number that may belong to someone else by then.
extern char** environ;

namespace e2e {

RunnerAtTerminal::RunnerAtTerminal(const std::string& program, std::vector<std::string> args) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  slave_ = ptsname(master_);
  const std::string& slave = slave_;
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added: descriptor 0 must be open on the slave before it
  // is duplicated to 1, and the pipe's write end duplicated to 2 before the original is closed.
  posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, master_);
  args_ = std::move(args);
  // argv holds pointers into program and args_, not copies, and posix_spawn needs the closing null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  err_ = err_pipe[0];
}

RunnerAtTerminal::~RunnerAtTerminal() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (err_ >= 0) close(err_);
}

void RunnerAtTerminal::type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }

bool RunnerAtTerminal::choose(const std::string& choice) {
  // Prompts already received are counted first, so that an old one cannot satisfy the wait: with
  // two in notes_, the choice is typed only after a third.
  int opened = count(notes_, "> ");
  type(std::string(1, kMenuKey));
  if (!wait_for_note("> ", opened + 1)) return false;
  type(choice);
  return true;
}

int RunnerAtTerminal::finish() {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    // WNOHANG gives 0 while the child still runs. Draining between checks paces the loop and keeps
    // the child from blocking on a full terminal or pipe. A child ended by a signal gives -1, as a
    // timeout does.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    drain(100);
  }
  return -1;
}

bool RunnerAtTerminal::line_is_cooked() const {
  // The settings belong to the terminal, not to the child, so they can be read through a fresh
  // descriptor on the slave while master_ is held open.
  int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  bool cooked = fd >= 0 && tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  if (fd >= 0) close(fd);
  return cooked;
}

int RunnerAtTerminal::count(const std::string& text, const std::string& wanted) {
  int n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++n;
  return n;
}

bool RunnerAtTerminal::wait(const std::string& text, const std::string& wanted, int times) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
  while (count(text, wanted) < times && std::chrono::steady_clock::now() < end) drain(100);
  // Counted again after the loop, so text that came with the last drain counts even when the
  // deadline has passed.
  return count(text, wanted) >= times;
}

void RunnerAtTerminal::drain(int timeout_ms) {
  pollfd p[2] = {{master_, POLLIN, 0}, {err_, POLLIN, 0}};
  // Both a timeout and a poll error leave the buffers as they are. Otherwise each ready descriptor
  // is read once, up to 512 bytes, and the rest waits for the next call.
  if (poll(p, 2, timeout_ms) <= 0) return;
  char chunk[512];
  ssize_t n;
  if ((p[0].revents & POLLIN) && (n = read(master_, chunk, sizeof chunk)) > 0) seen_.append(chunk, n);
  if ((p[1].revents & POLLIN) && (n = read(err_, chunk, sizeof chunk)) > 0) notes_.append(chunk, n);
}

RunnerOnPty::RunnerOnPty(const std::string& program, const std::vector<std::string>& options) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[1]);
  std::vector<std::string> args = {program, "--pty"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, attach() sees end of file if the child exits
  // without a note, instead of blocking.
  close(err_pipe[1]);
  err_ = err_pipe[0];
}

RunnerOnPty::~RunnerOnPty() {
  if (line_ >= 0) close(line_);
  if (err_ >= 0) close(err_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int RunnerOnPty::finish(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool RunnerOnPty::attach() {
  std::string note;
  // Reading byte by byte takes nothing beyond the first newline from the pipe. The read blocks
  // with no time limit of its own.
  while (note.find('\n') == std::string::npos) {
    char c;
    if (read(err_, &c, 1) != 1) return false;
    note += c;
  }
  size_t at = note.find("/dev/pts/");
  if (at == std::string::npos) return false;
  // The path ends at a space, a parenthesis or the newline, which the loop above guarantees is
  // there: "/dev/pts/5 (" gives "/dev/pts/5".
  path_ = note.substr(at, note.find_first_of(" (\n", at) - at);
  line_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  return line_ >= 0;
}

void RunnerOnPty::type(const std::string& text) { (void)!write(line_, text.data(), text.size()); }

// Returns everything read from the line so far, whether or not `wanted` came, so the caller has to
// check. If it is already in seen_, nothing more is read.
std::string RunnerOnPty::read_until(const std::string& wanted, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (seen_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{line_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    ssize_t n = read(line_, chunk, sizeof chunk);
    if (n > 0) seen_.append(chunk, static_cast<size_t>(n));
  }
  return seen_;
}

}  // namespace e2e
