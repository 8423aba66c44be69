// The process of a runner: options, one session on the simulated board, then
// the firmware, which never returns in any of the programs. Every end of the
// run goes through exit(), and the exit handler writes the outputs and puts
// the terminal back. The host programs run their own main as the firmware;
// the `board` runner runs a chip image on the emulated core.
#pragma once

#include <functional>
#include <string>

#include "sim/runner/options.h"
#include "sim/runner/program.h"
#include "sim/runner/session.h"

namespace sim::runner {

struct Firmware {
  // After the options are parsed and before anything runs: the traits the
  // session runs under (the parser's own when empty), or nullptr with a
  // message in *error for exit status 2.
  std::function<const ProgramTraits*(const Options& options, std::string* error)> prepare;
  // Runs the firmware on the started session; returns only if its main returns.
  std::function<int(Session& session)> run;
};

int run_firmware(const ProgramTraits& program, int argc, char** argv, const Firmware& firmware);

}  // namespace sim::runner
