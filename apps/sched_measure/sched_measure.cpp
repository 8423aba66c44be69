// sched_bench: how often the rate-divided scheduler runs threads of rates 0, 1
// and 2. Three counting threads count their own calls; on "c" the console
// clears the counts, lets one second pass and prints them with their sum. It
// carries the tone data and set-up, and "f" sets the pitch word, although the
// Timer2 interrupt is left unconfigured and no tone plays (build with
// SCHED_MEASURE_PLAY_TONE to configure it as the BASIC console does).
#include <stdio.h>
#include <ctype.h>

#include "apps/common/tone.h"
#include "board/plib.h"
#include "kernel/pt_kernel.h"

int count_thread1 = 0, count_thread2 = 0, count_thread3 = 0;
int count_total = 0;
int thread1_id = 0, thread2_id = 0, thread3_id = 0;

static struct pt pt_input, pt_DMA_output;

// The first word of the last command line and its number; both persist, so an
// empty line repeats the previous command.
static char cmd[30];
static float value;

// The counting threads: one yield, then one count, for ever.
static char protothread_t1(struct pt* pt) {
  PT_BEGIN(pt);
  while (1) {
    PT_YIELD(pt);
    count_thread1++;
  }
  PT_END(pt);
}

static char protothread_t2(struct pt* pt) {
  PT_BEGIN(pt);
  while (1) {
    PT_YIELD(pt);
    count_thread2++;
  }
  PT_END(pt);
}

static char protothread_t3(struct pt* pt) {
  PT_BEGIN(pt);
  while (1) {
    PT_YIELD(pt);
    count_thread3++;
  }
  PT_END(pt);
}

// "%s %f" with the first word bounded to 29 characters. The rest of a longer
// first word is skipped, not read as the number. A field that does not parse
// leaves its variable as it was.
static void parse_command(const char* line) {
  int used = 0;
  if (sscanf(line, "%29s%n", cmd, &used) != 1) return;
  const char* rest = line + used;
  while (*rest != '\0' && !isspace(static_cast<unsigned char>(*rest))) ++rest;
  sscanf(rest, "%f", &value);
}

static void clear_counts() {
  count_thread3 = 0;
  count_thread2 = 0;
  count_thread1 = 0;
}

static void format_counts() {
  int c1 = count_thread1, c2 = count_thread2, c3 = count_thread3;
  count_total = c1 + c2 + c3;
  snprintf(PT_send_buffer, sizeof PT_send_buffer, "counts 1,2,3,total %d %d %d %d \r\n", c1, c2, c3, count_total);
}

static void set_frequency() {
  phase_incr_main = tone_phase_increment(value);
  snprintf(PT_send_buffer, sizeof PT_send_buffer, "DDS freq = %6.1f", static_cast<double>(value));
}

static void format_increment() {
  snprintf(PT_send_buffer, sizeof PT_send_buffer, "DDS increment = %d\r\n", static_cast<int>(phase_incr_main));
}

static char protothread_serial(struct pt* pt) {
  PT_BEGIN(pt);
  // Start-up, first call only: the standard output puts a CR before the LF.
  putchar('\n');
  putchar('\r');
  while (1) {
    snprintf(PT_send_buffer, sizeof PT_send_buffer, "cmd>");
    PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    PT_SPAWN(pt, &pt_input, PT_GetSerialBuffer(&pt_input));
    parse_command(PT_term_buffer);
    if (cmd[0] == 'c') {
      clear_counts();
      PT_YIELD_MSEC(pt, 1000);
      format_counts();
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    } else if (cmd[0] == 'f') {
      set_frequency();
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      format_increment();
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    }
  }
  PT_END(pt);
}

int main() {
  tone_setup_timer();
#if defined(SCHED_MEASURE_PLAY_TONE)
  tone_enable_interrupt();
#endif
  tone_setup_dac();

  PT_setup();
  INTEnableSystemMultiVectoredInt();

  thread3_id = pt_add(protothread_t3, 2);
  thread2_id = pt_add(protothread_t2, 1);
  thread1_id = pt_add(protothread_t1, 0);
  pt_add(protothread_serial, 2);

  PT_INIT(&pt_sched);
  pt_sched_method = PT_SCHED_RATE_DIVIDED;
  protothread_sched(&pt_sched);
  return 0;
}
