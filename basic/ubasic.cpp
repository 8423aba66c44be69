// Statements and program execution: one top-level statement per ubasic_run.
// Everything inside that statement (every block, every pass of a loop, the
// wait of a delay) runs to completion in that one call; blocks recurse
// through `statement`.
#include "basic/ubasic.h"

#include <cstdint>
#include <cstdio>

#include "basic/raw_memory.h"
#include "basic/tokenizer.h"
#include "basic/ubasic_internal.h"
#include "board/board.h"
#include "board/sfr.h"
#include "board/work.h"
#include "kernel/pt.h"

inline namespace UBASIC_BUILD {
namespace {

namespace dialect = basic_dialect;

constexpr int kStringSize = 40;  // a printed literal keeps at most 39 characters
char string[kStringSize];
int ended;

// tokenizer_next, stepping over characters that start no token: a skip
// counts tokens without running them, and must always move.
void next_readable() {
  board::work(board::Work::kSkippedToken);
  tokenizer_next();
  while (tokenizer_token() == TOKENIZER_ERROR) tokenizer_skip_unreadable();
}

// Steps on until a token of the two kinds (or the end of the text) is current.
void skip_until(int kind, int other) {
  while (!failed()) {
    int token = tokenizer_token();
    if (token == kind || token == other || token == TOKENIZER_ENDOFINPUT) return;
    next_readable();
  }
}

// The statements of a block that runs: at least one, up to the `}`.
void run_block_body() {
  if (!enter_level()) return;
  do {
    statement();
  } while (!failed() && tokenizer_token() != TOKENIZER_RIGHTBRACK);
  leave_level();
}

// v = expr ;
void let_statement() {
  int var = tokenizer_variable_num();
  accept(TOKENIZER_VARIABLE);
  accept(TOKENIZER_EQ);
  int value = expr();
  if (failed()) return;
  ubasic_set_variable(var, value);
  accept(TOKENIZER_CR);
}

// A printed value in decimal, without printf's format parsing, which was
// most of the cost of a print loop; putchar is what every C library of ours
// has (the chip's has no fputs). Kept out of line, so that its buffer is not
// in the frame of `statement`, which recurses.
[[gnu::noinline]] void print_number(int value) {
  char text[12];  // "-2147483648" and its NUL
  char* p = text + sizeof text;
  *--p = '\0';
  // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  board::work(board::Work::kDigit, static_cast<std::uint32_t>(text + sizeof text - 1 - p));
  if (value < 0) *--p = '-';
  while (*p != '\0') putchar(*p++);
}

// print { string | "," | expr } ;
void print_statement() {
  accept(TOKENIZER_PRINT);
  for (;;) {
    int token = tokenizer_token();
    if (token == TOKENIZER_STRING) {
      tokenizer_string(string, kStringSize);
      printf("%s", string);
      tokenizer_next();
    } else if (token == TOKENIZER_COMMA) {
      printf(" ");
      tokenizer_next();
    } else if (token == TOKENIZER_VARIABLE || token == TOKENIZER_NUMBER) {
      int value = expr();
      if (failed()) return;
      print_number(value);
    } else {
      break;  // the ';', the end of the text or anything else ends the list
    }
  }
  printf("\n");
  tokenizer_next();
}

// if relation { ... } [ else { ... } ] ;
void if_statement() {
  board::work(board::Work::kIf);
  accept(TOKENIZER_IF);
  int r = relation();
  accept(TOKENIZER_LEFTBRACK);
  if (failed()) return;
  if (r) {
    run_block_body();
    if (failed()) return;
    tokenizer_next();
    if (tokenizer_token() == TOKENIZER_ELSE) {
      board::work(board::Work::kElse);
      skip_block(0);
      skip_until(TOKENIZER_CR, TOKENIZER_CR);
    }
    tokenizer_next();
    return;
  }
  skip_block(1);
  skip_until(TOKENIZER_ELSE, TOKENIZER_CR);
  if (failed()) return;
  if (tokenizer_token() == TOKENIZER_ELSE) {
    board::work(board::Work::kElse);
    tokenizer_next();
    accept(TOKENIZER_LEFTBRACK);
    if (failed()) return;
    run_block_body();
    accept(TOKENIZER_RIGHTBRACK);
    accept(TOKENIZER_CR);
  } else if (tokenizer_token() == TOKENIZER_CR) {
    tokenizer_next();
  }
}

// for v = expr to expr { ... } ;
void for_statement() {
  board::work(board::Work::kFor);
  int var, limit;
  for_head(&var, &limit);
  if (failed()) return;
  const char* block = tokenizer_ptr();
  if (ubasic_get_variable(var) > limit) {
    skip_block(1);
  } else {
    for (;;) {
      tokenizer_next();  // the '{', not tested
      run_block_body();
      if (failed()) return;
      if (!for_step(var, limit)) break;
      tokenizer_ptr_set(block);
    }
  }
  tokenizer_next();
  accept(TOKENIZER_CR);
}

// while relation { ... } ;
void while_statement() {
  accept(TOKENIZER_WHILE);
  const char* condition = tokenizer_ptr();
  int r = relation();
  if (failed()) return;
  skip_block(1);
  if (failed()) return;
  const char* end = tokenizer_ptr();
  if (r) {
    tokenizer_ptr_set(condition);
    relation();
    do {
      accept(TOKENIZER_LEFTBRACK);
      run_block_body();
      if (failed()) return;
      tokenizer_ptr_set(condition);
      board::work(board::Work::kWhilePass);
      r = relation();
      if (failed()) return;
    } while (r);
  }
  tokenizer_ptr_set(end);
  tokenizer_next();
  accept(TOKENIZER_CR);
}

// delay expr ; -- a busy wait: only interrupt routines run meanwhile. In the
// earlier build this is a delay inside a block, which does not wait.
void delay_statement() {
  accept(TOKENIZER_DELAY);
  int n = expr();
  if (failed()) return;
  unsigned target = time_tick_millsec + delay_time(n);
  if (dialect::kDelayWaits) {
    while (time_tick_millsec < target) {
      board::relax();
      UBASIC_FUZZ_BUDGET();
    }
  }
  accept(TOKENIZER_CR);
}

// peek expr , v ;
void peek_statement() {
  board::work(board::Work::kRawMemory);
  accept(TOKENIZER_PEEK);
  auto addr = static_cast<std::uint32_t>(expr());
  accept(TOKENIZER_COMMA);
  int var = tokenizer_variable_num();
  accept(TOKENIZER_VARIABLE);
  if (failed()) return;
  std::uint8_t byte = basic_raw_memory::accessible(addr, 1, false) ? board::mem_read8(addr) : 0;
  ubasic_set_variable(var, static_cast<std::int8_t>(byte));
  accept(TOKENIZER_CR);
}

// poke expr , expr ;
void poke_statement() {
  board::work(board::Work::kRawMemory);
  accept(TOKENIZER_POKE);
  auto addr = static_cast<std::uint32_t>(expr());
  accept(TOKENIZER_COMMA);
  auto value = static_cast<std::uint32_t>(expr());
  if (failed()) return;
  constexpr std::uint32_t width = dialect::kPokeBytes;
  bool aligned = addr % width == 0;
  if (aligned && basic_raw_memory::accessible(addr, width, true)) {
    if (width == 2) board::mem_write16(addr, static_cast<std::uint16_t>(value));
    else board::mem_write8(addr, static_cast<std::uint8_t>(value));
  }
  accept(TOKENIZER_CR);
}

// outputA expr , expr ; -- the pins become digital outputs before the level
// is read; 0 drives them low, 1 high, -1 toggles, anything else leaves them.
void outputA_statement() {
  accept(TOKENIZER_OUTPUTA);
  auto pins = static_cast<std::uint32_t>(expr());
  if (failed()) return;
  TRISACLR = pins;
  ANSELACLR = pins;
  accept(TOKENIZER_COMMA);
  int level = expr();
  if (failed()) return;
  if (level == 0) LATACLR = pins;
  else if (level == 1) LATASET = pins;
  else if (level == -1) LATAINV = pins;
  accept(TOKENIZER_CR);
}

// # text ;
void rem_statement() {
  accept(TOKENIZER_REM);
  if (dialect::kCommentByTokens) {
    skip_until(TOKENIZER_CR, TOKENIZER_CR);
    tokenizer_next();
  } else {
    tokenizer_skip_past_semicolon();
  }
}

// end -- the token after it is not looked at.
void end_statement() {
  accept(TOKENIZER_END);
  ended = 1;
}

}  // namespace

void skip_block(int depth) {
  for (;;) {
    next_readable();
    int token = tokenizer_token();
    if (token == TOKENIZER_ENDOFINPUT) return;
    if (token == TOKENIZER_RIGHTBRACK && --depth <= 0) return;
    if (token == TOKENIZER_LEFTBRACK && ++depth > kMaxSkipDepth) {
      fail(UbasicFault::kTooDeep);
      return;
    }
  }
}

void for_head(int* var, int* limit) {
  accept(TOKENIZER_FOR);
  *var = tokenizer_variable_num();
  accept(TOKENIZER_VARIABLE);
  accept(TOKENIZER_EQ);
  int start = expr();
  if (failed()) return;
  ubasic_set_variable(*var, start);
  accept(TOKENIZER_TO);
  *limit = expr();
}

unsigned delay_time(int n) { return n > 0 ? static_cast<unsigned>(n) : 0u; }

void statement() {
  UBASIC_FUZZ_BUDGET();
  board::work(board::Work::kStatement);
  if (failed()) return;
  switch (tokenizer_token()) {
    case TOKENIZER_VARIABLE: let_statement(); break;
    case TOKENIZER_PRINT: print_statement(); break;
    case TOKENIZER_IF: if_statement(); break;
    case TOKENIZER_FOR: for_statement(); break;
    case TOKENIZER_WHILE: while_statement(); break;
    case TOKENIZER_DELAY: delay_statement(); break;
    case TOKENIZER_PEEK: peek_statement(); break;
    case TOKENIZER_POKE: poke_statement(); break;
    case TOKENIZER_OUTPUTA:
      if (!dialect::kHasOutputA) syntax_error(kExpectStatement);
      else outputA_statement();
      break;
    case TOKENIZER_REM: rem_statement(); break;
    case TOKENIZER_END: end_statement(); break;
    // Only a block can run into the end of the text: its '}' is missing.
    case TOKENIZER_ENDOFINPUT: syntax_error(TOKENIZER_RIGHTBRACK); break;
    default: syntax_error(kExpectStatement);
  }
}

void ubasic_init(const char* program) {
  tokenizer_init(program);
  ended = 0;
  reset_run();
}

void ubasic_run() {
  if (failed() || tokenizer_finished()) return;
  statement();
}

int ubasic_finished() { return ended || failed() || tokenizer_finished(); }

}  // inline namespace UBASIC_BUILD
