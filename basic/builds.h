// Both interpreter builds behind one table, for host tools, tests, the fuzz
// target and the benchmark that drive either build in one process. Each
// build's library defines its own entry.
#pragma once

#include "basic/ubasic_error.h"

struct pt;

struct UbasicBuild {
  const char* name;
  void (*init)(const char* program);
  void (*run)();
  int (*finished)();
  int (*get_variable)(int varnum);
  void (*set_variable)(int varnum, int value);
  const char* (*position)();  // tokenizer_ptr: where the interpreter is in the text
  const UbasicError& (*error)();
  void (*error_message)(const char* program, char* out, int size);
  // The earlier build's execution layer (protothread_basic_run); null in the
  // console's build, which runs one statement per ubasic_run.
  char (*basic_run)(struct pt* pt);
};

extern const UbasicBuild ubasic_build_current;
extern const UbasicBuild ubasic_build_early;
