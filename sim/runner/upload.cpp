#include "sim/runner/upload.h"

#include <cstring>

namespace sim::runner {
namespace {

constexpr char kDownloadCommand[] = "d\r";
constexpr char kDownloadEnd = '@';
constexpr size_t kProgramCapacity = 999;  // the console's program buffer, less its NUL

}  // namespace

bool takes_basic_downloads(const ProgramTraits& program) {
  return std::strcmp(program.name, "basic_console") == 0;
}

// An "@" inside the text would end the download early and leave the rest to
// be read as commands; a text beyond the buffer would be cut short. Both are
// refused rather than typed.
std::optional<std::string> upload_text(const ProgramTraits& program, const std::string& file_text,
                                       std::string* error) {
  if (!takes_basic_downloads(program)) return file_text;
  if (file_text.find(kDownloadEnd) != std::string::npos) {
    *error = "the file holds an '@', which would end the download early";
    return std::nullopt;
  }
  if (file_text.size() > kProgramCapacity) {
    *error = "the file has " + std::to_string(file_text.size()) + " characters; a program holds at most " +
             std::to_string(kProgramCapacity);
    return std::nullopt;
  }
  return kDownloadCommand + file_text + kDownloadEnd;
}

}  // namespace sim::runner
