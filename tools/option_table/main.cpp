// option-table: prints the README's table of the runner's options and exit
// statuses, made from the runner's own table (scripts/readme-options.sh puts
// it into README.md).
#include <cstdio>

#include "sim/runner/option_table.h"

int main() {
  std::fputs(sim::runner::readme_option_section().c_str(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
