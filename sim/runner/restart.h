// The board's reset button for a host program: the runner starts its own
// executable again with the same command line, so the firmware runs from
// power-on with every static in its initial state, exactly as a fresh run.
// The terminal is put back first (the new process sets it up again), and
// descriptors that must outlive the reset, such as the --pty line a terminal
// program is attached to, are handed over through the environment. (The
// image runner resets in its own process: sim/emulated/power_on.h.)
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
