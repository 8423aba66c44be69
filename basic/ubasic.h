// The BASIC interpreter as the console applications use it: start a run on a
// text, run it one top-level statement per call, and read or set the 26
// integer variables. A syntax error ends the firmware through exit(1).
#pragma once

#include <cstdint>

#include "basic/dialect.h"

inline namespace UBASIC_BUILD {

// `a`..`z`; zero at start-up and never cleared by a new run.
extern int variables[26];

void ubasic_init(const char* program);
void ubasic_run();
int ubasic_finished();
int ubasic_get_variable(int varnum);
void ubasic_set_variable(int varnum, int value);

}  // inline namespace UBASIC_BUILD
