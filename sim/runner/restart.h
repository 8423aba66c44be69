// The board's reset button on the host: the runner starts its own image
// again with the same command line, so the firmware runs from power-on with
// every static in its initial state, exactly as a fresh run. The terminal is
// put back first (the new image sets it up again), and descriptors that must
// outlive the reset, such as the --pty line a terminal program is attached
// to, are handed over through the environment.
#pragma once

#include <functional>
#include <string>

namespace sim::runner {

// Hands `fd` to the next image under the environment variable `name`.
void keep_across_restart(const char* name, int fd);
// The descriptor handed over under `name`, or -1; the variable is removed.
int take_from_restart(const char* name);

// Does not return when it works; otherwise says why in *error.
bool restart_from_power_on(std::string* error);
// The escape menu's reset: restarts, or notes on standard error why it cannot.
std::function<void()> power_on_reset_hook();

}  // namespace sim::runner
