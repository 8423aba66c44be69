// The board's busy-waits: a wait on a status register, and a run of relax
// hints, end at the very cycle spinning them ends, with the same word and the
// interrupt routines on the way entered at the same cycles, whether the board
// passes over the repeats or spins every pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/plib.h"
#include "board/work.h"
#include "board/sfr.h"
#include "sim/board.h"
#include "tests/console_uart.h"

namespace {

constexpr int kLevel = 3;
constexpr std::uint32_t kSlowDivider = 200;  // SCK = PBCLK / 200: an 8-bit frame of 1600 cycles
constexpr std::uint32_t kTickPeriod = 499;   // Timer5: a request every 500 cycles, three in a frame

// What the Timer5 routine does besides counting its entries.
enum class Routine { kNothing, kStartsAFrame, kSetsTheFlag };

Routine g_routine = Routine::kNothing;
std::vector<sim::Cycles> g_entries;
volatile int g_flag = 0;

void tick_routine() {
  IFS0CLR = IFS0_T5IF;
  g_entries.push_back(sim::Board::current().clock.now());
  if (g_routine == Routine::kStartsAFrame) {
    if (g_entries.size() == 2) SPI1BUF = 0x55;          // a second frame queued: busy for longer
    if (g_entries.size() == 4) (void)SPI1BUF.read();   // the first frame's answer, in time
  }
  if (g_routine == Routine::kSetsTheFlag && g_entries.size() == 3) g_flag = 1;
}

// The frames reach no device: every chip select on port B driven high.
void deselect_all() {
  constexpr std::uint32_t kSelects = BIT(sim::wiring::kTftCs.bit) | BIT(sim::wiring::kDacCs.bit) |
                                     BIT(sim::wiring::kExpanderCs.bit);
  ANSELB = 0;
  LATBSET = kSelects;
  TRISBCLR = kSelects;
}

enum class Wait { kSpiIdle, kSpiIdleGivingUp, kTimerCountBit, kRelaxUntilFlag, kRelaxAndWorkUntilFlag };

struct Case {
  const char* name;
  Wait wait;
  bool ticks;            // Timer5 requests during the wait
  bool interrupts_on;    // Status.IE (off: the requests stay pending)
  Routine routine;
  bool passes_over;      // with the skip on, some passes are not spun
};

struct End {
  sim::Cycles at = 0;
  std::uint32_t word = 0;
  std::vector<sim::Cycles> entries;
  std::uint64_t passed_over = 0;
};

End run(const Case& c, sim::Cycles phase, bool skip) {
  sim::Board b;
  b.set_poll_skip(skip);
  sim::VectorBinding saved = sim::vector_binding(board::vector::kTimer5);
  sim::vector_binding(board::vector::kTimer5) = {tick_routine, kLevel};
  g_routine = c.routine;
  g_entries.clear();
  g_flag = 0;

  deselect_all();
  SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8, kSlowDivider);
  T2CON = 0;
  PR2 = 0xFFFF;
  T2CONSET = TxCON_ON;  // 1:1, counting through the whole wait
  if (c.ticks) {
    PR5 = kTickPeriod;
    IPC5SET = static_cast<std::uint32_t>(kLevel) << IPC_IP_SHIFT(board::vector::kTimer5);
    IEC0SET = IEC0_T5IE;
    T5CONSET = TxCON_ON;
  }
  if (c.interrupts_on) INTEnableSystemMultiVectoredInt();
  SPI1BUF = 0xA5;
  b.spend(phase);  // every phase of the passes against the events

  End end;
  switch (c.wait) {
    case Wait::kSpiIdle: end.word = b.wait_until(SPI1STAT.addr, SPIxSTAT_SPIBUSY, 0); break;
    case Wait::kSpiIdleGivingUp:
      end.word = b.wait_until(SPI1STAT.addr, SPIxSTAT_SPIBUSY, 0, b.clock.now() + 1000);
      break;
    case Wait::kTimerCountBit: end.word = b.wait_until(TMR2.addr, 1u << 10, 1u << 10); break;
    case Wait::kRelaxUntilFlag:
      while (!g_flag) board::relax();
      break;
    case Wait::kRelaxAndWorkUntilFlag:  // a work hint in each pass: no pass repeats the one before
      while (!g_flag) {
        board::relax();
        board::work(board::Work::kToken);
      }
      break;
  }
  end.at = b.clock.now();
  end.entries = g_entries;
  end.passed_over = b.passes_passed_over();
  EXPECT_EQ(b.diag.total(), 0);
  sim::vector_binding(board::vector::kTimer5) = saved;
  return end;
}

TEST(BoardWaits, PassingOverRepeatsEndsExactlyAsSpinningThem) {
  const Case cases[] = {
      {"frame in flight", Wait::kSpiIdle, false, false, Routine::kNothing, true},
      {"requests taken during the wait", Wait::kSpiIdle, true, true, Routine::kNothing, true},
      {"a routine makes the channel busy again", Wait::kSpiIdle, true, true, Routine::kStartsAFrame, true},
      {"requests pending with interrupts off", Wait::kSpiIdle, true, false, Routine::kNothing, true},
      {"giving up before the frame ends", Wait::kSpiIdleGivingUp, true, true, Routine::kNothing, true},
      {"a count that moves without an event", Wait::kTimerCountBit, true, true, Routine::kNothing, false},
      {"relaxing until a routine sets a flag", Wait::kRelaxUntilFlag, true, true, Routine::kSetsTheFlag, true},
      {"relaxing and working until a routine sets a flag", Wait::kRelaxAndWorkUntilFlag, true, true,
       Routine::kSetsTheFlag, false},
  };
  for (const Case& c : cases) {
    for (sim::Cycles phase = 0; phase < 4; ++phase) {
      SCOPED_TRACE(std::string(c.name) + ", phase " + std::to_string(phase));
      End spun = run(c, phase, false), passed = run(c, phase, true);
      EXPECT_EQ(passed.at, spun.at);
      EXPECT_EQ(passed.word, spun.word);
      EXPECT_EQ(passed.entries, spun.entries);
      EXPECT_EQ(spun.passed_over, 0u);
      EXPECT_EQ(passed.passed_over > 0, c.passes_over) << passed.passed_over;
      EXPECT_EQ(spun.entries.empty(), !c.ticks || !c.interrupts_on);
    }
  }
}

// The give-up time bounds a wait whose flag never comes: it ends at the
// first pass at or after that time, with the busy word.
TEST(BoardWaits, AWaitGivesUpAtItsTime) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "passing over" : "spinning");
    sim::Board b;
    b.set_poll_skip(skip);
    deselect_all();
    SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8, kSlowDivider);
    SPI1BUF = 0xA5;
    const sim::Cycles start = b.clock.now(), give_up = start + 1001;
    std::uint32_t word = b.wait_until(SPI1STAT.addr, SPIxSTAT_SPIBUSY, 0, give_up);
    EXPECT_NE(word & SPIxSTAT_SPIBUSY, 0u);
    EXPECT_GE(b.clock.now(), give_up);
    EXPECT_LT(b.clock.now(), give_up + sim::cost::kRegisterRead);
  }
}

// Each register the waits may pass over changes its word only at a clock
// event or a register write, and reading it changes nothing: stepped a cycle
// at a time through SPI frames back to back on both channels and UART bytes
// both ways, no word changes at a cycle that no event was due by.
TEST(BoardWaits, TheRepeatableRegistersChangeOnlyAtEvents) {
  sim::Board b;
  deselect_all();
  console_uart::open_console();
  SpiChnOpen(SPI_CHANNEL1, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8, 4);
  SpiChnOpen(SPI_CHANNEL2, SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE16, 6);
  SPI1BUF = 0x12, SPI1BUF = 0x34;  // on each, one frame shifting and one waiting in the buffer
  SPI2BUF = 0x5678, SPI2BUF = 0x9ABC;
  for (char c : {'a', 'b', 'c'}) U2TXREG = static_cast<std::uint32_t>(c);
  b.terminal.queue_input("xy");

  const board::Sfr listed[] = {SPI1STAT, SPI2STAT, U2STA};
  ASSERT_TRUE(b.bus.read_repeats(listed[0].addr));
  std::uint32_t words[3];
  int changes[3] = {};
  for (int i = 0; i < 3; ++i) words[i] = b.bus.read(listed[i].addr);
  const sim::Cycles end = b.clock.now() + 4 * console_uart::kFrame8N1;
  while (b.clock.now() < end) {
    const sim::Cycles due = b.clock.next_deadline();
    b.clock.advance(1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(b.bus.read_repeats(listed[i].addr));
      const std::uint32_t word = b.bus.read(listed[i].addr);
      ASSERT_EQ(b.bus.read(listed[i].addr), word) << "a read changed register " << i;
      if (word == words[i]) continue;
      ++changes[i];
      EXPECT_LE(due, b.clock.now()) << "register " << i << " changed at cycle " << b.clock.now() << " with no event";
      words[i] = word;
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_GE(changes[i], 2) << "register " << i;
  EXPECT_FALSE(b.bus.read_repeats(TMR2.addr));
  // A debugger's read leaves the receive buffers and FIFO as they are; the
  // statuses it reads as they are.
  std::uint32_t value = 0;
  for (board::Sfr popping : {U2RXREG, SPI1BUF, SPI2BUF}) EXPECT_FALSE(b.bus.peek(popping.addr, value));
  EXPECT_TRUE(b.bus.peek(U2STA.addr, value));
  EXPECT_EQ(value, b.bus.read(U2STA.addr));
}

}  // namespace
