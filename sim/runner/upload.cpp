#include "sim/runner/upload.h"

#include "sim/runner/bounded_file.h"

namespace sim::runner {

std::optional<std::string> read_upload_file(const std::string& path, std::string* error) {
  std::string why;
  // Regular files only: a FIFO or a device must not hold the menu.
  std::optional<std::string> text = read_bounded_file(path, kMaxUploadBytes, FileKinds::kRegularOnly, &why);
  if (!text) *error = "cannot read " + path + ": " + why;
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
