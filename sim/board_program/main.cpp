// board: runs a chip image on the simulated board, with every device the
// board carries and the same options as the host programs.
//   board IMAGE.elf [options]
// A file that is no image for this chip is refused (exit status 2) before
// anything runs. The image's exit becomes the process's exit status; a
// general exception, or a core stopped for good, is a `sim:` note on
// standard error and exit status 1. --gdb=PORT holds the image at its reset
// vector for a debugger (sim/debug/chip_debugger.h); --profile=FILE writes
// its cycles by function when the run ends (sim/debug/profiler.h),
// --coverage=FILE.info the lines it ran (sim/debug/coverage.h); the
// timeline (--timeline) sees the core through sim/debug/timeline_observer.h.
// The board's reset (the menu's, the debugger's `monitor reset`, a
// recording's) puts the board at power-on in this process
// (sim/emulated/power_on.h): the image as it was loaded, the session going
// on with its recordings, and what observes the run made afresh.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/debug/chip_debugger.h"
#include "sim/debug/coverage.h"
#include "sim/debug/gdb_server.h"
#include "sim/debug/profiler.h"
#include "sim/debug/supervisors.h"
#include "sim/debug/timeline_observer.h"
#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/emulated/power_on.h"
#include "sim/runner/scenario.h"
#include "sim/runner/run.h"
#include "sim/runner/upload.h"
#include "sim/snapshot/snapshot.h"

namespace {

using namespace sim;
using namespace sim::runner;

constexpr ProgramTraits kBoardRunner{"board", true, true, true};

// The session runs under the image's own name (basic_console.elf is
// basic_console), so its notes and the menu's upload read as for the host build.
std::string program_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<emulated::ElfImage> g_image;
std::optional<emulated::PowerOn> g_power_on;  // the board's reset: the image as it was loaded
std::string g_name;
std::string g_image_path;  // the profile's command line names it
ProgramTraits g_traits = kBoardRunner;
Download g_download{};  // the image's, when it takes downloads
bool g_isr_cycles = false;
bool g_core_stats = false;
emulated::EmulatedCpu* g_cpu = nullptr;  // lives to the exit handlers
int g_gdb_port = 0;
debug::GdbServer g_server;
debug::ChipDebugger* g_debugger = nullptr;
std::string g_profile_path;
debug::Profiler* g_profiler = nullptr;
std::string g_coverage_path;
std::optional<debug::LineTable> g_line_table;  // read before the run, for --coverage (each power-on's)
debug::Coverage* g_coverage = nullptr;
debug::Supervisors g_watchers;  // what observes the run besides a debugger
snapshot::ImageDigest g_digest{};
std::optional<snapshot::Loaded> g_resume;  // --from-snapshot, checked whole
std::vector<SnapshotAt> g_snapshots_at;    // still to write, by time
// How the run comes to the reset vector this time, for the debugger.
debug::ChipDebugger::Start g_start = debug::ChipDebugger::Start::kPowerOn;
bool g_reset_by_debugger = false;
bool g_budgets = false;         // the scenario has budget steps: the profile measures them
debug::TimelineObserver* g_timeline = nullptr;

// What the run counts (--isr-cycles, the profile, coverage) begins at the
// last reset, which the outputs say.
Cycles g_reset_at = 0;
std::string since_reset() {
  char text[96];
  std::snprintf(text, sizeof text, "from the reset at %.3f s on; the run before it is not in it",
                cycles_to_seconds(g_reset_at));
  return text;
}

// --isr-cycles: one line per vector taken, whichever way the run ends.
void print_isr_cycles(int, void*) {
  if (g_reset_at) std::fprintf(stderr, "board: interrupt cycles %s\n", since_reset().c_str());
  for (int v = 0; v < m4k::Core::kVectors; ++v) {
    const m4k::VectorStats& s = g_cpu->core().vector_stats(v);
    if (s.entries == 0) continue;
    std::fprintf(stderr, "board: vector %d: %llu entries, %.1f cycles each from entry to eret\n", v,
                 static_cast<unsigned long long>(s.entries), static_cast<double>(s.cycles) / s.entries);
  }
}

// --core-stats: one line, whichever way the run ends.
void print_core_stats(int, void*) {
  const m4k::Core& core = g_cpu->core();
  std::fprintf(stderr, "board: the core ran %llu instructions in %llu cycles\n",
               static_cast<unsigned long long>(core.instructions()), static_cast<unsigned long long>(core.now()));
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && std::fclose(out) != 0) written = false;
  return written;
}

// LCOV's test names are letters, digits and underscores.
std::string test_name(const std::string& name) {
  std::string test = name;
  for (char& c : test)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return test;
}

// The last exit handler: the profile (its total is the core's cycles, before
// the session drains the UART) and the coverage, then the debugger told of
// the exit.
void finish_debugging(int exit_status, void*) {
  int status = exit_status;
  auto failed = [&](const char* option, const std::string& path) {
    std::fprintf(stderr, "board: %s: cannot write %s\n", option, path.c_str());
    if (status == 0) status = Session::kOutputFailedStatus;
  };
  if (g_profiler && g_cpu && !g_profile_path.empty()) {
    Cycles now = g_cpu->core().now();
    std::string note = g_reset_at ? since_reset() : "";
    if (write_text(g_profile_path, g_profiler->callgrind(now, g_image_path, note)))
      std::fprintf(stderr, "board: profile of %llu cycles%s written to %s\n",
                   static_cast<unsigned long long>(g_profiler->total(now)), note.empty() ? "" : (" (" + note + ")").c_str(),
                   g_profile_path.c_str());
    else
      failed("--profile", g_profile_path);
  }
  if (g_coverage && !write_text(g_coverage_path, g_coverage->lcov(test_name(g_name))))
    failed("--coverage", g_coverage_path);
  if (g_debugger) g_debugger->report_exit(status);
  if (status == exit_status) return;
  std::fflush(nullptr);
  std::_Exit(status);  // an output lost: the status says so
}

// The models' layout in this build, which a snapshot must have been written with.
std::uint64_t build_layout() {
  Board board;
  emulated::EmulatedCpu cpu(board);
  return snapshot::layout(cpu);
}

// A snapshot to start from is read and checked before anything runs; after
// a reset the run starts from power-on, and takes no more snapshots.
std::string prepare_snapshots(const Options& options) {
  g_snapshots_at = options.snapshots_at;
  std::stable_sort(g_snapshots_at.begin(), g_snapshots_at.end(),
                   [](const SnapshotAt& a, const SnapshotAt& b) { return a.at < b.at; });
  if (options.from_snapshot.empty()) return {};
  std::string why;
  g_resume = snapshot::read_file(options.from_snapshot, g_digest, build_layout(), &why);
  if (!g_resume) return "--from-snapshot: " + options.from_snapshot + ": " + why;
  if (!g_snapshots_at.empty() && g_snapshots_at.front().at < g_resume->point.cycle)
    return "--snapshot-at: " + std::to_string(cycles_to_seconds(g_snapshots_at.front().at)) +
           " s is before the time of the snapshot the run starts from";
  return {};
}

// Writes the board's state as it is now, and says where in one line (a
// failed write counts as a failed output of the run).
void write_snapshot(const std::string& path, const char* option, Session& session) {
  std::string why = snapshot::write_file(path, *g_cpu, g_digest, session.input_log().position());
  if (!why.empty()) return session.output_failed(std::string(option) + ": " + why);
  char at[32];
  std::snprintf(at, sizeof at, "%.6f", cycles_to_seconds(g_cpu->board().clock.now()));
  session.note("board: snapshot at " + std::string(at) + " s written to " + path);
}

// Each --snapshot-at at the first instruction at or after its time.
void take_snapshots(Session& session) {
  if (g_snapshots_at.empty()) return;
  g_cpu->pause_at(g_snapshots_at.front().at, [&session] {
    std::string path = g_snapshots_at.front().path;
    g_snapshots_at.erase(g_snapshots_at.begin());
    write_snapshot(path, "--snapshot-at", session);
    take_snapshots(session);
  });
}

// Whether the scenario has budget steps; nullopt, with the message, when
// one names a function the image lacks.
std::optional<bool> check_budgets(const Scenario& scenario, std::string* error) {
  debug::Symbols symbols(g_image->functions);
  bool any = false;
  for (const Step& s : scenario.steps) {
    if (!measures_cycles(s)) continue;
    any = true;
    if (s.function.empty()) continue;
    std::string why;
    if (symbols.one_named(s.function, &why) >= 0) continue;
    *error = scenario.path + ":" + std::to_string(s.line) + ":" + std::to_string(s.function_column) + ": " +
             step_name(s.kind) + ": " + why;
    return std::nullopt;
  }
  return any;
}

const ProgramTraits* prepare(const Options& options, std::string* error) {
  emulated::LoadResult loaded = emulated::read_elf_file(options.image);
  if (!loaded.image) {
    *error = options.image + ": " + loaded.error;
    return nullptr;
  }
  g_image = std::move(loaded.image);
  g_digest = snapshot::image_digest(*g_image);
  if (!(*error = prepare_snapshots(options)).empty()) return nullptr;
  g_isr_cycles = options.isr_cycles;
  g_core_stats = options.core_stats;
  g_gdb_port = options.gdb_port;
  g_profile_path = options.profile;
  g_coverage_path = options.coverage;
  if (!g_coverage_path.empty() && !(g_line_table = debug::read_line_table(options.image, error))) {
    *error = "--coverage: " + *error;
    return nullptr;
  }
  // The port is taken now, so that one in use is a usage error before the run.
  if (g_gdb_port && !g_server.listen(g_gdb_port, error)) return nullptr;
  g_image_path = options.image;
  if (g_gdb_port || !g_profile_path.empty() || !g_coverage_path.empty()) on_exit(finish_debugging, nullptr);
  if (options.scenario) {
    std::optional<bool> budgets = check_budgets(*options.scenario, error);
    if (!budgets) return nullptr;
    g_budgets = *budgets;
  }
  g_name = program_name(options.image);
  g_traits.name = g_name.c_str();
  // The image says what it takes as a download, in its record.
  if (const std::optional<emulated::ImageDownload>& d = g_image->download) {
    g_download = Download{d->command.c_str(), d->end, d->capacity};
    g_traits.download = &g_download;
  }
  return &g_traits;
}

// What observes the run from one power-on to the next (the profile, the
// coverage, the timeline's view of the core, the debugger), dropped at a
// reset: run_from_power_on() makes each afresh.
void drop_watchers() {
  g_cpu->supervise(nullptr);
  g_watchers.clear();
  delete g_debugger;
  delete g_timeline;
  delete g_coverage;  // before the next counts: it stops the core's counting
  delete g_profiler;
  g_debugger = nullptr, g_timeline = nullptr, g_coverage = nullptr, g_profiler = nullptr;
}

// From the power-on (or the snapshot) to the end of the run, which ends the
// process, or to a reset, which throws PowerOnReset.
[[noreturn]] void run_from_power_on(Session& session) {
  g_reset_at = session.reset_at();
  // The profile also measures a scenario's budgets.
  if (!g_profile_path.empty() || g_budgets) {
    g_profiler = new debug::Profiler(g_cpu->core(), debug::Symbols(g_image->functions));
    g_watchers.add(g_profiler);
  }
  if (g_budgets) {
    g_profiler->set_call_listener(&session.budgets());
    session.budgets().set_function_ids(
        [](const std::string& name, std::string* why) { return g_profiler->function_named(name, why); });
  }
  if (g_line_table) {
    g_coverage = new debug::Coverage(g_cpu->core(), *g_line_table, debug::Symbols(g_image->functions));
    g_watchers.add(g_coverage);
  }
  if (timeline::Timeline* timeline = session.timeline()) {
    g_timeline = new debug::TimelineObserver(g_cpu->core(), debug::Symbols(g_image->functions), *timeline);
    timeline->set_namer([](std::uint64_t address) { return g_timeline->name_of(address); });
    g_watchers.add(g_timeline);
  }
  if (g_gdb_port) {
    g_debugger = new debug::ChipDebugger(*g_cpu, g_server, g_watchers.empty() ? nullptr : &g_watchers.observer());
    g_debugger->set_reset([&session] {
      g_reset_by_debugger = true;
      session.power_on_reset();
    });
    g_debugger->set_snapshot([&session](const std::string& path) {
      return snapshot::write_file(path, *g_cpu, g_digest, session.input_log().position());
    });
    session.log_inputs();  // what going back replays
    g_debugger->attach_inputs(&session.input_log(), session.board_time() - session.board().clock.now());
    // A signal while the run waits for the debugger ends it as it would end the run.
    g_server.set_signal_hook([&session] {
      if (g_signal) session.stop(128 + g_signal);
    });
    g_debugger->set_kill([&session](int status) { session.stop_with_note(status, "board: the debugger killed the run"); });
    g_cpu->supervise(g_debugger);
    g_debugger->wait_for_debugger(g_gdb_port, g_start);
  } else if (!g_watchers.empty()) {
    g_cpu->supervise(g_watchers.single());
  }
  emulated::Ending ending = g_cpu->run();
  if (ending.kind == emulated::Ending::Kind::kExit) std::exit(ending.status);
  session.stop_with_note(ending.status, "sim: " + ending.note);
}

// The board at power-on again after a reset, in this process.
void reset_to_power_on(Session& session) {
  drop_watchers();
  g_power_on->reset(*g_cpu);
  session.powered_on();
  if (!g_snapshots_at.empty()) session.note("board: after the reset, the --snapshot-at still to come are not taken");
  g_snapshots_at.clear();
  g_start = g_reset_by_debugger ? debug::ChipDebugger::Start::kMonitorReset : debug::ChipDebugger::Start::kBoardReset;
  g_reset_by_debugger = false;
}

int run_image(Session& session) {
  g_cpu = new emulated::EmulatedCpu(session.board());
  g_power_on.emplace(*g_image);
  g_cpu->load(*g_image);
  g_cpu->reset();
  if (g_resume) {
    if (!snapshot::restore(*g_cpu, g_resume->state))
      session.stop_with_note(2, "board: --from-snapshot: the state in the file does not fit this board");
    session.resume_from(g_resume->point.cycle, g_resume->point.inputs);
    g_resume.reset();
  }
  take_snapshots(session);
  // The menu's, at the core's next instruction.
  session.hooks().snapshot = [&session](const std::string& path) {
    g_cpu->pause_at(g_cpu->core().now(), [&session, path] { write_snapshot(path, "snapshot", session); });
  };
  if (g_isr_cycles) on_exit(print_isr_cycles, nullptr);  // before the session's own handler runs
  if (g_core_stats) on_exit(print_core_stats, nullptr);
  session.resets_in_process();
  for (;;) {
    try {
      run_from_power_on(session);
    } catch (const PowerOnReset&) {
      reset_to_power_on(session);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return run_firmware(kBoardRunner, argc, argv, {prepare, run_image}); }
