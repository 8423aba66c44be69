// basic-run: runs a BASIC program with either interpreter build on the
// simulated board and its virtual clock, and prints exactly what the program
// prints. Exit status: 0 finished, 1 an error in the program (what and where
// goes to standard error), 2 bad usage or an unreadable file, 3 wall-time limit.
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "apps/basic2/console_download.h"
#include "basic/builds.h"
#include "sim/board.h"
#include "tools/basic_run/command_line.h"
#include "tools/basic_run/basic_host.h"

namespace {

using basic_run::usage_error;

constexpr int kExitError = 1;
constexpr std::size_t kMaxProgramBytes = 16u << 20;
constexpr int kExitWallTime = 3;

struct Assignment {
  int var;
  int value;
};

Assignment parse_assignment(const std::string& item) {
  auto bad = [&] { usage_error("--set: '" + item + "' is not VAR=N (VAR one of a..z, N a 32-bit integer)"); };
  if (item.size() < 3 || item[0] < 'a' || item[0] > 'z' || item[1] != '=') bad();
  const char* digits = item.c_str() + 2;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(digits, &end, 10);
  if (errno || *end || end == digits || value < INT32_MIN || value > INT32_MAX) bad();
  return {item[0] - 'a', static_cast<int>(value)};
}

// The whole program text, read to its end; any read error is the user's to
// hear of (a read that fails is no empty program).
std::string read_program(const std::string& file) {
  const bool from_stdin = file == "-";
  const std::string name = from_stdin ? "standard input" : file;
  int fd = from_stdin ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) usage_error(file + ": cannot read it: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) usage_error(name + ": is a directory, not a program file");
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) usage_error(name + ": cannot read it: " + std::strerror(errno));
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kMaxProgramBytes) usage_error(name + ": larger than 16 MB, too large for a program");
  }
  if (!from_stdin) ::close(fd);
  return text;
}

void print_variables(const UbasicBuild& build) {
  for (int v = 0; v < 26; ++v) {
    std::printf("%c=%d%c", 'a' + v, build.get_variable(v), v == 25 ? '\n' : ' ');
  }
}

// The interpreter's own words for an error that stopped the program.
bool report_error(const UbasicBuild& build, const char* text) {
  if (build.error().fault == UbasicFault::kNone) return false;
  char line[256];
  build.error_message(text, line, sizeof line);
  std::fflush(stdout);
  std::fprintf(stderr, "basic-run: %s\n", line);
  return true;
}

void start_watchdog(double seconds) {
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::fflush(stdout);
    std::fprintf(stderr, "basic-run: stopped after %g s of wall time (--max-seconds)\n", seconds);
    _exit(kExitWallTime);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  basic_run::Options options = basic_run::parse_options(argc, argv);
  std::vector<Assignment> assignments;
  for (const auto& item : options.sets) assignments.push_back(parse_assignment(item));
  std::string text = read_program(options.file);
  if (text.find('\0') != std::string::npos) usage_error("the program text contains a NUL byte");

  // The console keeps only the first kCapacity characters of a download:
  // there the program would run cut short.
  if (!options.early && text.size() > static_cast<std::size_t>(console_download::kCapacity))
    std::fprintf(stderr, "basic-run: warning: the program has %zu characters; basic_console keeps the first %d of a download\n",
                 text.size(), console_download::kCapacity);

  const UbasicBuild& build = options.early ? ubasic_build_early : ubasic_build_current;
  sim::Board board;
  basic_host::start_millisecond_tick();
  for (const auto& a : assignments) build.set_variable(a.var, a.value);

  start_watchdog(options.max_seconds);
  basic_host::run_program(build, text.c_str());
  bool failed = report_error(build, text.c_str());
  if (options.vars) print_variables(build);
  std::fflush(stdout);
  return failed ? kExitError : 0;
}
