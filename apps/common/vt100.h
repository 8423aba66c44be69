// The VT100 sequences the programs' consoles write through standard output:
// cursor to a row, erase to the end of the line, the red prompt colour.
#pragma once

#include <cstdio>

inline void cursor_to(int row) { printf("\033[%02d;%02dH", row, 1); }
inline void erase_to_end_of_line() { printf("\033[K"); }
inline void text_red() { printf("\033[31m"); }
inline void text_normal() { printf("\033[0m"); }
