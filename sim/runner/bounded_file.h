// Reading a whole file the run was given (a scenario, a reference picture,
// an upload) without ever waiting on it or holding more than a bound: a FIFO
// no one writes reads as empty instead of holding open(), and an endless
// device (/dev/zero) is refused at the bound instead of filling the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sim::runner {

enum class FileKinds { kRegularOnly, kAnyButDirectory };

// The bytes of `path`; nullopt with the reason in *error ("it is a
// directory", "it is larger than 1 MB", strerror) when it cannot be taken.
std::optional<std::string> read_bounded_file(const std::string& path, std::size_t max_bytes, FileKinds kinds,
                                             std::string* error);

// "1 MB", "64 KB": a bound as the messages give it.
std::string size_text(std::size_t bytes);

}  // namespace sim::runner
