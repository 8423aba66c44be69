/*
 * Replaces the running process with a fresh start of its own program, keeping chosen descriptors
 * open. keep_across_restart notes a descriptor under a variable's name; restart_from_power_on
 * makes the noted ones inheritable, puts their numbers into the environment and calls execv. The
 * new process collects each with take_from_restart. If execv fails, the old run goes on.
 */
#include "sim/runner/restart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "sim/runner/host_console.h"

namespace sim::runner {
namespace {

struct KeptFd {
  std::string name;
  int fd;
};

std::vector<KeptFd>& kept() {
  static std::vector<KeptFd> fds;
  return fds;
}

// The process's own arguments, NUL-separated as the kernel keeps them.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // An empty argument is kept: "a\0\0b\0" gives "a", "" and "b".
  for (size_t from = 0; from < all.size();) {
    size_t end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  return args;
}

bool hand_over_kept_fds() {
  for (const KeptFd& k : kept()) {
    int flags = fcntl(k.fd, F_GETFD);
    // execv closes descriptors marked FD_CLOEXEC, so the mark is cleared here; take_from_restart
    // sets it again.
    if (flags < 0 || fcntl(k.fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return false;
    if (setenv(k.name.c_str(), std::to_string(k.fd).c_str(), 1) != 0) return false;
  }
  return true;
}

}  // namespace

void keep_across_restart(const char* name, int fd) { kept().push_back({name, fd}); }

int take_from_restart(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return -1;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  // Accepts only a whole decimal number below 1024 that names an open descriptor, which F_GETFD
  // tells.
  bool valid = end != value && *end == '\0' && fd >= 0 && fd < 1024 && fcntl(static_cast<int>(fd), F_GETFD) >= 0;
  unsetenv(name);
  if (!valid) return -1;
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

bool restart_from_power_on(std::string* error) {
  std::vector<std::string> args = own_command_line();
  if (args.empty()) return *error = "reset: cannot read the runner's command line", false;
  if (!hand_over_kept_fds()) return *error = std::string("reset: ") + std::strerror(errno), false;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  HostConsole().restore();
  // execv does not flush stdio buffers, so text still in them would be lost.
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
  *error = std::string("reset: cannot start the runner again: ") + std::strerror(errno);
  HostConsole().open();  // back to raw mode for the run that goes on
  return false;
}

std::function<void()> power_on_reset_hook() {
  return [] {
    std::string error;
    if (!restart_from_power_on(&error)) HostConsole().note(error + "\n");
  };
}

}  // namespace sim::runner
