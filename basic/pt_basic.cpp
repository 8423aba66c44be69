#include "basic/pt_basic.h"

#include "basic/tokenizer.h"
#include "basic/ubasic.h"
#include "basic/ubasic_internal.h"
#include "board/work.h"

inline namespace UBASIC_BUILD {

struct pt pt_statement;
struct pt pt_for_statement;

namespace {
// The running top-level loop; statics, because they live across yields.
int for_variable;
int for_limit;
const char* for_block;
bool for_again;
int delay_ms;
}  // namespace

char protothread_basic_run(struct pt* pt) {
  PT_BEGIN(pt);
  if (tokenizer_finished()) PT_EXIT(pt);
  PT_SPAWN(pt, &pt_statement, protothread_statement(&pt_statement));
  PT_EXIT(pt);
  PT_END(pt);
}

char protothread_statement(struct pt* pt) {
  board::work(board::Work::kEarlyStep);
  PT_BEGIN(pt);
  PT_YIELD(pt);
  if (tokenizer_token() == TOKENIZER_FOR) {
    PT_SPAWN(pt, &pt_for_statement, protothread_for_statement(&pt_for_statement));
  } else if (tokenizer_token() == TOKENIZER_DELAY) {
    accept(TOKENIZER_DELAY);
    delay_ms = static_cast<int>(delay_time(expr()));
    if (failed()) PT_EXIT(pt);
    PT_YIELD_MSEC(pt, delay_ms);
    accept(TOKENIZER_CR);
  } else {
    statement();
  }
  PT_EXIT(pt);
  PT_END(pt);
}

// A top-level for: one yield at the start of every pass and one before every
// further statement of its block.
char protothread_for_statement(struct pt* pt) {
  PT_BEGIN(pt);
  for_head(&for_variable, &for_limit);
  if (failed()) PT_EXIT(pt);
  for_block = tokenizer_ptr();
  if (ubasic_get_variable(for_variable) > for_limit) {
    skip_block(1);
    tokenizer_next();
    accept(TOKENIZER_CR);
    PT_EXIT(pt);
  }
  do {
    PT_YIELD(pt);
    tokenizer_next();  // the '{', not tested
    if (!enter_level()) PT_EXIT(pt);
    statement();
    while (!failed() && tokenizer_token() != TOKENIZER_RIGHTBRACK) {
      PT_YIELD(pt);
      statement();
    }
    leave_level();
    if (failed()) PT_EXIT(pt);
    for_again = for_step(for_variable, for_limit);
    if (for_again) tokenizer_ptr_set(for_block);
  } while (for_again);
  tokenizer_next();
  accept(TOKENIZER_CR);
  PT_EXIT(pt);
  PT_END(pt);
}

}  // inline namespace UBASIC_BUILD
