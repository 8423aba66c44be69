// A session as a scenario (--record-scenario): the console bytes and keypad
// presses since the last power-on as write-serial and press-key steps at
// their times (delays between them), then a wait-serial for the last line the
// console showed, so that a session at a terminal becomes a test that
// --scenario runs. A wait finds its text anywhere in the output since the
// start, and a prompt was shown many times: the wait's text is the last line
// with the lines before it that the output holds only at its end. A scenario's steps follow one another: presses that
// overlapped come one after the other, and a command line's bytes are typed
// at line rate from its first byte's time.
#pragma once

#include <string>
#include <vector>

#include "sim/runner/input_log.h"

namespace sim::runner {

// The scenario's YAML for `inputs` (times from the last power-on at
// `origin`; inputs before it are passed over) and the console's last lines,
// as they came (colour codes and line ends included).
std::string scenario_of_session(const std::string& program, const std::vector<TimedInput>& inputs, Cycles origin,
                                const std::string& last_lines);

}  // namespace sim::runner
