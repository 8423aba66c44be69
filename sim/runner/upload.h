// What the escape menu's upload types on the console for a file. The BASIC
// console takes a program as a download: its d command, the text, and the
// "@" that ends it. Other programs get the file's bytes as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sim/runner/program.h"

namespace sim::runner {

// The file's bytes; nullopt with a one-line message in *error when it cannot
// be read (missing, a directory, unreadable, larger than kMaxUploadBytes).
constexpr std::size_t kMaxUploadBytes = 1 << 20;
std::optional<std::string> read_upload_file(const std::string& path, std::string* error);

// The bytes to type for `file_text`; nullopt with a message in *error when the
// text cannot go as a download.
std::optional<std::string> upload_text(const ProgramTraits& program, const std::string& file_text,
                                       std::string* error);

}  // namespace sim::runner
