// Timer2, Timer5 and the core timer on the virtual clock.
#include <gtest/gtest.h>

#include <tuple>

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "board/work.h"
#include "sim/board.h"

namespace {

constexpr std::uint32_t kTcon = 0x00, kTmr = 0x10, kPr = 0x20, kSet = 0x8;

// Starts a timer the way the firmware does: stopped, cleared, period, then ON.
void start(sim::Timer& t, std::uint32_t pr, std::uint32_t tckps = 0) {
  t.write(kTcon, tckps << TxCON_TCKPS_SHIFT);
  t.write(kTmr, 0);
  t.write(kPr, pr);
  t.write(kTcon + kSet, TxCON_ON);
}

struct RateCase {
  const char* name;
  std::uint32_t pr, tckps;
  sim::Cycles period;
};

TEST(Timer, FlagComesEveryPeriodPlusOnePrescaledCounts) {
  const RateCase cases[] = {
      {"timer5 tick PR5=40000", 40000, 0, 40001},
      {"timer2 tone PR2=400", 400, 0, 401},
      {"prescale 1:8", 99, 3, 800},
      {"prescale 1:256", 9, 7, 2560},
      {"reset period", 0xFFFF, 0, 65536},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Board b;
    start(b.timer5, c.pr, c.tckps);
    sim::Cycles t0 = b.clock.now();
    EXPECT_EQ(b.timer5.period_cycles(), c.period);
    b.clock.advance_to(t0 + c.period - 1);
    EXPECT_FALSE(b.intc.flagged(board::irq::kTimer5));
    b.clock.advance_to(t0 + c.period);
    EXPECT_TRUE(b.intc.flagged(board::irq::kTimer5));
    EXPECT_EQ(b.timer5.count(), 0u);
    b.clock.advance_to(t0 + 10 * c.period);
    EXPECT_EQ(b.timer5.matches(), 10u);
  }
}

TEST(Timer, Timer5GivesAbout1000TicksPerSimulatedSecond) {
  sim::Board b;
  start(b.timer5, 40000);
  b.clock.advance(sim::kSysclkHz);
  EXPECT_EQ(b.timer5.matches(), 999u);  // 40e6 / 40001 = 999.975
  EXPECT_EQ(b.intc.flagged(board::irq::kTimer2), false);
}

TEST(Timer, CountReadsBackThroughThePrescaler) {
  sim::Board b;
  start(b.timer2, 99, 3);  // 1:8
  sim::Cycles t0 = b.clock.now();
  b.clock.advance_to(t0 + 8 * 10 + 7);
  EXPECT_EQ(b.timer2.read(kTmr), 10u);
  b.clock.advance_to(t0 + 800 + 8 * 5);
  EXPECT_EQ(b.timer2.read(kTmr), 5u);
}

TEST(Timer, PeriodWriteWhileRunningReschedulesTheMatch) {
  sim::Board b;
  start(b.timer2, 400);
  sim::Cycles t0 = b.clock.now();
  b.clock.advance_to(t0 + 100);
  b.timer2.write(kPr, 150);  // count 100 goes on to 150, then matches
  b.clock.advance_to(t0 + 150);
  EXPECT_EQ(b.timer2.matches(), 0u);
  b.clock.advance_to(t0 + 151);
  EXPECT_EQ(b.timer2.matches(), 1u);
  b.clock.advance_to(t0 + 151 + 151);
  EXPECT_EQ(b.timer2.matches(), 2u);
}

TEST(Timer, PeriodBelowTheCountRunsToTheRollOverFirst) {
  sim::Board b;
  start(b.timer2, 400);
  sim::Cycles t0 = b.clock.now();
  b.clock.advance_to(t0 + 300);
  b.timer2.write(kPr, 100);
  b.clock.advance_to(t0 + 65536 - 1);
  EXPECT_EQ(b.timer2.count(), 0xFFFFu);
  EXPECT_EQ(b.timer2.matches(), 0u);
  b.clock.advance_to(t0 + 65536 + 101);
  EXPECT_EQ(b.timer2.matches(), 1u);
}

TEST(Timer, CountWriteWhileRunningRestartsFromTheValue) {
  sim::Board b;
  start(b.timer2, 400);
  sim::Cycles t0 = b.clock.now();
  b.clock.advance_to(t0 + 50);
  b.timer2.write(kTmr, 390);
  b.clock.advance_to(t0 + 50 + 10);
  EXPECT_EQ(b.timer2.matches(), 0u);
  b.clock.advance_to(t0 + 50 + 11);
  EXPECT_EQ(b.timer2.matches(), 1u);
}

TEST(Timer, StoppingHoldsTheCountAndCancelsTheMatch) {
  sim::Board b;
  start(b.timer2, 400);
  b.clock.advance(123);
  b.timer2.write(kTcon + 0x4, TxCON_ON);
  b.clock.advance(10'000);
  EXPECT_EQ(b.timer2.read(kTmr), 123u);
  EXPECT_EQ(b.timer2.matches(), 0u);
  b.timer2.write(kTcon + kSet, TxCON_ON);  // resumes from the held count
  b.clock.advance(400 - 123);
  EXPECT_EQ(b.timer2.matches(), 0u);
  b.clock.advance(1);
  EXPECT_EQ(b.timer2.matches(), 1u);
}

TEST(Timer, UnmodelledModesAreReportedAndT32ExistsOnlyOnTypeB) {
  sim::Board b;
  b.timer2.write(kTcon, TxCON_TCS | TxCON_TGATE | TxCON_T32);
  EXPECT_EQ(b.diag.count("timer.tcs"), 1);
  EXPECT_EQ(b.diag.count("timer.tgate"), 1);
  EXPECT_EQ(b.diag.count("timer.t32"), 1);
  b.timer5.write(kTcon, TxCON_T32);
  EXPECT_EQ(b.timer5.read(kTcon), 0u);
  EXPECT_EQ(b.diag.count("timer.t32"), 1);
}

// A firmware loop that polls TMR with a large prescaler reads the same value
// many times. The count moves without an event, so no read is passed over:
// the loop makes every read and ends at the first one that finds 50.
TEST(Timer, PollingTheCountThroughTheBoardSeesEveryCount) {
  using sim::cost::kRegisterRead;
  sim::Board b;
  T2CON = 7u << TxCON_TCKPS_SHIFT;  // 1:256
  PR2 = 1000;
  T2CONSET = TxCON_ON;
  const sim::Cycles first_read = b.clock.now();  // the count started at the write, before its cost
  const sim::Cycles fifty = first_read - sim::cost::kRegisterWrite + 50 * 256;
  int polls = 0;
  while (TMR2 < 50 && ++polls < 1'000'000) {
  }
  const sim::Cycles reads_below = (fifty - first_read + kRegisterRead - 1) / kRegisterRead;
  EXPECT_EQ(polls, static_cast<int>(reads_below));
  EXPECT_EQ(b.clock.now(), first_read + (reads_below + 1) * kRegisterRead);
}

int g_ticks = 0;
BOARD_ISR(TestTimer5Routine, board::vector::kTimer5, 2) {
  IFS0CLR = IFS0_T5IF;
  ++g_ticks;
}

TEST(Timer, Timer5RoutineRunsOncePerPeriod) {
  sim::Board b;
  g_ticks = 0;
  T5CON = 0;
  TMR5 = 0;
  PR5 = 40000;
  IPC5SET = 2u << IPC_IP_SHIFT(board::vector::kTimer5);
  IFS0CLR = IFS0_T5IF;
  IEC0SET = IEC0_T5IE;
  T5CONSET = TxCON_ON;
  sim::Cycles on = b.clock.now();
  INTEnableSystemMultiVectoredInt();
  while (g_ticks < 10 && b.clock.now() < on + sim::kSysclkHz) board::relax();  // a busy-wait on RAM
  EXPECT_EQ(g_ticks, 10);
  EXPECT_GE(b.clock.now(), on + 10 * 40001);
  EXPECT_LT(b.clock.now(), on + 10 * 40001 + 100);
}

// The millisecond tick of the routine above, on and taken from now on.
sim::Cycles start_tick() {
  g_ticks = 0;
  T5CON = 0;
  TMR5 = 0;
  PR5 = 40000;
  IPC5SET = 2u << IPC_IP_SHIFT(board::vector::kTimer5);
  IFS0CLR = IFS0_T5IF;
  IEC0SET = IEC0_T5IE;
  T5CONSET = TxCON_ON;
  sim::Cycles on = sim::Board::current().clock.now();
  INTEnableSystemMultiVectoredInt();
  return on;
}

// Code that only computes: each hint moves the clock by its cost, and a tick
// due in the charged time is taken at the hint that reaches it, not later.
TEST(WorkHints, ChargeTheirCostAndTakeTheTickAtTheHintThatReachesIt) {
  const sim::Cycles kToken = board::work_cycles(board::Work::kToken);
  sim::Board b;
  sim::Cycles before = b.clock.now();
  for (int i = 0; i < 1000; ++i) board::work(board::Work::kToken);
  EXPECT_EQ(b.clock.now() - before, 1000 * kToken);

  sim::Cycles on = start_tick();
  sim::Cycles from = b.clock.now();
  long hints = 0;
  while (g_ticks < 10 && hints < 10'000'000) board::work(board::Work::kToken), ++hints;
  EXPECT_EQ(g_ticks, 10);
  const sim::Cycles routine = board::work_cycles(board::Work::kInterrupt) + sim::cost::kRegisterWrite;
  const sim::Cycles tenth = on + 10 * 40001;
  EXPECT_GE(b.clock.now(), tenth + routine);
  EXPECT_LT(b.clock.now(), tenth + routine + kToken);
  EXPECT_EQ(b.clock.now() - from, hints * kToken + 10 * routine);  // nothing else moved it
}

// Counting (for the calibration) calls in at every hint and counts it by kind,
// and the clock moves exactly as without counting.
TEST(WorkHints, CountingCountsEachKindAndChargesTheSame) {
  auto run = [](bool counting) {
    sim::Board b;
    b.count_work(counting);
    start_tick();
    for (int i = 0; i < 50'000; ++i) {
      board::work(board::Work::kToken);
      if (i % 5 == 0) board::work(board::Work::kSkippedChar, 7);
    }
    return std::make_tuple(b.clock.now(), g_ticks, b.work_count(board::Work::kToken),
                           b.work_count(board::Work::kSkippedChar));
  };
  auto [plain_now, plain_ticks, plain_tokens, plain_chars] = run(false);
  auto [counted_now, counted_ticks, tokens, chars] = run(true);
  EXPECT_EQ(counted_now, plain_now);
  EXPECT_EQ(counted_ticks, plain_ticks);
  EXPECT_GT(plain_ticks, 0);
  EXPECT_EQ(tokens, 50'000u);
  EXPECT_EQ(chars, 7u * 10'000);
  EXPECT_EQ(plain_tokens + plain_chars, 0u);  // not counted unless asked
}

// Without a board a hint charges nothing (the tokenizer under its own tests);
// a board made afterwards starts at cycle 0.
TEST(WorkHints, WithoutABoardChargeNothing) {
  ASSERT_FALSE(sim::Board::exists());
  for (int i = 0; i < 100; ++i) board::work(board::Work::kStatement);
  sim::Board b;
  EXPECT_EQ(b.clock.now(), 0u);
}

TEST(CoreTimer, CountsTwentyPerMicrosecondAndWraps) {
  sim::Clock clock;
  sim::CoreTimer ct(clock);
  clock.advance(40 * 1000);  // 1000 us
  EXPECT_EQ(ct.count(), 20'000u);
  ct.set_count(0xFFFFFFFFu);
  clock.advance(1);
  EXPECT_EQ(ct.count(), 0xFFFFFFFFu);
  clock.advance(1);
  EXPECT_EQ(ct.count(), 0u);
}

TEST(CoreTimer, FirmwareReadsAndWritesItThroughPlib) {
  sim::Board b;
  WriteCoreTimer(1000);
  b.clock.advance(40 * 50);  // 50 us
  std::uint32_t count = ReadCoreTimer();
  EXPECT_GE(count, 2000u);
  EXPECT_LE(count, 2001u);  // the CP0 accesses cost a cycle each
}

}  // namespace
