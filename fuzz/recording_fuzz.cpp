// The recording reader on arbitrary bytes: every input is a recording or one
// line saying what is wrong with it, never a crash, a hang or an escaped
// exception; a recording it takes has inputs in time order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/runner/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto recording = sim::runner::parse_recording(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!recording && (error.empty() || error.find('\n') != std::string::npos)) __builtin_trap();
  if (recording) {
    for (std::size_t i = 1; i < recording->inputs.size(); ++i)
      if (recording->inputs[i].at < recording->inputs[i - 1].at) __builtin_trap();
  }
  return 0;
}
