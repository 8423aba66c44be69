// The BASIC tokenizer: one current token over a NUL-terminated text that the
// caller owns, one token of lookahead, nothing allocated or copied. The text
// is re-read every time a loop repeats, by moving back to a saved position.
#pragma once

#include "basic/dialect.h"

inline namespace UBASIC_BUILD {

// Token kinds, numbered as declared. TOKENIZER_LET and TOKENIZER_SEMICOLON are
// never produced (';' is TOKENIZER_CR); the earlier build never produces
// TOKENIZER_OUTPUTA either.
enum {
  TOKENIZER_ERROR,
  TOKENIZER_ENDOFINPUT,
  TOKENIZER_NUMBER,
  TOKENIZER_STRING,
  TOKENIZER_VARIABLE,
  TOKENIZER_LET,
  TOKENIZER_PRINT,
  TOKENIZER_IF,
  TOKENIZER_ELSE,
  TOKENIZER_FOR,
  TOKENIZER_TO,
  TOKENIZER_RETURN,
  TOKENIZER_END,
  TOKENIZER_COMMA,
  TOKENIZER_SEMICOLON,
  TOKENIZER_PLUS,
  TOKENIZER_MINUS,
  TOKENIZER_AND,
  TOKENIZER_OR,
  TOKENIZER_ASTR,
  TOKENIZER_SLASH,
  TOKENIZER_MOD,
  TOKENIZER_LEFTPAREN,
  TOKENIZER_RIGHTPAREN,
  TOKENIZER_LEFTBRACK,
  TOKENIZER_RIGHTBRACK,
  TOKENIZER_LT,
  TOKENIZER_GT,
  TOKENIZER_EQ,
  TOKENIZER_CR,
  TOKENIZER_PEEK,
  TOKENIZER_POKE,
  TOKENIZER_DELAY,
  TOKENIZER_WHILE,
  TOKENIZER_REM,
  TOKENIZER_OUTPUTA,
};

void tokenizer_init(const char* program);
void tokenizer_next();
int tokenizer_token();
int tokenizer_num();
void tokenizer_string(char* dest, int len);
int tokenizer_variable_num();
int tokenizer_finished();
const char* tokenizer_ptr();
void tokenizer_ptr_set(const char* p);
void tokenizer_error_print();

// For the skips of the interpreter: step one character past a token that
// cannot be read (the tokenizer itself never moves past it), so that a skip
// always ends.
void tokenizer_skip_unreadable();
// For a comment: continue right after the first ';' at or after the current
// token, or at the end of the text when there is none.
void tokenizer_skip_past_semicolon();

}  // inline namespace UBASIC_BUILD
