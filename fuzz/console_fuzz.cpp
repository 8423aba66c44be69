// Fuzz target: a whole basic_console session on a fresh simulated board per
// input: the firmware's own main with its kernel, console threads, BASIC
// interpreter, display and keypad, for a simulated second and a half. The
// input is a few key presses and then the bytes typed on the console at line
// rate from time 0:
//   byte 0            number of key presses n (taken modulo 8)
//   2 n bytes         per press: its time (x 8 ms), its key (low 4 bits,
//                     modulo 12) and shift (bit 7); each held 60 ms
//   the rest          console bytes
// A BASIC syntax error's exit(1) and the end of the run are trapped; the
// statement budget bounds what a running program may do. Anything the
// sanitizers see, or any other exit, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_budget.h"
#include "kernel/pt_kernel.h"
#include "sim/board.h"
#include "sim/native/stdout_uart.h"
#include "sim/runner/program.h"
#include "tools/basic_run/exit_trap.h"

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr int kMaxPresses = 8;
constexpr double kPressStepSeconds = 0.008;
constexpr double kHoldSeconds = 0.060;
constexpr double kRunSeconds = 1.5;
constexpr int kRunEnded = 78;   // the exit status of the end-of-run event
constexpr int kSyntaxError = 1;  // the interpreter's exit on bad text

void end_run(void*) { std::exit(kRunEnded); }

sim::KeyPress press_of(std::uint8_t at, std::uint8_t key) {
  sim::KeyPress press;
  press.at = sim::seconds_to_cycles(at * kPressStepSeconds);
  press.chord.keys = sim::key_bit(static_cast<sim::Key>((key & 0x0F) % static_cast<int>(sim::Key::kCount)));
  press.chord.shift = (key & 0x80) != 0;
  press.hold = sim::seconds_to_cycles(kHoldSeconds);
  return press;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The console line is of no interest; libFuzzer reports on stderr.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  std::size_t presses = data[0] % kMaxPresses, at = 1;
  if (at + 2 * presses > size) return 0;

  sim::Board board;
  board.diag.set_echo_limit(0);
  for (std::size_t i = 0; i < presses; ++i, at += 2) board.keypad.schedule(press_of(data[at], data[at + 1]));
  board.terminal.queue_input_at(0, std::string_view(reinterpret_cast<const char*>(data + at), size - at));
  sim::Event run_end(board.clock, "fuzz.run_end", end_run, nullptr);
  run_end.schedule_at(sim::seconds_to_cycles(kRunSeconds));

  pt_task_count = 0;  // main adds its threads afresh
  fuzz::reset_budget(size - at);
  int status;
  {
    sim::StdoutToUart uart;
    status = basic_host::run_trapping_exit([] { firmware_main(); });
  }
  if (status != kRunEnded && status != kSyntaxError && status != fuzz::kBudgetSpent) std::abort();
  return 0;
}
