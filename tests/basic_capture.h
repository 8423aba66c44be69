// BASIC text run in this process with its standard output captured, for the
// tests that compare what programs print. An error ends the run, never the
// process; the outcome has the interpreter's message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "basic/builds.h"
#include "tools/basic_run/basic_host.h"

namespace basic_test {

struct Outcome {
  int status;  // 0 finished, 1 stopped by an error, -1 did not finish
  std::string output;
  std::string error;  // the interpreter's message
};

inline Outcome run(const UbasicBuild& build, const std::string& program) {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* capture = open_memstream(&data, &size);
  FILE* saved = stdout;
  stdout = capture;
  bool finished = basic_host::run_program(build, program.c_str());
  std::fflush(capture);
  stdout = saved;
  std::fclose(capture);
  char message[256];
  build.error_message(program.c_str(), message, sizeof message);
  int status = build.error().fault == UbasicFault::kNone ? 0 : 1;
  Outcome outcome{finished ? status : -1, std::string(data, size), message};
  std::free(data);
  return outcome;
}

}  // namespace basic_test
