// Snapshots and going back, on basic_console's chip image playing its tone
// from power-on: writing a snapshot file and loading one (each under 10 ms),
// the reverse history's memory per simulated minute (at most 64 MB; kept:0
// is the same minute without it, for the time it costs) and one
// step back with 30 simulated seconds of history behind it (under 1 s), the
// step the debugger's reverse-stepi takes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "sim/debug/history.h"
#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/snapshot/snapshot.h"

namespace {

using namespace sim;

// The image on a board of its own, run to `seconds`, keeping the history as
// the debugger does (a keyframe at each look) when asked to.
struct ImageRun {
  explicit ImageRun(bool keep_history) {
    emulated::LoadResult loaded = emulated::read_elf_file(std::string(CHIP_IMAGE_DIR) + "/basic_console.elf");
    image = std::move(*loaded.image);
    cpu = std::make_unique<emulated::EmulatedCpu>(board);
    cpu->load(image);
    cpu->reset();
    history = std::make_unique<debug::History>(*cpu);
    if (keep_history) cpu->supervise(&keeper), keeper.history = history.get(), history->restart();
  }
  void run_to(double seconds) { cpu->run_until(seconds_to_cycles(seconds)); }

  // Keyframes at the looks, as a debugger that is attached takes them.
  struct Keeper : emulated::Supervisor, m4k::Observer {
    debug::History* history = nullptr;
    m4k::Observer& observer() override { return *this; }
    bool observes() const override { return false; }
    Cycles look_at(Cycles now) override { return std::max(history->next_keyframe_at(), now + 1); }
    bool look(m4k::Stop) override {
      history->at_boundary();
      return false;
    }
  } keeper;

  Board board;
  emulated::ElfImage image;
  std::unique_ptr<emulated::EmulatedCpu> cpu;
  std::unique_ptr<debug::History> history;
};

std::string scratch_file() { return "/tmp/time_travel_bench." + std::to_string(getpid()) + ".snap"; }

void SnapshotWrite(benchmark::State& state) {
  ImageRun run(false);
  run.run_to(2);
  snapshot::ImageDigest digest = snapshot::image_digest(run.image);
  std::string path = scratch_file();
  for (auto _ : state) {
    std::string why = snapshot::write_file(path, *run.cpu, digest, 0);
    if (!why.empty()) state.SkipWithError(why.c_str());
  }
  unlink(path.c_str());
}
BENCHMARK(SnapshotWrite)->Unit(benchmark::kMillisecond);

void SnapshotLoad(benchmark::State& state) {
  ImageRun run(false);
  run.run_to(2);
  snapshot::ImageDigest digest = snapshot::image_digest(run.image);
  std::string path = scratch_file();
  snapshot::write_file(path, *run.cpu, digest, 0);
  std::uint64_t layout = snapshot::layout(*run.cpu);
  for (auto _ : state) {
    std::string why;
    std::optional<snapshot::Loaded> loaded = snapshot::read_file(path, digest, layout, &why);
    if (!loaded || !snapshot::restore(*run.cpu, loaded->state)) state.SkipWithError("the snapshot did not load");
  }
  unlink(path.c_str());
}
BENCHMARK(SnapshotLoad)->Unit(benchmark::kMillisecond);

// A simulated minute with the history kept: its bytes, and the wall time
// beside the same minute without it.
void HistoryPerSimulatedMinute(benchmark::State& state) {
  double megabytes = 0, keyframes = 0;
  for (auto _ : state) {
    ImageRun run(state.range(0) != 0);
    run.run_to(60);
    megabytes = static_cast<double>(run.history->bytes()) / 1e6;
    keyframes = static_cast<double>(run.history->keyframes());
  }
  state.counters["MB_per_simulated_minute"] = megabytes;
  state.counters["keyframes"] = keyframes;
}
BENCHMARK(HistoryPerSimulatedMinute)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// One instruction back at a time from 30 simulated seconds in.
void StepBackWith30SecondsOfHistory(benchmark::State& state) {
  ImageRun run(true);
  run.run_to(30);
  for (auto _ : state) {
    debug::Point here = run.history->now();
    run.history->go_to({here.instructions - 1, 0, 0});
  }
  state.counters["history_MB"] = static_cast<double>(run.history->bytes()) / 1e6;
}
BENCHMARK(StepBackWith30SecondsOfHistory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
