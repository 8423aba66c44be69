// Where this binary's inline 8-bit coverage counters lie (the linker's
// bounds of their section), for a target that runs its inputs in a child
// process and copies the child's counters back. Compiled without coverage:
// in an instrumented unit the compiler's own references to these names
// would take them over.
#include "fuzz/coverage_counters.h"

extern "C" __attribute__((weak, visibility("hidden"))) std::uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((weak, visibility("hidden"))) std::uint8_t __stop___sancov_cntrs[];

namespace fuzz {

std::uint8_t* coverage_counters() { return __start___sancov_cntrs; }

std::size_t coverage_counters_size() {
  return __start___sancov_cntrs ? static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs) : 0;
}

}  // namespace fuzz
