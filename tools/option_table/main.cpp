// option-table: prints docs/running.md's table of the runner's options and exit
// statuses, made from the runner's own table (scripts/readme-options.sh puts
// it into docs/running.md). It takes no arguments.
#include <cstdio>
#include <cstring>

#include "sim/runner/option_table.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("Usage: option-table\nPrints docs/running.md's table of the runner's options and exit statuses.\n\n"
              "Exit status: 0 printed, 1 standard output could not be written, 2 bad usage.");
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "option-table: '%s': it takes no arguments (see --help)\n", argv[1]);
    return 2;
  }
  std::fputs(sim::runner::readme_option_section().c_str(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
