/*
 * Fetches the bytes of a file to upload and turns them into what gets typed on the console.
 * read_upload_file reads the file, then upload_text wraps the text in the program's download
 * command and end character, or passes it on unchanged when its traits name no download. Both
 * report failure as nullopt with the reason in *error.
 */
#include "sim/runner/upload.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/basic2/console_download.h"

namespace sim::runner {
namespace {

constexpr Download kBasicConsoleDownload{console_download::kCommand, console_download::kEnd,
                                         console_download::kCapacity};

}  // namespace

const Download* image_download(const std::string& program) {
  return program == "basic_console" ? &kBasicConsoleDownload : nullptr;
}

std::optional<std::string> read_upload_file(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "cannot read " + path + ": " + why;
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not hold the menu
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  std::string why;
  // The checks use the open descriptor, so they describe the very file read below; a reason found
  // here keeps the loop from running.
  if (fstat(fd, &info) != 0) why = std::strerror(errno);
  else if (S_ISDIR(info.st_mode)) why = "it is a directory";
  else if (!S_ISREG(info.st_mode)) why = "it is not a regular file";
  else if (static_cast<std::size_t>(info.st_size) > kMaxUploadBytes) why = "it is larger than 1 MB";
  std::string text;
  char chunk[4096];
  while (why.empty()) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // Checked again as bytes arrive, since a file can grow after fstat; exactly 1048576 bytes
    // still pass.
    if (text.size() > kMaxUploadBytes) why = "it is larger than 1 MB";
  }
  ::close(fd);
  // The reason was already turned into text, so close() cannot spoil it by changing errno.
  if (!why.empty()) return fail(why);
  return text;
}

// An "@" inside the text would end the download early and leave the rest to
// be read as commands; a text beyond the buffer would be cut short. Both are
// refused rather than typed.
std::optional<std::string> upload_text(const ProgramTraits& program, const std::string& file_text,
                                       std::string* error) {
  const Download* download = program.download;
  if (!download) return file_text;
  if (file_text.find(download->end) != std::string::npos) {
    *error = std::string("the file holds an '") + download->end + "', which would end the download early";
    return std::nullopt;
  }
  // The command and the end character do not count here: a text of exactly the capacity is
  // accepted.
  if (file_text.size() > static_cast<std::size_t>(download->capacity)) {
    *error = "the file has " + std::to_string(file_text.size()) + " characters; a program holds at most " +
             std::to_string(download->capacity);
    return std::nullopt;
  }
  return download->command + file_text + download->end;
}

}  // namespace sim::runner
