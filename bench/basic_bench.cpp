// Interpreter throughput on the host, both builds: top-level statements per
// second, and passes per second of a counting loop. Each run goes through the
// BASIC thread as the consoles drive it (one scheduler turn per call), so the
// earlier build's turns per statement and per pass are part of the figure.
// sim_ns_per_item is the simulated time that the board's costed points
// (scheduler turns) add per item.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "basic/builds.h"
#include "sim/board.h"
#include "tools/basic_run/basic_host.h"

namespace {

const UbasicBuild& build_of(const benchmark::State& state) {
  return state.range(0) ? ubasic_build_early : ubasic_build_current;
}

void run_many(benchmark::State& state, const std::string& program, std::int64_t items_per_run) {
  const UbasicBuild& build = build_of(state);
  sim::Board board;
  basic_host::start_millisecond_tick();
  sim::Cycles start = board.clock.now();
  std::int64_t runs = 0;
  for (auto _ : state) {
    if (!basic_host::run_program(build, program.c_str())) state.SkipWithError("did not finish");
    ++runs;
  }
  std::int64_t items = runs * items_per_run;
  state.SetItemsProcessed(items);
  state.SetLabel(build.name);
  state.counters["sim_ns_per_item"] =
      sim::cycles_to_seconds(board.clock.now() - start) * 1e9 / static_cast<double>(items);
}

constexpr int kStatements = 1000;
constexpr int kPasses = 10000;

void BM_TopLevelStatements(benchmark::State& state) {
  std::string program;
  for (int i = 0; i < kStatements; ++i) program += "k = k + 1 ; ";
  run_many(state, program, kStatements);
}

void BM_CountingLoopPasses(benchmark::State& state) {
  run_many(state, "for j = 1 to " + std::to_string(kPasses) + " { k = k + 1 ; } ;", kPasses);
}

BENCHMARK(BM_TopLevelStatements)->ArgName("early")->Arg(0)->Arg(1);
BENCHMARK(BM_CountingLoopPasses)->ArgName("early")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
