// The orders the models promise, whatever path they take to keep them: the
// interrupt controller's choice among pending requests, events that handlers
// re-arm, and which pin listeners are told, in what order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board/sfr.h"
#include "sim/board.h"

namespace {

namespace irq = board::irq;

struct Line {
  int irq, priority, sub;
};

// Enables a request line at its vector's priority and sub-priority, and raises it.
void raise_line(sim::Board& b, const Line& l) {
  int vector = sim::Intc::vector_of(l.irq);
  std::uint32_t ipc = IPC0.addr + 0x10 * static_cast<std::uint32_t>(vector / 4);
  b.write(ipc + board::kClrOffset, IPC_IP_MASK(vector) | IPC_IS_MASK(vector));
  b.write(ipc + board::kSetOffset, static_cast<std::uint32_t>(l.priority) << IPC_IP_SHIFT(vector) |
                                       static_cast<std::uint32_t>(l.sub) << IPC_IS_SHIFT(vector));
  b.write((l.irq < 32 ? IEC0.addr : IEC1.addr) + board::kSetOffset, 1u << (l.irq & 31));
  b.intc.raise(l.irq);
}

TEST(Interrupts, TopRequestIsHighestPriorityThenSubPriorityThenLowestVectorInAnyRaiseOrder) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    int top_vector;
  };
  const Case cases[] = {
      {"priority first", {{irq::kTimer2, 2, 3}, {irq::kTimer5, 5, 0}}, board::vector::kTimer5},
      {"then sub-priority", {{irq::kTimer2, 3, 1}, {irq::kTimer5, 3, 2}}, board::vector::kTimer5},
      {"then the lower vector", {{irq::kTimer5, 3, 1}, {irq::kTimer2, 3, 1}}, board::vector::kTimer2},
      {"priority 0 is never taken", {{irq::kTimer2, 0, 3}, {irq::kTimer5, 1, 0}}, board::vector::kTimer5},
      {"lines sharing a vector", {{irq::kUart2Rx, 4, 0}, {irq::kUart2Tx, 4, 0}, {irq::kTimer5, 4, 0}},
       board::vector::kTimer5},
  };
  for (const Case& c : cases) {
    for (bool reversed : {false, true}) {
      sim::Board b;
      std::vector<Line> lines = c.lines;
      if (reversed) std::reverse(lines.begin(), lines.end());
      for (const Line& l : lines) raise_line(b, l);
      b.intc.raise(lines.front().irq);  // raising a flagged line again changes nothing
      EXPECT_EQ(b.intc.top_vector(), c.top_vector) << c.what << (reversed ? ", reversed" : "");
    }
  }
}

TEST(Interrupts, ClearingOneLineOfTheTopVectorKeepsTheOtherPending) {
  sim::Board b;
  for (const Line& l : {Line{irq::kTimer2, 2, 0}, Line{irq::kUart2Rx, 6, 0}, Line{irq::kUart2Tx, 6, 0}})
    raise_line(b, l);
  ASSERT_EQ(b.intc.top_vector(), board::vector::kUart2);
  b.intc.clear(irq::kUart2Rx);
  EXPECT_EQ(b.intc.top_vector(), board::vector::kUart2);
  b.write(IFS1.addr + board::kClrOffset, 1u << (irq::kUart2Tx & 31));
  EXPECT_EQ(b.intc.top_vector(), board::vector::kTimer2);
  EXPECT_EQ(b.intc.top_priority(), 2);
}

// A handler that re-arms events: those due at one cycle still fire in creation order.
TEST(Clock, EventsArmedByHandlersKeepTimeThenCreationOrder) {
  sim::Clock clock;
  std::vector<std::pair<char, sim::Cycles>> fired;
  struct Ctx {
    sim::Clock* clock;
    std::vector<std::pair<char, sim::Cycles>>* fired;
    char id;
    sim::Event* rearm = nullptr;   // armed again this far ahead
    sim::Cycles period = 0;
    sim::Event* also = nullptr;    // armed once, at the first firing, one period ahead
  };
  auto note = [](void* p) {
    auto* c = static_cast<Ctx*>(p);
    c->fired->emplace_back(c->id, c->clock->now());
    if (c->rearm) c->rearm->schedule_in(c->period);
    if (c->also) c->also->schedule_in(c->period), c->also = nullptr;
  };
  Ctx periodic{&clock, &fired, 'P'}, once{&clock, &fired, 'O'}, armed{&clock, &fired, 'A'};
  sim::Event p(clock, "p", note, &periodic), o(clock, "o", note, &once), a(clock, "a", note, &armed);
  periodic.rearm = &p, periodic.period = 4, periodic.also = &a;
  p.schedule_at(4);
  o.schedule_at(8);
  clock.advance_to(12);
  const std::vector<std::pair<char, sim::Cycles>> expected = {{'P', 4}, {'P', 8}, {'O', 8}, {'A', 8}, {'P', 12}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.next_deadline(), 16u);
}

class Named : public sim::PinListener {
 public:
  Named(char id, std::string* log) : id_(id), log_(log) {}
  void pin_changed(sim::Pin pin, bool, sim::Cycles) override { *log_ += std::string(1, id_) + std::to_string(pin.bit); }

 private:
  char id_;
  std::string* log_;
};

TEST(Port, ListenersHearOnlyTheirPinsInSignUpOrder) {
  sim::Clock clock;
  sim::Diagnostics diag{clock};
  sim::PortModel port(sim::Port::B, clock, diag);
  constexpr std::uint32_t kTris = 0x10, kLatInv = 0x3C;  // TRISB, LATBINV
  std::string log;
  Named one('1', &log), all('a', &log);
  port.add_listener(&one, 1u << 3);
  port.add_listener(&all);
  port.add_listener(&one, 1u << 5);  // adds to its mask; keeps its place
  port.write(kTris, 0);
  port.write(kLatInv, 1u << 3 | 1u << 5 | 1u << 7);
  EXPECT_EQ(log, "13a315a5a7");
  log.clear();
  port.remove_listener(&one);
  port.write(kLatInv, 1u << 3 | 1u << 7);
  EXPECT_EQ(log, "a3a7");
}

}  // namespace
