// The scenario reader on arbitrary bytes: every input is a scenario or one
// message at a place in the file, never a crash, a hang or an escaped
// exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/runner/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto scenario = sim::runner::parse_scenario(std::string(reinterpret_cast<const char*>(data), size), "f.yaml", &error);
  if (!scenario && error.rfind("f.yaml:", 0) != 0) __builtin_trap();  // a message always names the file
  return 0;
}
