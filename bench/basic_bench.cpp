// Interpreter throughput on the host, both builds: top-level statements per
// second, passes per second of a counting loop and of a loop with print, and
// runs per second of examples/primes.bas (primes to 1000); what the programs
// print goes to /dev/null. Each run goes through the
// BASIC thread as the consoles drive it (one scheduler turn per call), so the
// earlier build's turns per statement and per pass are part of the figure.
// sim_ns_per_item is the simulated time that the board's costed points
// (scheduler turns) add per item.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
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
  FILE* sink = std::fopen("/dev/null", "w");
  FILE* saved = stdout;
  stdout = sink;
  for (auto _ : state) {
    if (!basic_host::run_program(build, program.c_str())) state.SkipWithError("did not finish");
    ++runs;
  }
  stdout = saved;
  std::fclose(sink);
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

void BM_PrintLoopPasses(benchmark::State& state) {
  run_many(state, "for j = 1 to " + std::to_string(kPasses) + " { print j ; } ;", kPasses);
}

void BM_PrimesTo1000(benchmark::State& state) {
  std::ifstream in(EXAMPLES_DIR "/primes.bas");
  std::stringstream text;
  text << "a = 1000 ; " << in.rdbuf();
  if (!in) state.SkipWithError("cannot read " EXAMPLES_DIR "/primes.bas");
  run_many(state, text.str(), 1);
}

BENCHMARK(BM_TopLevelStatements)->ArgName("early")->Arg(0)->Arg(1);
BENCHMARK(BM_CountingLoopPasses)->ArgName("early")->Arg(0)->Arg(1);
BENCHMARK(BM_PrintLoopPasses)->ArgName("early")->Arg(0)->Arg(1);
BENCHMARK(BM_PrimesTo1000)->ArgName("early")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
