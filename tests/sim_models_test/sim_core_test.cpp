// The clock, the bus and interrupt dispatch: the core every model sits on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/board.h"
#include "board/sfr.h"
#include "sim/board.h"

namespace {

// Drives the simulated clock, the register bus and interrupt dispatch with small hand-made cases
// and checks what each one records. The clock tests hand every event a callback and a context
// pointer, then advance time and look at what fired. The interrupt tests build a board first,
// because the register names and the shared test routine act on the current board. They then set
// priority, enable bit and global enable in differing orders and read two globals the routine
// fills in. Those globals outlive each board, so a test zeroes the count before it starts.
TEST(Clock, EventsFireInTimeOrderThenCreationOrder) {
  sim::Clock clock;
  std::vector<int> order;
  struct Ctx { std::vector<int>* order; int id; };
  Ctx a{&order, 1}, b{&order, 2}, c{&order, 3};
  auto note = [](void* p) { auto* ctx = static_cast<Ctx*>(p); ctx->order->push_back(ctx->id); };
  sim::Event ea(clock, "a", note, &a), eb(clock, "b", note, &b), ec(clock, "c", note, &c);
  ec.schedule_at(10);
  eb.schedule_at(20);
  ea.schedule_at(20);
  // Stops one cycle short of 20, so only c has fired; the next single cycle lands on 20 exactly,
  // which is enough to fire a and b.
  clock.advance(19);
  EXPECT_EQ(order, (std::vector<int>{3}));
  clock.advance(1);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(clock.now(), 20u);
}

// An armed event armed again moves in the queue either way, and among events
// due at its new cycle takes its creation order's place.
TEST(Clock, EventsArmedAgainMoveToTheirNewPlace) {
  sim::Clock clock;
  std::vector<std::pair<int, sim::Cycles>> order;
  struct Ctx { sim::Clock* clock; std::vector<std::pair<int, sim::Cycles>>* order; int id; };
  Ctx a{&clock, &order, 1}, b{&clock, &order, 2}, c{&clock, &order, 3}, d{&clock, &order, 4};
  auto note = [](void* p) { auto* x = static_cast<Ctx*>(p); x->order->emplace_back(x->id, x->clock->now()); };
  sim::Event ea(clock, "a", note, &a), eb(clock, "b", note, &b), ec(clock, "c", note, &c), ed(clock, "d", note, &d);
  ea.schedule_at(30);
  eb.schedule_at(20);
  ec.schedule_at(10);
  ed.schedule_at(10);
  ea.schedule_at(10);  // sooner: before c and d, made after it
  ec.schedule_at(40);  // later: last
  eb.schedule_at(20);  // the same time: where it was
  EXPECT_EQ(clock.next_deadline(), 10u);
  // One long advance crosses every deadline, yet each handler reads its own due cycle from the
  // clock, not 100.
  clock.advance(100);
  const std::vector<std::pair<int, sim::Cycles>> expected = {{1, 10}, {4, 10}, {2, 20}, {3, 40}};
  EXPECT_EQ(order, expected);
}

TEST(Clock, CancelledEventNeverFires) {
  sim::Clock clock;
  int fired = 0;
  sim::Event e(clock, "e", [](void* p) { ++*static_cast<int*>(p); }, &fired);
  e.schedule_in(5);
  e.cancel();
  clock.advance(100);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(clock.next_deadline(), sim::Clock::kNever);
}

// The arguments are old value, alias offset, written value and writable mask. Offset 0x4 clears,
// 0x8 sets, 0xC inverts and 0x0 writes plainly: in the last case the high nibble F is kept and
// only the 2 of 0x12 gets in, giving 0xF2.
TEST(Bus, AliasesChangeOnlyWritableBits) {
  EXPECT_EQ(sim::apply_alias(0xF0, 0x4, 0x30, 0xFF), 0xC0u);
  EXPECT_EQ(sim::apply_alias(0xF0, 0x8, 0x0F, 0xFF), 0xFFu);
  EXPECT_EQ(sim::apply_alias(0xF0, 0xC, 0xFF, 0x0F), 0xFFu);
  EXPECT_EQ(sim::apply_alias(0xF0, 0x0, 0x12, 0x0F), 0xF2u);
}

TEST(Bus, UnmappedAccessIsCountedAndReadsZero) {
  sim::Board b;
  EXPECT_EQ(b.read(0xBF8FFF00), 0u);
  b.write(0xBF8FFF00, 1);
  // The read and the write each count once.
  EXPECT_EQ(b.diag.count("bus.unmapped"), 2);
}

int g_taken = 0;
// Starts at -1, which no interrupt level equals.
int g_level_seen = -1;
BOARD_ISR(TestTimer2Routine, board::vector::kTimer2, 2) {
  ++g_taken;
  g_level_seen = sim::Board::current().current_level();
  // The routine must drop its own request, or the flag would still be pending on return.
  IFS0CLR = IFS0_T2IF;
}

TEST(Interrupts, TakenOnlyWhenEnabledPrioritisedAndGloballyOn) {
  sim::Board b;
  g_taken = 0;
  INTCONSET = INTCON_MVEC;
  // The flag is latched while the line is still disabled, so the request survives until the last
  // condition is met.
  b.intc.raise(board::irq::kTimer2);
  IEC0SET = IEC0_T2IE;
  EXPECT_EQ(g_taken, 0);  // priority 0: never taken
  IPC2SET = 2u << IPC_IP_SHIFT(board::vector::kTimer2);
  EXPECT_EQ(g_taken, 0);  // interrupts still off globally
  b.enable_interrupts();
  EXPECT_EQ(g_taken, 1);
  EXPECT_EQ(g_level_seen, 2);
  EXPECT_EQ(b.current_level(), 0);
  EXPECT_FALSE(b.intc.flagged(board::irq::kTimer2));
}

TEST(Interrupts, MaskedRequestWaitsUntilUnmasked) {
  sim::Board b;
  g_taken = 0;
  INTCONSET = INTCON_MVEC;
  IPC2SET = 2u << IPC_IP_SHIFT(board::vector::kTimer2);
  b.enable_interrupts();
  b.intc.raise(board::irq::kTimer2);
  EXPECT_EQ(g_taken, 0);
  // The unmasking write is itself enough to take the waiting request; no further time has to be
  // spent.
  IEC0SET = IEC0_T2IE;
  EXPECT_EQ(g_taken, 1);
}

TEST(Interrupts, RoutineTakenAtAnotherLevelThanItsOwnIsReported) {
  sim::Board b;
  g_taken = 0;
  INTCONSET = INTCON_MVEC;
  IPC2SET = 3u << IPC_IP_SHIFT(board::vector::kTimer2);  // the routine is built for level 2
  IEC0SET = IEC0_T2IE;
  b.enable_interrupts();
  b.intc.raise(board::irq::kTimer2);
  b.spend(1);  // taken at the next costed point
  EXPECT_EQ(g_taken, 1);
  // The level comes from the priority register, not from the routine, which still runs despite the
  // mismatch.
  EXPECT_EQ(g_level_seen, 3);
  EXPECT_EQ(b.diag.count("cpu.level_mismatch"), 1);
}

}  // namespace
