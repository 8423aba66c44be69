// The earlier build's execution layer: a top-level statement runs as a child
// thread that yields before it starts, a top-level delay yields until its
// time has passed, and a top-level for yields between the statements of its
// block. Statements inside blocks still run at once through `statement`.
#pragma once

#include "basic/dialect.h"
#include "kernel/pt.h"

inline namespace UBASIC_BUILD {

extern struct pt pt_statement;      // child of protothread_basic_run
extern struct pt pt_for_statement;  // child of protothread_statement

// Runs one top-level statement as a child thread, then exits; the application
// spawns it once per statement.
char protothread_basic_run(struct pt* pt);
char protothread_statement(struct pt* pt);
char protothread_for_statement(struct pt* pt);

}  // inline namespace UBASIC_BUILD
