// The BASIC interpreter as the console applications use it: start a run on a
// text, run it one top-level statement per call, and read or set the 26
// integer variables. An error in the text (a syntax error, a division by zero)
// ends the BASIC run, not the firmware: the run is finished and the caller
// reads what went wrong and where.
#pragma once

#include <cstdint>

#include "basic/dialect.h"
#include "basic/ubasic_error.h"

inline namespace UBASIC_BUILD {

// `a`..`z`; zero at start-up and never cleared by a new run.
extern int variables[26];

void ubasic_init(const char* program);
void ubasic_run();
int ubasic_finished();
int ubasic_get_variable(int varnum);
void ubasic_set_variable(int varnum, int value);

const UbasicError& ubasic_error();
// The error as one line of text without a line end, e.g. "syntax error at
// line 2, column 7: expected ';'", counted in `program` (the text the run
// was started on); "" when there is none. Always NUL-terminated in `size`.
void ubasic_error_message(const char* program, char* out, int size);

}  // inline namespace UBASIC_BUILD
