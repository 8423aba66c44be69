// The chip's power-on in the process that runs the image
// (sim/emulated/power_on.h): a board reset after it has run a while runs on
// exactly as a board just made, cycle for cycle: the same console output,
// pin changes and panel picture, whatever was typed, pending or written
// over the image before.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sim/board.h"
#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/emulated/power_on.h"
#include "sim/probes/screenshot.h"

namespace {

using sim::Cycles;

// What a board shows from a point on: the console's bytes, each pin change
// timed from that point, and the panel's picture at the end.
struct Shown : sim::PinListener {
  explicit Shown(sim::Board& board) : board_(board) { board_.pins.add_listener(this); }
  ~Shown() override { board_.pins.remove_listener(this); }
  void pin_changed(sim::Pin pin, bool level, Cycles at) override {
    changes.emplace_back(pin.key(), level, at - from);
  }
  // From now on.
  void start() {
    from = board_.clock.now();
    console_from = board_.terminal.transcript().size();
    changes.clear();
  }
  std::string console() const { return board_.terminal.transcript().substr(console_from); }
  std::vector<std::uint8_t> picture() const {
    std::vector<std::uint8_t> rgb(std::size_t{sim::Panel::kWidth} * sim::Panel::kHeight * 3);
    sim::panel_rgb(board_.panel, rgb.data(), 3);
    return rgb;
  }

  sim::Board& board_;
  Cycles from = 0;
  std::size_t console_from = 0;
  std::vector<std::tuple<std::uint16_t, bool, Cycles>> changes;
};

TEST(PowerOn, ABoardResetAfterARunRunsOnAsABoardJustMade) {
  const Cycles kRun = sim::seconds_to_cycles(0.6);
  sim::emulated::LoadResult loaded = sim::emulated::read_elf_file(std::string(CHIP_IMAGE_DIR) + "/sched_demo.elf");
  ASSERT_TRUE(loaded.image) << loaded.error;
  const sim::emulated::ElfImage& image = *loaded.image;
  sim::emulated::PowerOn power_on(image);

  sim::Board fresh;
  sim::emulated::EmulatedCpu fresh_cpu(fresh);
  fresh_cpu.load(image);
  fresh_cpu.reset();
  Shown fresh_shown(fresh);
  fresh_shown.start();
  ASSERT_FALSE(fresh_cpu.run_until(kRun));

  sim::Board board;
  sim::emulated::EmulatedCpu cpu(board);
  cpu.load(image);
  cpu.reset();
  Shown shown(board);
  ASSERT_FALSE(cpu.run_until(sim::seconds_to_cycles(0.45)));
  board.terminal.queue_input(std::string(200, 'x') + "\r");  // typed, not yet taken: gone with the reset
  cpu.pause_at(board.clock.now() + 1000, [] { FAIL() << "a pause from before the reset"; });
  for (const sim::emulated::Segment& s : image.segments) {  // a debugger's writes: the reset places the image again
    const std::vector<std::uint8_t> zeros(s.bytes.size());
    ASSERT_TRUE(cpu.core().load(s.phys, zeros.data(), zeros.size()));
  }
  power_on.reset(cpu);
  EXPECT_EQ(board.clock.now(), 0u);
  shown.start();
  ASSERT_FALSE(cpu.run_until(kRun));

  EXPECT_FALSE(fresh_shown.console().empty());
  EXPECT_EQ(shown.console(), fresh_shown.console());
  EXPECT_FALSE(fresh_shown.changes.empty());
  EXPECT_EQ(shown.changes, fresh_shown.changes);
  EXPECT_TRUE(shown.picture() == fresh_shown.picture()) << "the panel shows what the fresh board's shows";
}

}  // namespace
