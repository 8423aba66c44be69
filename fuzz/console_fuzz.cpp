// Fuzz target: a whole basic_console session, the firmware's own main with
// its kernel, console threads, BASIC interpreter, display and keypad, from
// the moment the console is ready. The input is a few key presses and then
// the bytes typed on the console at line rate:
//   byte 0            number of key presses n (taken modulo 8)
//   2 n bytes         per press: its time (x 0.5 ms), its key (low 4 bits,
//                     modulo 12) and shift (bit 7); each held 40 ms
//   the rest          console bytes
// The run lasts until kSettleSeconds after the last byte has been typed and
// the last key let go (at most kMaxRunSeconds). A BASIC syntax error's
// exit(1) and the end of the run are trapped; the statement budget bounds
// what a running program may do. Anything the sanitizers see, or any other
// exit, is a finding.
//
// The board boots once (half a simulated second of start-up, most of a
// fresh run's work): the process forks at the ready console for each input
// and the child runs it, so every input starts from the same booted board.
// The child's coverage counters are copied back to the parent before the
// input ends, which libFuzzer then reads as its own. The simulator is built
// without coverage or sanitizers (fuzz/CMakeLists.txt): it is the harness,
// the firmware is what is tested.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/coverage_counters.h"
#include "fuzz/fuzz_budget.h"
#include "kernel/pt_kernel.h"
#include "sim/board.h"
#include "sim/native/stdout_uart.h"
#include "sim/runner/program.h"
#include "tools/basic_run/exit_trap.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const std::uint8_t*, std::size_t));

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr int kMaxPresses = 8;
constexpr double kPressStepSeconds = 0.0005;  // presses within 128 ms: a few of the keypad's 30 ms scans
constexpr double kHoldSeconds = 0.040;  // longer than a scan period: every press is seen
constexpr double kBootSeconds = 0.5;    // the console's prompt is out by then
constexpr double kSettleSeconds = 0.1;  // after the last byte: the line's reply, a short program
constexpr double kMaxRunSeconds = 1.0;
constexpr int kRunEnded = 78;    // the child's status at the end of the run
constexpr int kSyntaxError = 1;  // the interpreter's exit on bad text

int g_argc;
char** g_argv;
sim::Board* g_board;
std::jmp_buf g_resume;  // the booted board, in the child: where the input goes in
bool g_in_child = false;
std::uint8_t* g_shared_counters = nullptr;
const std::uint8_t* g_input = nullptr;
std::size_t g_input_size = 0;

// The child's end: its coverage to the parent, then its status.
[[noreturn]] void end_child(int status) {
  if (std::size_t n = fuzz::coverage_counters_size()) std::memcpy(g_shared_counters, fuzz::coverage_counters(), n);
  std::fflush(nullptr);
  _exit(status == kRunEnded || status == kSyntaxError || status == fuzz::kBudgetSpent ? 0 : 1);
}

void end_run(void*) { std::exit(kRunEnded); }

sim::KeyPress press_of(sim::Cycles from, std::uint8_t at, std::uint8_t key) {
  sim::KeyPress press;
  press.at = from + sim::seconds_to_cycles(at * kPressStepSeconds);
  press.chord.keys = sim::key_bit(static_cast<sim::Key>((key & 0x0F) % static_cast<int>(sim::Key::kCount)));
  press.chord.shift = (key & 0x80) != 0;
  press.hold = sim::seconds_to_cycles(kHoldSeconds);
  return press;
}

// In the child, at the ready console: the input's presses and bytes from now,
// and the end of its run.
void place_input(const std::uint8_t* data, std::size_t size) {
  sim::Board& board = *g_board;
  const sim::Cycles now = board.clock.now();
  std::size_t presses = data[0] % kMaxPresses, at = 1;
  sim::Cycles last = now;  // the end of the last byte or press
  for (std::size_t i = 0; i < presses; ++i, at += 2) {
    sim::KeyPress press = press_of(now, data[at], data[at + 1]);
    board.keypad.schedule(press);
    last = std::max(last, press.at + press.hold);
  }
  std::string_view typed(reinterpret_cast<const char*>(data + at), size - at);
  board.terminal.queue_input_at(now, typed);
  last = std::max(last, now + typed.size() * board.uart2.frame_cycles());
  static sim::Event run_end(board.clock, "fuzz.run_end", end_run, nullptr);
  run_end.schedule_at(std::min(last + sim::seconds_to_cycles(kSettleSeconds), now + sim::seconds_to_cycles(kMaxRunSeconds)));
  fuzz::reset_budget(size - at);
}

// One input: a child of the booted board runs it.
int one_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  if (1 + 2 * static_cast<std::size_t>(data[0] % kMaxPresses) > size) return 0;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    g_in_child = true;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // libFuzzer's timeout ends the parent with _Exit
    g_input = data, g_input_size = size;
    std::longjmp(g_resume, 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (std::size_t n = fuzz::coverage_counters_size()) std::memcpy(fuzz::coverage_counters(), g_shared_counters, n);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "console_fuzz: the input's run failed (%s %d); its report is above\n",
                 WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::abort();  // libFuzzer keeps the input as the finding
  }
  return 0;
}

// At the ready console: libFuzzer's loop runs from here in the parent; each
// child comes back here with its input and lets the firmware go on.
void booted(void*) {
  if (setjmp(g_resume) == 0) std::exit(LLVMFuzzerRunDriver(&g_argc, &g_argv, one_input));
  place_input(g_input, g_input_size);
}

}  // namespace

int main(int argc, char** argv) {
  g_argc = argc, g_argv = argv;
  // The console line is of no interest; libFuzzer reports on stderr.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  if (std::size_t n = fuzz::coverage_counters_size()) {
    void* shared = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    g_shared_counters = static_cast<std::uint8_t*>(shared);
  }
  static sim::Board board;
  g_board = &board;
  board.diag.set_echo_limit(0);
  sim::Event ready(board.clock, "fuzz.booted", booted, nullptr);
  ready.schedule_at(sim::seconds_to_cycles(kBootSeconds));
  pt_task_count = 0;
  fuzz::reset_budget(0);
  int status;
  {
    sim::StdoutToUart uart;
    status = basic_host::run_trapping_exit([] { firmware_main(); });
  }
  if (g_in_child) end_child(status);
  // In the parent only libFuzzer's own exit comes here, at the driver's end,
  // past the frames that held its state: nothing is left to check or flush
  // but the streams.
  std::fflush(nullptr);
  _exit(status < 0 ? 0 : status);
}
