// The recording reader on arbitrary bytes: every input is a recording or one
// line saying what is wrong with it, never a crash, a hang or an escaped
// exception; a recording it takes has its inputs in time order. Each input is
// read as it is and, so that the lines behind the checksum are reached too,
// with its right checksum line after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/runner/recording.h"

namespace {

void check(const std::string& text) {
  std::string error;
  auto recording = sim::runner::parse_recording(text, &error);
  if (!recording && (error.empty() || error.find('\n') != std::string::npos)) __builtin_trap();
  if (!recording) return;
  for (std::size_t i = 1; i < recording->inputs.size(); ++i)
    if (recording->inputs[i].at < recording->inputs[i - 1].at) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check(text);
  if (text.empty() || text.back() == '\n') check(text + sim::runner::checksum_line(text));
  return 0;
}
