// Running BASIC text on the simulated board from the host: the millisecond
// tick as the firmware starts it, and the BASIC thread of either console
// driven by a scheduler loop of its own. Shared by basic-run, the tests, the
// fuzz target and the benchmark.
#pragma once

#include <cstdint>

#include "basic/builds.h"

namespace basic_host {

// Timer5 with PR5 40000 and its interrupt at priority 2 (as PT_setup leaves
// it), multi-vector mode, interrupts on, time_tick_millsec from 0. Needs a
// current sim::Board; the kernel's Timer5Handler counts the ticks.
void start_millisecond_tick();

struct RunCounts {
  std::uint64_t statements = 0;  // top-level statements started
  std::uint64_t turns = 0;       // calls of the BASIC thread by the loop
};

// Runs `program` to its end as the console's BASIC thread does: the current
// build with one ubasic_run per turn, the earlier build by spawning
// protothread_basic_run once per statement. Each turn is one scheduler call
// on the board. An error in the text ends the run (build.error() says
// what). `max_turns` (0 = none) stops a run that
// goes on longer; the result says whether the program finished.
bool run_program(const UbasicBuild& build, const char* program, RunCounts* counts = nullptr,
                 std::uint64_t max_turns = 0);

}  // namespace basic_host
