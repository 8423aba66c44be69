// Simulator speed: simulated seconds per wall second, side by side for the
// host build and the chip image on the emulated core (the `board` runner), for
//   - sched_bench idle at its prompt (the scheduler running the counting
//     threads flat out),
//   - sched_bench_tone, the same with the Timer2 interrupt configured, so the
//     tone routine sends 99 750 DAC words a second beside it (host only),
//   - basic_console at its prompt with a 440 Hz tone playing,
//   - basic_console typed at without a pause (t, its uptime, over and over:
//     a console byte every character time), each run once as it is and once
//     with --record, the run whose every input the recording notes;
// and the cost of --coverage on the images' runs (CoverageCost) and of
// --timeline on basic_console's, both targets (TimelineCost).
// Each iteration is one run of the built program, paced fast, for
// kSimulatedSeconds. ToneRoutineCycles runs basic_console's image once and
// reports the tone routine's cycles per sample as the core measures them,
// from interrupt entry to eret, against the 401 cycles between samples.
// HostInstructions counts, with callgrind, the host instructions the image
// runner spends per instruction the core runs (its --core-stats), over the
// difference of two run lengths so that start-up and the end cancel out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kSimulatedSeconds = 5.0;
constexpr double kCyclesPerSample = 401;  // Timer2's period: 40 MHz / 401 samples a second
constexpr int kToneVector = 8;            // Timer2

enum Target { kHost, kImage };

std::string quoted(const std::string& word) { return "'" + word + "'"; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string command(const char* name, const char* host_path, Target target) {
  if (target == kHost) return quoted(host_path);
  return quoted(BOARD_RUNNER_PATH) + " " + quoted(std::string(CHIP_IMAGE_DIR) + "/" + name + ".elf");
}

void run_program(benchmark::State& state, const std::string& program, const std::string& options) {
  bool own_input = options.find('<') != std::string::npos;
  std::string line = program + " --run-for=" + std::to_string(kSimulatedSeconds) + " " + options +
                     (own_input ? "" : " </dev/null") + " >/dev/null";
  for (auto _ : state) {
    if (std::system(line.c_str()) != 0) {
      state.SkipWithError("the program did not end with status 0");
      return;
    }
  }
  state.counters["sim_s_per_wall_s"] =
      benchmark::Counter(kSimulatedSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const char kPlay440[] = "'--send=0:f 440\\r'";

void BM_SchedBenchIdle(benchmark::State& state, Target target) {
  run_program(state, command("sched_bench", SCHED_BENCH_PATH, target), "");
}
void BM_SchedBenchWithTone(benchmark::State& state) { run_program(state, quoted(SCHED_BENCH_TONE_PATH), ""); }
void BM_BasicConsoleTone(benchmark::State& state, Target target) {
  run_program(state, command("basic_console", BASIC_CONSOLE_PATH, target), kPlay440);
}

// Commands typed back to back for the whole run: more bytes than the line
// takes in kSimulatedSeconds.
std::string typing_input() {
  std::string path = "/tmp/sim_speed_bench_typing_" + std::to_string(getpid()) + ".txt";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 12000; ++i) out << "t\r";
  return path;
}

void BM_BasicConsoleTyping(benchmark::State& state, Target target, bool recorded) {
  std::string input = typing_input(), recording = input + ".rec";
  std::string options = (recorded ? "--record=" + quoted(recording) : std::string()) + " <" + quoted(input);
  run_program(state, command("basic_console", BASIC_CONSOLE_PATH, target), options);
  std::remove(input.c_str());
  std::remove(recording.c_str());
}

// The board runner's --isr-cycles line for the tone's vector.
void BM_ToneRoutineCycles(benchmark::State& state) {
  std::string err = "/tmp/sim_speed_bench_" + std::to_string(getpid()) + ".err";
  std::string line = command("basic_console", BASIC_CONSOLE_PATH, kImage) + " --run-for=2 --isr-cycles " + kPlay440 +
                     " </dev/null >/dev/null 2>" + quoted(err);
  for (auto _ : state) {
    if (std::system(line.c_str()) != 0) return state.SkipWithError("the image did not end with status 0");
  }
  std::string all = read_text(err);
  std::remove(err.c_str());
  // A plain search: std::regex would add ten seconds to the build.
  std::string key = "vector " + std::to_string(kToneVector) + ": ";
  std::size_t at = all.find(key);
  double samples = 0, cycles = 0;
  if (at == std::string::npos ||
      std::sscanf(all.c_str() + at + key.size(), "%lf entries, %lf cycles each", &samples, &cycles) != 2)
    return state.SkipWithError("no cycle count for the tone's vector");
  state.counters["samples"] = samples;
  state.counters["cycles_per_sample"] = cycles;
  state.counters["share_left_to_threads"] = 1 - cycles / kCyclesPerSample;
}

// One run of `plain`, then one of `with`: the ratio of their wall times, or
// a negative one when either did not end with status 0.
double side_by_side(const std::string& plain, const std::string& with) {
  auto wall = [](const std::string& line) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(line.c_str());
    return status == 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
  };
  const double without = wall(plain), taken = wall(with);
  return without > 0 && taken > 0 ? taken / without : -1;
}

// The cost of an output on a run: in each iteration the run without it,
// then the same writing it to `file`, and the ratio of their wall times.
void measure_cost(benchmark::State& state, const std::string& plain, const std::string& option,
                  const std::string& file, const char* counter) {
  double ratio = 0;
  for (auto _ : state) {
    if ((ratio = side_by_side(plain, plain + " " + option + "=" + quoted(file))) < 0)
      return state.SkipWithError("the run did not end with status 0");
  }
  std::remove(file.c_str());
  state.counters[counter] = ratio;
}

std::string plain_run(const std::string& program, const char* options) {
  return program + " --run-for=" + std::to_string(kSimulatedSeconds) + " " + options + " </dev/null >/dev/null";
}

// --coverage on a run of the image.
void BM_CoverageCost(benchmark::State& state, const char* name, const char* host_path, const char* options) {
  measure_cost(state, plain_run(command(name, host_path, kImage), options), "--coverage",
               "/tmp/sim_speed_bench_" + std::to_string(getpid()) + ".info", "coverage_over_plain");
}

// --timeline (its default tracks) on basic_console with its tone.
void BM_TimelineCost(benchmark::State& state, Target target) {
  measure_cost(state, plain_run(command("basic_console", BASIC_CONSOLE_PATH, target), kPlay440), "--timeline",
               "/tmp/sim_speed_bench_" + std::to_string(getpid()) + ".json", "timeline_over_plain");
}

// The number after `key` in `text`, or -1.
double number_after(const std::string& text, const std::string& key) {
  std::size_t at = text.find(key);
  double value = -1;
  if (at == std::string::npos || std::sscanf(text.c_str() + at + key.size(), "%lf", &value) != 1) return -1;
  return value;
}

// Host instructions (callgrind's total, thousands separators dropped) and
// the core's instructions of one run of the image for `seconds`.
bool count_run(const char* name, const std::string& options, double seconds, double& host, double& guest) {
  std::string err = "/tmp/sim_speed_bench_" + std::to_string(getpid()) + ".err";
  std::string line = "valgrind --tool=callgrind --callgrind-out-file=/dev/null " + command(name, "", kImage) +
                     " --run-for=" + std::to_string(seconds) + " --core-stats " + options + " </dev/null >/dev/null 2>" +
                     quoted(err);
  bool ran = std::system(line.c_str()) == 0;
  std::string text = read_text(err);
  std::remove(err.c_str());
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  host = number_after(text, "Collected : ");
  guest = number_after(text, "the core ran ");
  return ran && host > 0 && guest > 0;
}

void BM_HostInstructions(benchmark::State& state, const char* name, const char* options) {
  double host[2], guest[2];
  const double seconds[2] = {0.1, 0.4};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      if (!count_run(name, options, seconds[k], host[k], guest[k]))
        return state.SkipWithError("no counts from valgrind and --core-stats");
    }
  }
  state.counters["host_per_guest_instruction"] = (host[1] - host[0]) / (guest[1] - guest[0]);
  state.counters["guest_instructions_per_sim_s"] = (guest[1] - guest[0]) / (seconds[1] - seconds[0]);
}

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

BENCHMARK_CAPTURE(BM_SchedBenchIdle, host, kHost)->Apply(configure);
BENCHMARK_CAPTURE(BM_SchedBenchIdle, image, kImage)->Apply(configure);
BENCHMARK(BM_SchedBenchWithTone)->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTone, host, kHost)->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTone, image, kImage)->Apply(configure);
BENCHMARK_CAPTURE(BM_CoverageCost, basic_console, "basic_console", BASIC_CONSOLE_PATH, kPlay440)->Apply(configure);
BENCHMARK_CAPTURE(BM_CoverageCost, sched_demo, "sched_demo", SCHED_DEMO_PATH, kPlay440)->Apply(configure);
BENCHMARK_CAPTURE(BM_CoverageCost, sched_bench, "sched_bench", SCHED_BENCH_PATH, "")->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTyping, host, kHost, false)->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTyping, host_recorded, kHost, true)->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTyping, image, kImage, false)->Apply(configure);
BENCHMARK_CAPTURE(BM_BasicConsoleTyping, image_recorded, kImage, true)->Apply(configure);
BENCHMARK_CAPTURE(BM_TimelineCost, host, kHost)->Apply(configure);
BENCHMARK_CAPTURE(BM_TimelineCost, image, kImage)->Apply(configure);
BENCHMARK(BM_ToneRoutineCycles)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_HostInstructions, basic_console_tone, "basic_console", kPlay440)
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_HostInstructions, sched_bench_idle, "sched_bench", "")
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
