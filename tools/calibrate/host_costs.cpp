// host-costs: what the host build charges, measured on its own simulated
// board, for scripts/calibrate-time.sh to set beside the chip image's cycles.
//   host-costs interrupts          each interrupt routine's cycles per entry, with
//                                  the tone and the millisecond tick running
//   host-costs work [--early] FILE the work hints a BASIC program fires, by kind,
//                                  and the cycles its run took
//   host-costs draw                cycles of 1000 calls of each drawing call the
//                                  image's profile shows by itself, with the tone
//                                  playing: a 2 x 2 box, a pixel
//   host-costs kinds               the kinds of work the table has a cost for
//   host-costs tone-setup          cycles of the tone's DAC set-up, its sine table included
// Output: one "name value" pair a line, after what the program prints. Exit status 2 for bad usage, 1 when
// the program stops with an error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/common/tone.h"
#include "basic/builds.h"
#include "board/sfr.h"
#include "board/work.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "sim/board.h"
#include "tools/basic_run/basic_host.h"

namespace {

struct WorkKind {
  const char* name;
  const char* what;
};
constexpr WorkKind kWorkKinds[] = {
#define HOST_COSTS_KIND(name, what) {#name, what},
    BOARD_WORK_KINDS(HOST_COSTS_KIND)
#undef HOST_COSTS_KIND
};

// The kinds of work, one "Name what" a line: the calibration's list.
int kinds() {
  for (const WorkKind& kind : kWorkKinds) std::printf("%s %s\n", kind.name, kind.what);
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: host-costs interrupts | host-costs draw | host-costs kinds | host-costs tone-setup |\n                       host-costs work [--early] FILE\n");
  return 2;
}

// The tone's routine and the millisecond tick running, as in sched_demo.
void play_tone_with_tick() {
  tone_setup_timer();
  tone_enable_interrupt();
  tone_setup_dac();
  basic_host::start_millisecond_tick();
}

int interrupts() {
  sim::Board board;
  play_tone_with_tick();
  sim::Cycles end = board.clock.now() + sim::kSysclkHz;
  while (board.clock.now() < end) board.spend_busy_wait_pass();
  for (int v : {board::vector::kTimer2, board::vector::kTimer5}) {
    const sim::Board::VectorTime& t = board.vector_time(v);
    std::printf("vector_%d_entries %llu\nvector_%d_cycles %llu\n", v, static_cast<unsigned long long>(t.entries), v,
                static_cast<unsigned long long>(t.cycles));
  }
  return 0;
}

int tone_setup() {
  sim::Board board;
  const sim::Cycles start = board.clock.now();
  tone_setup_dac();
  std::printf("tone_setup_cycles %llu\n", static_cast<unsigned long long>(board.clock.now() - start));
  return 0;
}

// With the tone playing: a call's cycles take in the samples that cut into
// it, less what of them the wire's waits hide, as the image's cycles a call
// do in sched_demo's profile.
int draw() {
  sim::Board board;
  play_tone_with_tick();
  tft_init_hw();
  tft_begin();
  constexpr int kCalls = 1000;
  auto cycles_of = [&](auto call) {
    const sim::Cycles start = board.clock.now();
    for (int i = 0; i < kCalls; ++i) call(i);
    return static_cast<unsigned long long>(board.clock.now() - start);
  };
  std::printf("box_2x2_cycles %llu\n", cycles_of([](int i) { tft_fillRect(static_cast<short>(i % 200), 10, 2, 2, 0xFFFF); }));
  std::printf("pixel_cycles %llu\n", cycles_of([](int i) { tft_drawPixel(static_cast<short>(i % 200), 10, 0xFFFF); }));
  std::printf("calls %d\n", kCalls);
  return 0;
}

int work(bool early, const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "host-costs: %s: cannot read it\n", file);
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const UbasicBuild& build = early ? ubasic_build_early : ubasic_build_current;
  sim::Board board;
  basic_host::start_millisecond_tick();
  board.count_work(true);
  sim::Cycles start = board.clock.now();
  basic_host::RunCounts counts;
  basic_host::run_program(build, text.c_str(), &counts);
  sim::Cycles cycles = board.clock.now() - start;
  if (build.error().fault != UbasicFault::kNone) {
    std::fprintf(stderr, "host-costs: %s stopped with an error\n", file);
    return 1;
  }
  for (int k = 0; k < static_cast<int>(board::Work::kCount); ++k)
    std::printf("%s %llu\n", kWorkKinds[k].name, static_cast<unsigned long long>(board.work_count(static_cast<board::Work>(k))));
  std::printf("turns %llu\ncycles %llu\n", static_cast<unsigned long long>(counts.turns),
              static_cast<unsigned long long>(cycles));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "interrupts") == 0) return interrupts();
  if (argc == 2 && std::strcmp(argv[1], "draw") == 0) return draw();
  if (argc == 2 && std::strcmp(argv[1], "kinds") == 0) return kinds();
  if (argc == 2 && std::strcmp(argv[1], "tone-setup") == 0) return tone_setup();
  if (argc == 3 && std::strcmp(argv[1], "work") == 0) return work(false, argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "work") == 0 && std::strcmp(argv[2], "--early") == 0)
    return work(true, argv[3]);
  return usage();
}
