// Catches an exit in processes that run many programs: the fuzz target ends
// an input that has spent its work budget through it. Linking the basic_exit_trap library
// wraps the process's `exit` (-Wl,--wrap=exit): while a trapped call runs, an
// exit returns to it with the status instead of ending the process; at any
// other time exit behaves as usual.
#pragma once

#include <functional>

namespace basic_host {

// Calls `body`; returns -1 when it returned, or the status it exited with.
// The interpreter keeps no state that an exit from it leaves inconsistent:
// ubasic_init starts every run afresh.
int run_trapping_exit(const std::function<void()>& body);

}  // namespace basic_host
