// The tone routine on the simulated board: the sample clock, the DAC words it
// sends, the sine table and the pitch rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "apps/common/tone.h"
#include "board/plib.h"
#include "port_expander/port_expander.h"
#include "sim/board.h"

namespace {

constexpr sim::Cycles kSamplePeriod = 401;

// A board with the tone set up as basic_console does, interrupts on.
class Tone : public ::testing::Test {
 protected:
  void SetUp() override {
    phase_accum_main = 0;
    phase_incr_main = 17179870;
    tone_setup_timer();
    tone_enable_interrupt();
    tone_setup_dac();
    INTEnableSystemMultiVectoredInt();
  }

  // Lets simulated time pass as an idle CPU would: spinning, taking interrupts.
  void run_for(double seconds) {
    sim::Cycles end = board.clock.now() + sim::seconds_to_cycles(seconds);
    while (board.clock.now() < end) board.spend_busy_wait_pass();
  }

  const std::vector<sim::DacSample>& samples() const { return board.dac.samples(); }

  sim::Board board;
};

TEST_F(Tone, SamplesComeEvery401CyclesAndTheFirstIsIndexOne) {
  run_for(0.01);
  ASSERT_GE(samples().size(), 990u);  // 0.01 s at 99 750.6 per second
  EXPECT_LE(samples().size(), 1000u);
  EXPECT_EQ(samples()[0].word, 0x3832);  // index 17179870 >> 24 = 1, value 50
  // The first word leaves when the interrupts are enabled, after the set-up
  // has built its sine table, at whatever point of a period that is. Then
  // each leaves a few cycles after its period match, as the routine is
  // entered between costed points; the mean spacing is the period exactly.
  for (size_t i = 2; i < samples().size(); ++i) ASSERT_NEAR(double(samples()[i].at - samples()[i - 1].at), 401.0, 8.0);
  double mean = double(samples().back().at - samples()[1].at) / double(samples().size() - 2);
  EXPECT_NEAR(mean, double(kSamplePeriod), 0.02);
  EXPECT_EQ(board.diag.total(), 0) << "the routine broke the DAC's framing or the SPI protocol";
}

TEST_F(Tone, TableRowsAndTheirWords) {
  struct Row {
    int index, value;
    std::uint16_t word;
  };
  const Row rows[] = {{0, 0, 0x3800},       {1, 50, 0x3832},       {2, 100, 0x3864},   {32, 1447, 0x3DA7},
                      {63, 2046, 0x3FFE},   {64, 2047, 0x3FFF},    {65, 2046, 0x3FFE}, {96, 1447, 0x3DA7},
                      {127, 50, 0x3832},    {128, 0, 0x3800},      {129, -50, 0x37CE}, {160, -1447, 0x3259},
                      {192, -2047, 0x3001}, {224, -1447, 0x3259},  {254, -100, 0x379C}, {255, -50, 0x37CE}};
  for (const Row& row : rows) {
    EXPECT_EQ(sin_table[row.index], row.value) << "entry " << row.index;
    // The routine itself, held on the row by a zero increment.
    board.dac.clear_samples();
    phase_incr_main = 0;
    phase_accum_main = static_cast<unsigned int>(row.index) << 24;
    run_for(25e-6);
    ASSERT_FALSE(samples().empty());
    for (const sim::DacSample& s : samples()) EXPECT_EQ(s.word, row.word) << "entry " << row.index;
  }
}

TEST_F(Tone, HalfTurnIncrementAlternatesBetweenOppositeEntries) {
  board.dac.clear_samples();
  phase_accum_main = 40u << 24;
  phase_incr_main = 0x80000000u;
  run_for(0.0001);
  ASSERT_GE(samples().size(), 4u);
  // Entries 40 and 168 are +1701 and -1701: the words 0x3000 | (2048 + v).
  // The first sample has already moved half a turn, to 168.
  for (size_t i = 0; i < samples().size(); ++i) EXPECT_EQ(samples()[i].word, i % 2 == 0 ? 0x315B : 0x3EA5) << i;
}

// The expander leaves SPI2 in 8-bit mode; every sample must still be one 16-bit word.
TEST_F(Tone, SampleAfterAnExpanderTransactionIsStillSixteenBits) {
  run_for(0.0001);
  SPI_Mode8();
  board.dac.clear_samples();
  run_for(0.0001);
  ASSERT_FALSE(samples().empty());
  EXPECT_EQ(board.diag.total(), 0);
}

TEST(TonePitchRule, IncrementsForFrequencies) {
  struct Case {
    float hz;
    unsigned int increment;
  };
  const Case cases[] = {
      {1000.0f, 42949672u},
      {400.0f, 17179870u},
      {0.0f, 0u},
      {50000.0f, 2147483647u},  // 2^31 exactly: saturates
      {1e6f, 2147483647u},
      {std::numeric_limits<float>::infinity(), 2147483647u},
      {std::numeric_limits<float>::quiet_NaN(), 2147483647u},
      {-1000.0f, static_cast<unsigned int>(-42949672)},  // two's complement: the phase runs backwards
      {-50000.0f, 0x80000000u},                          // -2^31 is representable
      {-1e6f, 0x80000000u},
      {-std::numeric_limits<float>::infinity(), 0x80000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(tone_phase_increment(c.hz), c.increment) << c.hz << " Hz";
}

// Frequency from rising zero crossings, interpolated between samples.
double measured_frequency(const std::vector<sim::DacSample>& samples) {
  std::vector<double> crossings;
  for (size_t i = 1; i < samples.size(); ++i) {
    double a = samples[i - 1].level - 2048.0, b = samples[i].level - 2048.0;
    if (a < 0 && b >= 0) {
      double fraction = -a / (b - a);
      crossings.push_back(sim::cycles_to_seconds(samples[i - 1].at) +
                          fraction * sim::cycles_to_seconds(samples[i].at - samples[i - 1].at));
    }
  }
  if (crossings.size() < 2) return 0;
  return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

TEST_F(Tone, ThousandHertzComesOutAQuarterPercentLow) {
  phase_incr_main = tone_phase_increment(1000.0f);
  board.dac.clear_samples();
  run_for(0.2);
  EXPECT_NEAR(measured_frequency(samples()), 997.5, 0.5);
}

}  // namespace
