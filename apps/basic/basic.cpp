// basic_console_early: the earlier BASIC console. After reset it runs a
// built-in BASIC benchmark once, as a thread of its own on the earlier
// interpreter, and prints how many milliseconds the run took. Beside it the
// uptime shows on the screen while RA0 blinks, the keypad line works, and a
// console on fixed terminal rows answers two commands:
//   f N   tone frequency N Hz (rows 6 and 7); the tone interrupt is never
//         enabled in this program, so nothing is heard
//   t     seconds since start-up (row 9)
// The prompt and the typed command stay on row 4.
#include <stdio.h>
#include <stdlib.h>

#include "apps/basic2/console_command.h"
#include "apps/common/tft_lines.h"
#include "apps/common/uptime.h"
#include "apps/common/vt100.h"
#include "apps/common/tone.h"
#include "basic/pt_basic.h"
#include "basic/ubasic.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "kernel/pt_kernel.h"
#include "port_expander/keypad.h"

const char program[87] =
    "print 'start' ;delay(3000) ; for j = 1 to 40000 {     k=k+1 ;   }; print 'done' ;end; ";
int sys_time_seconds = 0;
struct pt pt_basic_run;  // the BASIC thread spawns each top-level statement on it

static struct pt pt_input, pt_DMA_output;

namespace {

constexpr std::uint32_t kStatusPin = BIT(0);  // RA0, toggled every second
constexpr short kBlack = 0x0000, kYellow = static_cast<short>(0xFFE0);
constexpr int kUptimeLine = 0;
constexpr int kPromptRow = 4, kFreqRow = 6, kIncrementRow = 7, kTimeRow = 9;

// Two threads write to the console here: the BASIC program's prints and the
// console's replies. While a reply is going out by DMA the BASIC thread does
// not step its program, so no print can fall into the send.
bool console_dma_busy = false;


}  // namespace

// Uptime on the yellow band; RA0 high one second, low the next.
static char protothread_timer(struct pt* pt) {
  PT_BEGIN(pt);
  LATASET = kStatusPin;
  TRISACLR = kStatusPin;
  ANSELACLR = kStatusPin;
  while (1) {
    PT_YIELD_MSEC(pt, 1000);
    sys_time_seconds = uptime_seconds();
    LATAINV = kStatusPin;
    snprintf(buffer, sizeof buffer, "Time=%d", sys_time_seconds);
    printLine2(kUptimeLine, buffer, kBlack, kYellow);
  }
  PT_END(pt);
}

// Runs the built-in program once, one top-level statement per spawn, prints
// the elapsed milliseconds and then stays parked.
static char protothread_basic(struct pt* pt) {
  static int start_time;
  PT_BEGIN(pt);
  start_time = static_cast<int>(time_tick_millsec);
  ubasic_init(program);
  do {
    // PT_SPAWN, with the child stepped only while no console send is out.
    PT_INIT(&pt_basic_run);
    PT_WAIT_UNTIL(pt, !console_dma_busy && !PT_SCHEDULE(protothread_basic_run(&pt_basic_run)));
    PT_YIELD(pt);
  } while (!ubasic_finished());
  // The built-in program has no error; were there one, the firmware would
  // stop as this console always did.
  if (ubasic_error().fault != UbasicFault::kNone) exit(1);
  printf("%d\n\r", static_cast<int>(time_tick_millsec - static_cast<unsigned int>(start_time)));
  while (1) {
    PT_YIELD(pt);
  }
  PT_END(pt);
}

static char protothread_serial(struct pt* pt) {
  static char cmd[kCommandWordSize];
  static float value;
  PT_BEGIN(pt);
  while (1) {
    cursor_to(kPromptRow);
    text_red();
    snprintf(PT_send_buffer, PT_BUFFER_SIZE, "cmd>");
    console_dma_busy = true;
    PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    console_dma_busy = false;
    erase_to_end_of_line();
    text_normal();
    PT_SPAWN(pt, &pt_input, PT_GetSerialBuffer(&pt_input));
    scan_command(PT_term_buffer, cmd, &value);

    if (cmd[0] == 'f') {
      cursor_to(kFreqRow);
      phase_incr_main = tone_phase_increment(value);
      snprintf(PT_send_buffer, PT_BUFFER_SIZE, "DDS freq = %6.1f", static_cast<double>(value));
      console_dma_busy = true;
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      console_dma_busy = false;
      erase_to_end_of_line();
      cursor_to(kIncrementRow);
      snprintf(PT_send_buffer, PT_BUFFER_SIZE, "DDS increment = %d", static_cast<int>(phase_incr_main));
      console_dma_busy = true;
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      console_dma_busy = false;
      erase_to_end_of_line();
    } else if (cmd[0] == 't') {
      snprintf(PT_send_buffer, PT_BUFFER_SIZE, "time = %d ", sys_time_seconds);
      cursor_to(kTimeRow);
      console_dma_busy = true;
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      console_dma_busy = false;
      erase_to_end_of_line();
    }
  }
  PT_END(pt);
}

int main() {
  tone_setup_timer();
  tone_setup_dac();  // the Timer2 interrupt stays at priority 0: no tone
  PT_setup();
  INTEnableSystemMultiVectoredInt();
  srand(1);

  tft_init_hw();
  tft_begin();
  tft_fillScreen(kBlack);
  tft_setRotation(0);

  pt_add(protothread_timer, 0);
  pt_add(protothread_basic, 0);
  pt_add(protothread_key, 1);
  pt_add(protothread_serial, 1);

  PT_INIT(&pt_sched);
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  protothread_sched(&pt_sched);
  return 0;
}
