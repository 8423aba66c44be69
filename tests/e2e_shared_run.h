// One run of a program shared by the test processes that check it. ctest
// starts every test in a process of its own, so a long run that several tests
// look at would otherwise be made once per test. The first process to ask
// makes it, in a directory of its own under the test executable's, and the
// others wait on the directory's lock and then read what it left there.
//
// A run is known by its command line, the size, time and inode of the files
// it runs and of the test executable (a rebuild makes a new run), and the
// process that started the tests (every ctest run makes its own runs, once
// for all its --repeat rounds; those of a starter that has ended are
// removed). A maker that dies before it has finished leaves no run: the next
// process to ask makes it again.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"

namespace e2e {

namespace shared_detail {

// FNV-1a: the same in every process, unlike std::hash's promise.
inline std::string digest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// A process as "PID-START" (its start time in clock ticks after boot), which
// a later process with the same number does not share; empty when it is gone.
inline std::string process_identity(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 2));  // from the state, field 3
  std::string field;
  for (int k = 3; k <= 22 && fields >> field; ++k) {
  }
  return std::to_string(pid) + "-" + field;
}

// Removes the runs of test starters that have ended.
inline void remove_stale(const std::filesystem::path& root, const std::string& ours) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    if (name == ours) continue;
    pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    if (pid <= 0 || process_identity(pid) != name) std::filesystem::remove_all(entry.path(), ec);
  }
}

inline std::string files_identity(const std::vector<std::string>& command) {
  std::string identity;
  for (const std::string& word : command) {
    struct stat st {};
    if (stat(word.c_str(), &st) != 0) continue;
    identity += word + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return identity;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace shared_detail

// A run as the tests read it: its output, error output and status, and the
// directory with its files.
struct SharedRun {
  std::string dir;
  Run run;
};

// The run named `name` of `command` with `args` (in which "{dir}" stands for
// the run's directory). Its maker calls `make(dir)` after the run, to turn
// the run's files into what the checks need.
inline SharedRun shared_run(const std::string& name, const std::vector<std::string>& command,
                            const std::vector<std::string>& args,
                            const std::function<void(const std::string& dir)>& make) {
  namespace fs = std::filesystem;
  std::string key = shared_detail::files_identity(command) + shared_detail::files_identity({"/proc/self/exe"});
  for (const std::string& word : command) key += word + "\n";
  for (const std::string& word : args) key += word + "\n";
  const fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "shared_runs";
  const std::string starter = shared_detail::process_identity(getppid());
  shared_detail::remove_stale(root, starter);
  SharedRun shared;
  shared.dir = (root / starter / (name + "-" + shared_detail::digest(key))).string();
  std::error_code ec;
  fs::create_directories(shared.dir, ec);
  const std::string done = shared.dir + "/status";

  int lock = open((shared.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);  // held while the run is made
  if (!fs::exists(done)) {
    std::vector<std::string> with_dir;
    for (std::string word : args) {
      for (std::size_t at; (at = word.find("{dir}")) != std::string::npos;) word.replace(at, 5, shared.dir);
      with_dir.push_back(word);
    }
    Run run = run_command(command, with_dir);
    make(shared.dir);
    shared_detail::write_file(shared.dir + "/out", run.out);
    shared_detail::write_file(shared.dir + "/err", run.err);
    shared_detail::write_file(done + ".part", std::to_string(run.status));
    fs::rename(done + ".part", done, ec);  // last, whole: the run is there
  }
  if (lock >= 0) close(lock);
  shared.run.out = read_file(shared.dir + "/out");
  shared.run.err = read_file(shared.dir + "/err");
  std::string status = read_file(done);
  shared.run.status = status.empty() ? -1 : std::atoi(status.c_str());  // no run: no exit either
  return shared;
}

}  // namespace e2e
