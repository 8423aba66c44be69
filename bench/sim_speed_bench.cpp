// Simulator speed: simulated seconds per wall second for sched_bench idle at
// its prompt (the scheduler running the counting threads flat out), and for
// the same program built with the Timer2 interrupt configured, so the tone
// routine sends 99 750 DAC words a second beside it. Each iteration is one run
// of the built executable, paced fast, for kSimulatedSeconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kSimulatedSeconds = 5.0;

void run_program(benchmark::State& state, const char* program) {
  std::string command = std::string("'") + program + "' --run-for=" + std::to_string(kSimulatedSeconds) +
                        " </dev/null >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the program did not end with status 0");
      return;
    }
  }
  state.counters["sim_s_per_wall_s"] =
      benchmark::Counter(kSimulatedSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SchedBenchIdle(benchmark::State& state) { run_program(state, SCHED_BENCH_PATH); }
void BM_SchedBenchWithTone(benchmark::State& state) { run_program(state, SCHED_BENCH_TONE_PATH); }

// On a shared machine one run can take twice as long as the next, so each
// program is run kRuns times and reported by median and by extremes: the
// "max" row's sim_s_per_wall_s is the best run, the one least disturbed.
constexpr int kRuns = 9;
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void configure(benchmark::internal::Benchmark* b) {
  b->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRuns)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest);
}

BENCHMARK(BM_SchedBenchIdle)->Apply(configure);
BENCHMARK(BM_SchedBenchWithTone)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
