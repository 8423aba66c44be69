/*
 * Picks the last downloaded program out of the bytes typed on the console and carries it over a
 * restart of the runner. typed() collects the text, hand_over() puts it in a memory file with the
 * retype answer in an environment variable, and take_after_reset() reads both back.
 */
#include "sim/runner/last_program.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

#include "sim/runner/restart.h"

namespace sim::runner {
namespace {

constexpr const char* kProgramVariable = "BOARD_RUNNER_LAST_PROGRAM";
constexpr const char* kRetypeVariable = "BOARD_RUNNER_RETYPE_PROGRAM";
constexpr char kBackspace = 0x08, kDelete = 0x7F;

// The command a line gives the console: its first word's first letter.
char command_letter(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? '\0' : line[first];
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Follows the console as it reads: a line that asks for a download, then
// the text up to the download's end.
void LastProgram::typed(std::string_view bytes) {
  if (!download_) return;
  for (char c : bytes) {
    if (in_download_) {
      // The text is replaced only once the end byte comes, so an unfinished download leaves the
      // former program in place. The end byte itself is not stored.
      if (c == download_->end) text_ = std::exchange(pending_, std::string()), in_download_ = false;
      else pending_ += c;
    } else if (c == '\r') {
      in_download_ = command_letter(line_) == download_->command[0];
      line_.clear();
    } else if (c == kBackspace || c == kDelete) {
      if (!line_.empty()) line_.pop_back();
    } else {
      line_ += c;
    }
  }
}

void LastProgram::hand_over() const {
  if (!text_) return;
  int fd = memfd_create("last-program", MFD_CLOEXEC);
  if (fd < 0) return;
  if (!write_all(fd, *text_)) {
    ::close(fd);
    return;
  }
  keep_across_restart(kProgramVariable, fd);
  // Cleared when not wanted, or a value from an earlier reset would be inherited.
  if (retype_) setenv(kRetypeVariable, "1", 1);
  else unsetenv(kRetypeVariable);
}

bool LastProgram::take_after_reset() {
  bool handed_retype = getenv(kRetypeVariable) != nullptr;
  unsetenv(kRetypeVariable);
  if (int fd = take_from_restart(kProgramVariable); fd >= 0) {
    std::string text;
    char chunk[4096];
    off_t at = 0;
    // Reads by offset from 0, because writing left the descriptor's own position at the end. A
    // text of 5000 bytes comes as 4096, then 904, and 0 ends the loop.
    for (ssize_t n; (n = ::pread(fd, chunk, sizeof chunk, at)) > 0; at += n)
      text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    text_ = std::move(text);
    retype_ = handed_retype;
  }
  // Clears the answer as it is returned, so one reset types the program once.
  return std::exchange(retype_, false);
}

}  // namespace sim::runner
