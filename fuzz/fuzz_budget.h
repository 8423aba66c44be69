// The work one fuzz input may do, shared by the fuzz targets. The interpreter
// calls ubasic_fuzz_budget() once per statement and once per spin of a delay
// (basic/dialect.h); when the budget is spent the run ends through exit with
// kBudgetSpent, which the targets trap.
//
// One statement may scan up to the whole text (a long expression, a skipped
// block), so the budget is counted in characters scanned at most: at most
// kStatementBudget statements, fewer for a long text. Spent, it costs about
// half a second per interpreter run in the fuzz build on an idle machine;
// scripts/fuzz-basic.sh gives each input a limit of 60 s, so a loaded machine
// is no finding while a real hang (work the budget does not count) is.
#pragma once

#include <cstddef>

namespace fuzz {

constexpr long kStatementBudget = 20000;
constexpr long kCharacterBudget = 2000000;
constexpr int kBudgetSpent = 77;  // the exit status the budget ends a run with

// A fresh budget for a run over a text of `text_size` bytes.
void reset_budget(std::size_t text_size);

}  // namespace fuzz
