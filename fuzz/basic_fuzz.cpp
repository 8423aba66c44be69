// Fuzz target: arbitrary bytes as a BASIC program, run by both interpreter
// builds on a fresh simulated board each. An error in the text is the
// interpreter's normal answer and ends the run; every input's work is bounded
// by a statement budget (which ends the run through a trapped exit) and a
// turn limit, so an endless loop in the text is no finding. Anything the
// sanitizers see, or any other exit, is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "basic/builds.h"
#include "fuzz/fuzz_budget.h"
#include "sim/board.h"
#include "tools/basic_run/basic_host.h"
#include "tools/basic_run/exit_trap.h"

namespace {

constexpr std::size_t kMaxText = 4096;
constexpr std::uint64_t kMaxTurns = 200000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the programs print is of no interest; libFuzzer reports on stderr.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  // A NUL inside the input simply ends the text, as it would on the board.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const UbasicBuild* build : {&ubasic_build_current, &ubasic_build_early}) {
    sim::Board board;
    board.diag.set_echo_limit(0);
    basic_host::start_millisecond_tick();
    for (int v = 0; v < 26; ++v) build->set_variable(v, 0);
    fuzz::reset_budget(size);
    int status = basic_host::run_trapping_exit(
        [&] { basic_host::run_program(*build, text.c_str(), nullptr, kMaxTurns); });
    if (status != -1 && status != fuzz::kBudgetSpent) std::abort();
  }
  return 0;
}
