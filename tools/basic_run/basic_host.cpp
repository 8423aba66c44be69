/*
 * Runs a BASIC program as a protothread under a private scheduler loop. run_program puts the build
 * and counters in file-level pointers, which the thread reads on each turn, so runs must not
 * overlap.
 */
#include "tools/basic_run/basic_host.h"

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "kernel/pt.h"
#include "kernel/pt_start.h"

namespace basic_host {
namespace {

const UbasicBuild* g_build = nullptr;
struct pt pt_basic_run;
RunCounts* g_counts = nullptr;

// The BASIC thread of the console: one top-level statement, one yield, until
// the program has finished.
char protothread_basic(struct pt* pt) {
  PT_BEGIN(pt);
  do {
    ++g_counts->statements;
    if (g_build->basic_run) {
      PT_SPAWN(pt, &pt_basic_run, g_build->basic_run(&pt_basic_run));
    } else {
      g_build->run();
    }
    // The yield precedes the finished() test, so a one-statement program run through run() takes
    // two turns: one executes it, the next ends the thread.
    PT_YIELD(pt);
  } while (!g_build->finished());
  PT_EXIT(pt);
  PT_END(pt);
}

}  // namespace

void start_millisecond_tick() {
  pt_start::start_tick();
  // Zeroed before interrupts are enabled, so no tick is lost.
  time_tick_millsec = 0;
  INTEnableSystemMultiVectoredInt();
}

bool run_program(const UbasicBuild& build, const char* program, RunCounts* counts,
                 std::uint64_t max_turns) {
  RunCounts local;
  g_build = &build;
  g_counts = counts ? counts : &local;
  build.init(program);
  struct pt thread;
  PT_INIT(&thread);
  for (;;) {
    board::sched_turn(protothread_basic);
    ++g_counts->turns;
    bool scheduled = PT_SCHEDULE(protothread_basic(&thread));
    board::sched_turn_done();
    if (!scheduled) return true;
    // Checked after completion, so finishing on exactly turn max_turns still returns true.
    if (max_turns && g_counts->turns >= max_turns) return false;
  }
}

}  // namespace basic_host
