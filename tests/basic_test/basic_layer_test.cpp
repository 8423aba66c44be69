// The two execution layers: the console's build runs a whole top-level
// statement per turn of the BASIC thread; the earlier build yields before
// every top-level statement, once per pass and per further statement of a
// top-level for, and over the time of a top-level delay, but never inside
// blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "basic/builds.h"
#include "kernel/pt.h"
#include "sim/board.h"
#include "tools/basic_run/basic_host.h"

namespace {

class BasicLayer : public ::testing::Test {
 protected:
  void SetUp() override { basic_host::start_millisecond_tick(); }
  // Turns of the BASIC thread the program takes, the final one included;
  // what it prints is dropped.
  std::uint64_t turns(const UbasicBuild& build, const char* program) {
    basic_host::RunCounts counts;
    FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    bool finished = basic_host::run_program(build, program, &counts);
    std::fclose(stdout);
    stdout = saved;
    EXPECT_TRUE(finished) << program;
    return counts.turns;
  }
  sim::Board board;
};

struct Row {
  const char* program;
  std::uint64_t current, early;
};

TEST_F(BasicLayer, TurnsPerProgram) {
  const Row rows[] = {
      // An empty text: the earlier layer exits at once; one yield of the thread.
      {"", 2, 2},
      // Each top-level statement: its own yield and the thread's.
      {"x = 1 ; y = 2 ;", 3, 5},
      // A top-level for: one more turn per pass, and per further statement.
      {"for i = 1 to 3 { x = x + 1 ; } ;", 2, 6},
      {"for i = 1 to 3 { x = x + 1 ; y = y + 1 ; } ;", 2, 9},
      // A loop that never runs exits without a yield in the loop thread.
      {"for i = 5 to 1 { x = 1 ; } ;", 2, 3},
      // Inside a block nothing yields.
      {"if 1 { for i = 1 to 3 { x = x + 1 ; } ; } ;", 2, 3},
      {"while i < 3 { i = i + 1 ; } ;", 2, 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(turns(ubasic_build_current, row.program), row.current) << row.program;
    EXPECT_EQ(turns(ubasic_build_early, row.program), row.early) << row.program;
  }
}

TEST_F(BasicLayer, TopLevelDelayYieldsOnlyInTheEarlierBuild) {
  // The console's build waits inside one turn; the earlier build's thread
  // gives the processor back for the whole time.
  EXPECT_EQ(turns(ubasic_build_current, "delay 50 ;"), 2u);
  unsigned start = time_tick_millsec;
  EXPECT_GT(turns(ubasic_build_early, "delay 50 ;"), 100u);
  EXPECT_GE(time_tick_millsec - start, 49u);

  start = time_tick_millsec;
  EXPECT_EQ(turns(ubasic_build_early, "if 1 { delay 3000 ; } ;"), 3u);
  EXPECT_EQ(time_tick_millsec - start, 0u);  // inside a block: no wait at all
}

TEST_F(BasicLayer, BuiltInProgramOfTheEarlierConsole) {
  const UbasicBuild& b = ubasic_build_early;
  b.set_variable('j' - 'a', 0);
  b.set_variable('k' - 'a', 0);
  unsigned start = time_tick_millsec;
  std::uint64_t taken =
      turns(b, "print 'start' ;delay(3000) ; for j = 1 to 40000 {     k=k+1 ;   }; print 'done' ;end; ");
  EXPECT_EQ(b.get_variable('j' - 'a'), 40001);
  EXPECT_EQ(b.get_variable('k' - 'a'), 40000);
  EXPECT_GE(time_tick_millsec - start, 3000u);
  EXPECT_GE(taken, 40000u + 2 * 4);
}

}  // namespace
