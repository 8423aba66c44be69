// BASIC text run in this process with its standard output captured, for the
// tests that compare what programs print. A syntax error's exit(1) is trapped:
// link basic_exit_trap.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "basic/builds.h"
#include "tools/basic_run/basic_host.h"
#include "tools/basic_run/exit_trap.h"

namespace basic_test {

struct Outcome {
  int status;  // 0 finished, 1 syntax error
  std::string output;
};

inline Outcome run(const UbasicBuild& build, const std::string& program) {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* capture = open_memstream(&data, &size);
  FILE* saved = stdout;
  stdout = capture;
  int status = basic_host::run_trapping_exit([&] { basic_host::run_program(build, program.c_str()); });
  std::fflush(capture);
  stdout = saved;
  std::fclose(capture);
  Outcome outcome{status < 0 ? 0 : status, std::string(data, size)};
  std::free(data);
  return outcome;
}

}  // namespace basic_test
