// The thread model and the scheduler: thread operations, pt_add, both methods,
// rates, and timed yields on the millisecond counter.
//
// protothread_sched never returns, so each run registers one more thread last
// in the list, the stopper: it closes every pass (it is due on every pass under
// both methods), counts it, and after the wanted number of passes jumps back to
// the test with longjmp. No kernel code is changed or wrapped for testing; the
// scheduler and the threads hold nothing that needs unwinding.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "board/sfr.h"
#include "kernel/pt_kernel.h"
#include "sim/board.h"

namespace {

std::jmp_buf g_stop;
int g_pass = 0;  // the pass now running, from 1
int g_last_pass = 0;
std::string g_log;  // what the test threads did, in order

char stopper(struct pt*) {
  if (g_pass >= g_last_pass) std::longjmp(g_stop, 1);
  ++g_pass;
  return PT_YIELDED;
}

void note(const std::string& what) { g_log += what + " "; }
std::string pass_tag() { return std::to_string(g_pass); }

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(pt_thread_list, 0, sizeof pt_thread_list);
    pt_task_count = 0;
    pt_sched_method = PT_SCHED_EVERY_PASS;
    PT_INIT(&pt_sched);
    time_tick_millsec = 0;
    g_log.clear();
  }

  // Runs the scheduler for `passes` passes; returns false if it returned by itself.
  bool run(int passes) {
    pt_add(stopper, 0);
    g_pass = 1;
    g_last_pass = passes;
    if (setjmp(g_stop) == 0) {
      protothread_sched(&pt_sched);
      return false;
    }
    return true;
  }

  sim::Board board_;
};

// Counts its calls per pass: "<id>@<pass>".
template <char Id>
char counting_thread(struct pt*) {
  note(std::string(1, Id) + "@" + pass_tag());
  return PT_YIELDED;
}

int count_of(char id) {
  int n = 0;
  for (size_t at = g_log.find(std::string(1, id) + "@"); at != std::string::npos;
       at = g_log.find(std::string(1, id) + "@", at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(Scheduler, AddReturnsIndexesAndRefusesTheEleventh) {
  for (int i = 0; i < PT_MAX_THREADS; ++i) EXPECT_EQ(pt_add(counting_thread<'a'>, i), i);
  EXPECT_EQ(pt_add(counting_thread<'b'>, 7), 0);
  EXPECT_EQ(pt_task_count, PT_MAX_THREADS);
  EXPECT_EQ(pt_thread_list[0].pf, &counting_thread<'a'>);
  EXPECT_EQ(pt_thread_list[0].rate, 0);
  EXPECT_EQ(pt_thread_list[9].num, 9);
  EXPECT_EQ(pt_thread_list[9].rate, 9);
}

TEST_F(Scheduler, RateDividedRunsTheConsoleLayout) {
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  pt_add(counting_thread<'u'>, 0);
  pt_add(counting_thread<'k'>, 1);
  pt_add(counting_thread<'c'>, 1);
  ASSERT_TRUE(run(16));
  EXPECT_EQ(g_log.substr(0, 16), "u@1 u@2 k@2 c@2 ");
  EXPECT_EQ(count_of('u'), 16);
  EXPECT_EQ(count_of('k'), 8);
  EXPECT_EQ(count_of('c'), 8);
}

TEST_F(Scheduler, RateClassesRunOnTheirPasses) {
  struct Case {
    int rate;
    int first_pass;  // 0: never
    int runs_in_48;
  };
  const Case cases[] = {{0, 1, 48}, {1, 2, 24}, {2, 4, 12}, {3, 8, 6}, {4, 16, 3}, {5, 0, 0}, {-1, 0, 0}};
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  pt_add(counting_thread<'0'>, 0);
  pt_add(counting_thread<'1'>, 1);
  pt_add(counting_thread<'2'>, 2);
  pt_add(counting_thread<'3'>, 3);
  pt_add(counting_thread<'4'>, 4);
  pt_add(counting_thread<'5'>, 5);
  pt_add(counting_thread<'6'>, -1);
  ASSERT_TRUE(run(48));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    char id = static_cast<char>('0' + i);
    SCOPED_TRACE("rate " + std::to_string(c.rate));
    EXPECT_EQ(count_of(id), c.runs_in_48);
    if (c.first_pass) {
      size_t first = g_log.find(std::string(1, id) + "@");
      EXPECT_EQ(g_log.substr(first + 2, g_log.find(' ', first) - first - 2), std::to_string(c.first_pass));
    }
  }
  EXPECT_NE(g_log.find("4@32 "), std::string::npos);
  EXPECT_NE(g_log.find("4@48 "), std::string::npos);
}

// Yields in a loop, noting each step; it must carry on where it stopped.
char stepping_thread(struct pt* pt) {
  static int step;
  PT_BEGIN(pt);
  for (step = 0;; ++step) {
    note("s" + std::to_string(step) + "@" + pass_tag());
    PT_YIELD(pt);
  }
  PT_END(pt);
}

// Switches entry 1 off on pass 4 and back to rate 1 on pass 10.
char rate_switcher(struct pt*) {
  if (g_pass == 4) pt_thread_list[1].rate = 5;
  if (g_pass == 10) pt_thread_list[1].rate = 1;
  return PT_YIELDED;
}

TEST_F(Scheduler, RateOutOfRangeParksAThreadWhichResumesWhereItStopped) {
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  pt_add(rate_switcher, 0);
  pt_add(stepping_thread, 1);
  ASSERT_TRUE(run(14));
  EXPECT_EQ(g_log, "s0@2 s1@10 s2@12 s3@14 ");
}

char exiting_thread(struct pt* pt) {
  PT_BEGIN(pt);
  note("top");
  PT_YIELD(pt);
  note("exit");
  PT_EXIT(pt);
  note("never");
  PT_END(pt);
}

TEST_F(Scheduler, ExitedThreadStartsFromTheTopOnItsNextTurn) {
  pt_add(exiting_thread, 0);
  ASSERT_TRUE(run(5));
  EXPECT_EQ(g_log, "top exit top exit top ");
}

TEST_F(Scheduler, UnknownMethodEndsAtOnceWithoutRunningAThread) {
  pt_sched_method = 2;
  pt_add(counting_thread<'x'>, 0);
  EXPECT_EQ(protothread_sched(&pt_sched), PT_ENDED);
  EXPECT_EQ(g_log, "");
}

// Changes the method from inside a running scheduler, and adds a thread once.
char meddler(struct pt*) {
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  if (g_pass == 2 && pt_task_count < PT_MAX_THREADS) pt_add(counting_thread<'n'>, 5);
  return PT_YIELDED;
}

TEST_F(Scheduler, EveryPassIgnoresRatesAndLaterMethodChangesAndRunsNewEntriesAtOnce) {
  pt_add(meddler, 0);
  pt_add(counting_thread<'r'>, 5);
  ASSERT_TRUE(run(4));
  // The entry added on pass 2 stands after the stopper, which has already
  // counted the pass, and runs in that same pass: the first "n@3" comes before
  // pass 3's "r@3". The last stopper ends the run before "n" on pass 4.
  EXPECT_EQ(g_log, "r@1 r@2 n@3 r@3 n@4 r@4 ");
}

TEST_F(Scheduler, EveryCallOfAThreadIsACostedTurn) {
  pt_add(counting_thread<'a'>, 0);
  pt_add(counting_thread<'b'>, 0);
  sim::Cycles before = board_.clock.now();
  ASSERT_TRUE(run(10));
  // Two threads and the stopper per pass; the last stopper call jumps out.
  EXPECT_EQ(board_.clock.now() - before, 30 * board::work_cycles(board::Work::kThreadCall));
}

// ---- Thread operations, called directly ----

bool g_cond = false;
int g_which = 0;
int g_child_calls = 0;
int g_child_yields = 0;

char child_thread(struct pt* pt) {
  static int i;
  PT_BEGIN(pt);
  ++g_child_calls;
  for (i = 0; i < g_child_yields; ++i) PT_YIELD(pt);
  PT_EXIT(pt);
  PT_END(pt);
}

struct pt g_child;

// One operation per case of a switch, as the console thread does.
char operations_thread(struct pt* pt) {
  PT_BEGIN(pt);
  switch (g_which) {
    case 0:
      PT_YIELD_UNTIL(pt, g_cond);
      break;
    case 1:
      PT_WAIT_UNTIL(pt, g_cond);
      break;
    case 2:
      PT_SPAWN(pt, &g_child, child_thread(&g_child));
      break;
    case 3:
      PT_YIELD(pt);
      break;
  }
  PT_END(pt);
}

// The statuses of `calls` calls of operation `which` on a fresh control block.
std::vector<int> statuses(int which, bool cond, int child_yields, int calls) {
  struct pt p;
  PT_INIT(&p);
  g_which = which;
  g_cond = cond;
  g_child_calls = 0;
  g_child_yields = child_yields;
  std::vector<int> out;
  for (int i = 0; i < calls; ++i) out.push_back(operations_thread(&p));
  return out;
}

using V = std::vector<int>;

TEST(ThreadOperations, StatusesWhileWaitingAndWhenPassed) {
  EXPECT_EQ(statuses(0, true, 0, 2), (V{PT_YIELDED, PT_ENDED})) << "YIELD_UNTIL, true: one yield";
  EXPECT_EQ(statuses(0, false, 0, 3), (V{PT_YIELDED, PT_YIELDED, PT_YIELDED})) << "YIELD_UNTIL, false";
  EXPECT_EQ(statuses(1, true, 0, 1), (V{PT_ENDED})) << "WAIT_UNTIL, true: no turn";
  EXPECT_EQ(statuses(1, false, 0, 2), (V{PT_WAITING, PT_WAITING})) << "WAIT_UNTIL, false";
  EXPECT_EQ(statuses(3, false, 0, 3), (V{PT_YIELDED, PT_ENDED, PT_YIELDED})) << "YIELD, then restart";
}

TEST(ThreadOperations, SpawnCallsTheChildInTheSameTurnUntilItExits) {
  EXPECT_EQ(statuses(2, false, 0, 1), (V{PT_ENDED})) << "a child that exits at once";
  EXPECT_EQ(g_child_calls, 1);
  EXPECT_EQ(statuses(2, false, 2, 3), (V{PT_WAITING, PT_WAITING, PT_ENDED}));
  EXPECT_EQ(g_child_calls, 1) << "the child resumed, not restarted";
  EXPECT_EQ(g_child.lc, nullptr);
}

TEST(ThreadOperations, ConditionIsEvaluatedAfreshOnEveryCall) {
  struct pt p;
  PT_INIT(&p);
  g_which = 0;
  g_cond = false;
  EXPECT_EQ(operations_thread(&p), PT_YIELDED);
  EXPECT_EQ(operations_thread(&p), PT_YIELDED);
  g_cond = true;
  EXPECT_EQ(operations_thread(&p), PT_ENDED);
  EXPECT_EQ(p.lc, nullptr);
}

// ---- Timed yields ----

char one_tick_per_call(struct pt*) {
  Timer5Handler();
  return PT_YIELDED;
}

char sleeper(struct pt* pt) {
  PT_BEGIN(pt);
  for (;;) {
    note("w" + std::to_string(time_tick_millsec));
    PT_YIELD_MSEC(pt, 1000);
  }
  PT_END(pt);
}

TEST_F(Scheduler, SleepOf1000MsWakesOncePer1000Ticks) {
  pt_add(one_tick_per_call, 0);
  pt_add(sleeper, 0);
  ASSERT_TRUE(run(3500));
  EXPECT_EQ(g_log, "w1 w1001 w2001 w3001 ");
}

char zero_sleeper(struct pt* pt) {
  PT_BEGIN(pt);
  note("before@" + pass_tag());
  PT_YIELD_MSEC(pt, 0);
  note("after@" + pass_tag());
  PT_END(pt);
}

TEST_F(Scheduler, SleepOfZeroGivesUpExactlyOneTurn) {
  pt_add(zero_sleeper, 0);
  ASSERT_TRUE(run(2));
  EXPECT_EQ(g_log, "before@1 after@2 ");
}

char short_sleeper(struct pt* pt) {
  PT_BEGIN(pt);
  note("before@" + pass_tag());
  PT_YIELD_MSEC(pt, 100);
  note("after@" + pass_tag());
  PT_END(pt);
}

TEST_F(Scheduler, DeadlinePastTheCounterWrapPassesOnTheNextTurn) {
  time_tick_millsec = 0xFFFFFFFFu - 10;
  pt_add(short_sleeper, 0);
  ASSERT_TRUE(run(2));
  EXPECT_EQ(g_log, "before@1 after@2 ");
}

// The real tick: the board's Timer5, set up as PT_setup does.
class Tick : public Scheduler {
 protected:
  void SetUp() override {
    Scheduler::SetUp();
    INTCONSET = INTCON_MVEC;
  }
  void start_tick_as_setup_does() {
    T5CON = 0;
    TMR5 = 0;
    PR5 = 40000;
    T5CONSET = TxCON_ON;
    IFS0CLR = IFS0_T5IF;
    IPC5SET = 2u << IPC_IP_SHIFT(board::vector::kTimer5);
    IEC0SET = IEC0_T5IE;
  }
};

TEST_F(Tick, CounterStandsStillUntilInterruptsAreEnabled) {
  start_tick_as_setup_does();
  pt_add(short_sleeper, 0);
  ASSERT_TRUE(run(50000));  // 50000 passes of two calls: 0.1 s simulated
  EXPECT_GT(board_.clock.now(), sim::seconds_to_cycles(0.09));
  EXPECT_EQ(time_tick_millsec, 0u);
  EXPECT_EQ(g_log, "before@1 ");
}

TEST_F(Tick, CounterAdvancesOncePerTimer5Period) {
  start_tick_as_setup_does();
  board_.enable_interrupts();
  sim::Cycles start = board_.clock.now();
  while (board_.clock.now() - start < sim::seconds_to_cycles(2.0)) board_.spend(1000);
  // 40001 cycles a tick: 999.975 ticks a second.
  EXPECT_NEAR(time_tick_millsec, (board_.clock.now() - start) / 40001.0, 1.0);
  EXPECT_EQ(board_.diag.total(), 0);
}

TEST_F(Tick, SleepWithTheRealTickWakesAfterItsTime) {
  start_tick_as_setup_does();
  board_.enable_interrupts();
  pt_add(sleeper, 0);
  ASSERT_TRUE(run(1400000));  // two calls a pass, 80 cycles: 2.8 s
  EXPECT_EQ(g_log.substr(0, 3), "w0 ");
  // Each wake sees the counter at least 1000 past the last one, and at most one more.
  std::vector<unsigned> wakes;
  for (size_t at = g_log.find('w'); at != std::string::npos; at = g_log.find('w', at + 1)) {
    wakes.push_back(static_cast<unsigned>(std::stoul(g_log.substr(at + 1))));
  }
  ASSERT_GE(wakes.size(), 3u);
  for (size_t i = 1; i < wakes.size(); ++i) {
    EXPECT_GE(wakes[i] - wakes[i - 1], 1000u);
    EXPECT_LE(wakes[i] - wakes[i - 1], 1001u);
  }
}

}  // namespace
