// The process of every host-built firmware program: the runner, with the
// program's own main as the firmware.
#include "sim/runner/program.h"
#include "sim/runner/run.h"

int main(int argc, char** argv) {
  return sim::runner::run_firmware(sim::runner::kProgramTraits, argc, argv,
                                   {nullptr, [](sim::runner::Session&) { return firmware_main(); }});
}
