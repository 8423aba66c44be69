// The millisecond tick for the fuzz build, which cannot link the kernel (see
// fuzz/CMakeLists.txt): the same counter and the same Timer5 routine.
#include "board/board.h"
#include "board/sfr.h"
#include "kernel/pt.h"

volatile unsigned int time_tick_millsec;

BOARD_ISR(Timer5Handler, board::vector::kTimer5, 2) {
  IFS0CLR = IFS0_T5IF;
  time_tick_millsec = time_tick_millsec + 1;
}
