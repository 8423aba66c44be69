// basic_console: the BASIC console. At the red "cmd>" prompt a user downloads
// a BASIC program (text ended by "@"), lists it, runs it with a number in
// variable a, sets the tone frequency or asks for the uptime. A running
// program is a thread of its own, one top-level statement per turn, so the
// keypad line and the uptime line go on between statements; a long statement
// holds them (only the interrupt routines, tick and tone, go on).
//
// Commands (only the first letter of the first word counts; an empty line
// repeats the last command with its number):
//   b [N]   run the program with a = N, then "uBasic var i <i>"; an error
//           in the program ends the run with one line saying what and where
//   d       download: the text up to "@" replaces the program; a text too
//           long for it is cut, and a line says how much was kept
//   l       list the program
//   f N     tone frequency N Hz, then the frequency and the DDS increment
//   t       seconds since start-up
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apps/basic2/console_command.h"
#include "apps/common/tft_lines.h"
#include "apps/common/uptime.h"
#include "apps/common/vt100.h"
#include "apps/common/tone.h"
#include "basic/ubasic.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "kernel/pt_kernel.h"
#include "port_expander/keypad.h"
#include "apps/basic2/console_download.h"

BOARD_DOWNLOAD_RECORD(console_download::kCommand, console_download::kEnd, console_download::kCapacity);

char program[console_download::kProgramSize];
char test_program[52] = "print 'Use d command to download a program'; end; ;";
int sys_time_seconds = 0;
struct pt pt_basic;

static struct pt pt_input, pt_DMA_output;

namespace {

constexpr std::uint32_t kStatusPin = BIT(0);  // RA0, driven high at start-up
constexpr short kBlack = 0x0000, kYellow = static_cast<short>(0xFFE0);
constexpr int kUptimeLine = 0;
constexpr int kVarA = 0, kVarI = 8;  // indices into variables
constexpr int kErrorLineSize = 160;  // the longest message the interpreter makes, and more

// The first line feed of the prompt moves it onto a line of its own, after
// output that ended without one (the "time = N " reply).
constexpr char kPrompt[] = "\r\ncmd>";

// Every stored byte is listed, those of 0x80 and above included. Each stored
// CR is followed by LF CR, so a text with bare CR line ends shows one line
// per line.
void list_program() {
  for (const char* p = program; *p != 0; ++p) {
    putchar(*p);
    if (*p == '\r') printf("\n\r");
  }
}

// After a run: the value of i, or what stopped the program and where. The
// stored text and everything else of the console stay as they are.
void report_run() {
  if (ubasic_error().fault == UbasicFault::kNone) {
    printf("uBasic var i %d\r\n", variables[kVarI]);
    return;
  }
  static char line[kErrorLineSize];
  ubasic_error_message(program, line, sizeof line);
  printf("%s\n", line);
}

// A download cut to the buffer says so: the program that runs is not the one
// sent, and without the line the run would just end early.
void report_download(int sent) {
  int kept = static_cast<int>(strlen(program));
  if (sent > kept) printf("download too long: kept the first %d of %d characters\n", kept, sent);
}

}  // namespace

// Uptime in seconds on the yellow band at the top of the screen.
static char protothread_timer(struct pt* pt) {
  PT_BEGIN(pt);
  LATASET = kStatusPin;
  TRISACLR = kStatusPin;
  ANSELACLR = kStatusPin;
  while (1) {
    PT_YIELD_MSEC(pt, 1000);
    sys_time_seconds = uptime_seconds();
    snprintf(buffer, sizeof buffer, "Time=%d", sys_time_seconds);
    printLine2(kUptimeLine, buffer, kBlack, kYellow);
  }
  PT_END(pt);
}

// One BASIC statement per turn; the first runs in the turn of the spawn.
static char protothread_basic(struct pt* pt) {
  PT_BEGIN(pt);
  ubasic_init(program);
  do {
    ubasic_run();
    PT_YIELD(pt);
  } while (!ubasic_finished());
  PT_EXIT(pt);
  PT_END(pt);
}

static char protothread_serial(struct pt* pt) {
  static char cmd[kCommandWordSize];
  static float value;
  static int download_sent;  // the characters of the download being read, kept or not
  PT_BEGIN(pt);
  strcpy(program, test_program);
  while (1) {
    text_red();
    memcpy(PT_send_buffer, kPrompt, sizeof kPrompt);
    PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    text_normal();
    PT_SPAWN(pt, &pt_input, PT_GetSerialBuffer(&pt_input));
    scan_command(PT_term_buffer, cmd, &value);

    switch (cmd[0]) {
      case 'b':
        variables[kVarA] = float_to_int(value);
        PT_SPAWN(pt, &pt_basic, protothread_basic(&pt_basic));
        report_run();
        break;
      case 'd':
        PT_terminate_char = console_download::kEnd;
        PT_terminate_count = 0;
        PT_terminate_time = 0;
        PT_SPAWN(pt, &pt_input, PT_GetMachineBuffer(&pt_input));
        copy_text(program, PT_term_buffer, sizeof program);
        download_sent = static_cast<int>(strlen(PT_term_buffer));
        // A text too long for the buffer: the rest, up to its "@", is read and
        // dropped, so that it cannot come back as command lines.
        while (machine_read_filled(PT_term_buffer, PT_BUFFER_SIZE)) {
          PT_SPAWN(pt, &pt_input, PT_GetMachineBuffer(&pt_input));
          download_sent += static_cast<int>(strlen(PT_term_buffer));
        }
        report_download(download_sent);
        break;
      case 'f':
        phase_incr_main = tone_phase_increment(value);
        snprintf(PT_send_buffer, PT_BUFFER_SIZE, "DDS freq = %6.1f\r\n", static_cast<double>(value));
        PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
        snprintf(PT_send_buffer, PT_BUFFER_SIZE, "DDS increment = %d\r\n", static_cast<int>(phase_incr_main));
        PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
        break;
      case 'l':
        list_program();
        break;
      case 't':
        snprintf(PT_send_buffer, PT_BUFFER_SIZE, "time = %d ", sys_time_seconds);
        PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
        break;
      default:
        break;
    }
  }
  PT_END(pt);
}

int main() {
  tone_setup_timer();
  tone_enable_interrupt();
  tone_setup_dac();
  PT_setup();
  INTEnableSystemMultiVectoredInt();
  srand(1);

  tft_init_hw();
  tft_begin();
  tft_fillScreen(kBlack);
  tft_setRotation(0);

  pt_add(protothread_timer, 0);
  pt_add(protothread_key, 1);
  pt_add(protothread_serial, 1);

  PT_INIT(&pt_sched);
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  protothread_sched(&pt_sched);
  return 0;
}
