/*
 * Reads a file into a string in chunks, checking its kind and size on the open descriptor before
 * the first read. The first reason found goes into why, which skips the remaining steps up to the
 * close; error is written without a null check.
 */
#include "sim/runner/bounded_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::runner {

std::string size_text(std::size_t bytes) {
  // Only exact multiples get the larger unit: 2048 is "2 KB", 1536 is "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> read_bounded_file(const std::string& path, std::size_t max_bytes, FileKinds kinds,
                                             std::string* error) {
  // Opened without waiting for a FIFO's writer, then read as a blocking file:
  // a FIFO without one reads as empty.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return *error = std::strerror(errno), std::nullopt;
  std::string why, too_large = "it is larger than " + size_text(max_bytes);
  struct stat info {};
  if (fstat(fd, &info) != 0) why = std::strerror(errno);
  else if (S_ISDIR(info.st_mode)) why = "it is a directory";
  else if (kinds == FileKinds::kRegularOnly && !S_ISREG(info.st_mode)) why = "it is not a regular file";
  else if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > max_bytes) why = too_large;
  // With O_NONBLOCK left on, a FIFO whose writer has sent nothing yet would fail with EAGAIN.
  if (why.empty()) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char chunk[4096];
  while (why.empty()) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    // Devices and growing files get past the size check above, so the bound is tested again after
    // each chunk; exactly max_bytes is accepted.
    if (bytes.size() > max_bytes) why = too_large;
  }
  ::close(fd);
  if (!why.empty()) return *error = why, std::nullopt;
  return bytes;
}

}  // namespace sim::runner
