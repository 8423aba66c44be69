/*
 * Counts work down to an exit; without reset_budget beforehand, the first call already exits.
 */
#include "fuzz/fuzz_budget.h"

#include <algorithm>
#include <cstdlib>

namespace {
long g_budget = 0;
}  // namespace

void ubasic_fuzz_budget() {
  if (--g_budget < 0) std::exit(fuzz::kBudgetSpent);
}

namespace fuzz {
void reset_budget(std::size_t text_size) {
  long size = std::max(1L, static_cast<long>(text_size));
  // Texts over 100 bytes get less: 1000 bytes give 2000.
  g_budget = std::min(kStatementBudget, kCharacterBudget / size);
}
}  // namespace fuzz
