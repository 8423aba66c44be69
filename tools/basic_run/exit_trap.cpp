#include "tools/basic_run/exit_trap.h"

#include <csetjmp>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {
std::jmp_buf* g_trap = nullptr;
int g_status = 0;
}  // namespace

// Only frames of the interpreter and the board model lie between the trap
// and the exit, and none of them owns anything that needs a destructor.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (!g_trap) __real_exit(status);
  g_status = status;
  std::jmp_buf* trap = g_trap;
  g_trap = nullptr;
  std::longjmp(*trap, 1);
}

namespace basic_host {

int run_trapping_exit(const std::function<void()>& body) {
  std::jmp_buf trap;
  if (setjmp(trap)) return g_status;
  g_trap = &trap;
  body();
  g_trap = nullptr;
  return -1;
}

}  // namespace basic_host
