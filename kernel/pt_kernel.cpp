// The thread kernel: scheduler, time base, start-up, console threads.
#include "kernel/pt_kernel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "kernel/pt_start.h"

namespace {

using pt_start::kTickPriority;
constexpr int kNoTimeLimit = 1000000000;        // about 11.6 days

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;
constexpr char kDelete = 0x7F;
constexpr char kSpace = 0x20;

// Rate-divided scheduling: a thread of rate r is due when the pass count has its
// low r bits clear, so it runs on every 2^r-th pass.
constexpr int kRateMask[] = {0x0, 0x1, 0x3, 0x7, 0xF};
constexpr int kRateClasses = sizeof kRateMask / sizeof kRateMask[0];
constexpr int kPassCountMask = 0xF;

bool rate_due(int rate, int pass_count) {
  return rate >= 0 && rate < kRateClasses && (pass_count & kRateMask[rate]) == 0;
}

void run_entry(int i) {
  board::sched_turn(pt_thread_list[i].pf);
  pt_thread_list[i].pf(&pt_thread_list[i].pt);
  board::sched_turn_done();
}

// ---- UART2 tests and data ----
bool rx_byte_waiting() { return (U2STA & UxSTA_URXDA) != 0; }
bool tx_can_accept() { return (U2STA & UxSTA_UTXBF) == 0; }
bool tx_idle() { return (U2STA & UxSTA_TRMT) != 0; }
char rx_take() { return static_cast<char>(U2RXREG.read() & 0xFF); }
void tx_put(char c) { U2TXREG = static_cast<std::uint8_t>(c); }

}  // namespace

// ---- Thread table and scheduler ----

struct ptx pt_thread_list[PT_MAX_THREADS];
int pt_task_count = 0;
int pt_sched_method = PT_SCHED_EVERY_PASS;
struct pt pt_sched;

int pt_add(pt_thread_fn pf, int rate) {
  int n = pt_task_count;
  if (n >= PT_MAX_THREADS) return 0;
  pt_thread_list[n].num = n;
  pt_thread_list[n].pf = pf;
  pt_thread_list[n].rate = rate;
  PT_INIT(&pt_thread_list[n].pt);
  pt_task_count = n + 1;
  return n;
}

// The thread results are never looked at: a thread that exited or ended has a
// null lc and starts from its top on its next turn. pt_task_count and each rate
// are read afresh on every step, so changes made by a thread take effect at once.
char protothread_sched(struct pt* pt) {
  static int method;
  static int i;
  static int pt_pri_count;
  PT_BEGIN(pt);
  method = pt_sched_method;
  pt_pri_count = 0;
  if (method == PT_SCHED_EVERY_PASS) {
    for (;;) {
      for (i = 0; i < pt_task_count; i++) run_entry(i);
    }
  } else if (method == PT_SCHED_RATE_DIVIDED) {
    for (;;) {
      pt_pri_count = (pt_pri_count + 1) & kPassCountMask;
      for (i = 0; i < pt_task_count; i++) {
        if (rate_due(pt_thread_list[i].rate, pt_pri_count)) run_entry(i);
      }
    }
  }
  PT_END(pt);
}

// ---- Time base ----

volatile unsigned int time_tick_millsec = 0;

// The only writer of time_tick_millsec: one aligned word, so threads always
// read a whole value.
BOARD_ISR(Timer5Handler, board::vector::kTimer5, kTickPriority) {
  IFS0CLR = IFS0_T5IF;
  time_tick_millsec = time_tick_millsec + 1;
}

// ---- Console buffers and reader parameters ----

char PT_term_buffer[PT_BUFFER_SIZE];
char PT_send_buffer[PT_BUFFER_SIZE];
char PT_terminate_char = 0;
char PT_terminate_count = 0;
int PT_terminate_time = kNoTimeLimit;
int PT_timeout = 0;
int num_send_chars = 0;

// ---- Start-up ----

namespace {

void configure_system() {
  unsigned int status = INTDisableInterrupts();
  BMXCONCLR = BMXCON_BMXWSDRM;  // data RAM without wait state
  INTRestoreInterrupts(status);
}

void print_banner() {
  printf("\033[2J");
  printf("\033[H");
  printf("\033[0m");
  printf("\033[7m");
  printf("...protothreads 1_3_0 07/18/18...");
  printf("\033[0m");
}

// One byte per UART2 transmit request from the second byte of PT_send_buffer
// until the NUL; the first byte is written by the sending thread.
void prepare_console_dma() {
  // The channel's source is the buffer's second byte: the buffer is made known
  // whole first, so that its address and its extent are the buffer's own.
  (void)board::phys_addr(PT_send_buffer, sizeof PT_send_buffer);
  DmaChnOpen(DMA_CHANNEL1, DMA_CHN_PRI2, DMA_OPEN_MATCH);
  DmaChnWriteEventControlFlags(DMA_CHANNEL1,
                               DMA_EV_START_IRQ(INT_U2TX) | DMA_EV_START_IRQ_EN | DMA_EV_MATCH_EN);
  DmaChnSetTxfer(DMA_CHANNEL1, PT_send_buffer + 1, U2TXREG, PT_BUFFER_SIZE, 1, 1);
  DmaChnSetEvEnableFlags(DMA_CHANNEL1, DMA_EV_BLOCK_DONE);
  DmaChnSetMatchPattern(DMA_CHANNEL1, 0);
}


}  // namespace

void PT_setup() {
  configure_system();
  ANSELA = 0;
  ANSELB = 0;
  pt_start::open_console_uart();
  print_banner();
  prepare_console_dma();
  pt_start::start_tick();
  time_tick_millsec = 0;
}

// ---- Console readers ----
//
// A read that fills the buffer ends after N - 1 characters with the NUL at
// index N - 1, so PT_term_buffer is always a NUL-terminated string. Both
// readers drop NUL bytes as they arrive: stored, a NUL would end the text
// early for every consumer of the buffer.

char PT_GetSerialBuffer(struct pt* pt) {
  static char character;
  static int num_char;
  PT_BEGIN(pt);
  num_char = 0;
  memset(PT_term_buffer, 0, PT_BUFFER_SIZE);
  while (num_char < PT_BUFFER_SIZE - 1) {
    PT_YIELD_UNTIL(pt, rx_byte_waiting());
    character = rx_take();
    if (character == 0) continue;
    PT_YIELD_UNTIL(pt, tx_can_accept());
    tx_put(character);  // every byte is echoed, CR and DEL included
    if (character == kCarriageReturn) {
      PT_term_buffer[num_char] = 0;
      PT_YIELD_UNTIL(pt, tx_can_accept());
      tx_put(kLineFeed);
      PT_EXIT(pt);
    } else if (character == kDelete) {
      // DEL, space, DEL rubs the character out on the terminal; in the buffer it
      // stays until overwritten or cut off by the terminator.
      PT_YIELD_UNTIL(pt, tx_can_accept());
      tx_put(kSpace);
      PT_YIELD_UNTIL(pt, tx_can_accept());
      tx_put(kDelete);
      num_char = num_char > 0 ? num_char - 1 : 0;
    } else {
      PT_term_buffer[num_char++] = character;
    }
  }
  PT_term_buffer[PT_BUFFER_SIZE - 1] = 0;
  PT_EXIT(pt);
  PT_END(pt);
}

namespace {
// The machine reader's time limit, counted from the start of the read in plain
// unsigned arithmetic.
bool machine_read_timed_out(unsigned int start_time) {
  return PT_terminate_time > 0 &&
         time_tick_millsec >= start_time + static_cast<unsigned int>(PT_terminate_time);
}
}  // namespace

// The tests run terminator, count, time: a byte that arrives just after the
// limit still ends the read normally if it is the terminator or completes the count.
char PT_GetMachineBuffer(struct pt* pt) {
  static char character;
  static unsigned int num_char;
  static unsigned int start_time;
  static bool got_byte;
  PT_BEGIN(pt);
  num_char = 0;
  start_time = time_tick_millsec;
  PT_timeout = 0;
  memset(PT_term_buffer, 0, PT_BUFFER_SIZE);
  while (num_char < PT_BUFFER_SIZE - 1) {
    PT_YIELD_UNTIL(pt, rx_byte_waiting() || machine_read_timed_out(start_time));
    got_byte = rx_byte_waiting();
    if (got_byte) character = rx_take();
    got_byte = got_byte && character != 0;
    if (got_byte) {
      if (static_cast<signed char>(character) > 0 && character == PT_terminate_char) {
        PT_term_buffer[num_char] = 0;
        PT_EXIT(pt);
      }
      // num_char stays below N - 1 here, so the NUL after the count lands inside.
      if (PT_terminate_count > 0 && num_char + 1 >= static_cast<unsigned int>(PT_terminate_count)) {
        PT_term_buffer[num_char++] = character;
        PT_term_buffer[num_char] = 0;
        PT_EXIT(pt);
      }
    }
    if (machine_read_timed_out(start_time)) {
      PT_timeout = 1;
      memset(PT_term_buffer, 0, PT_BUFFER_SIZE);  // the text so far is discarded
      PT_EXIT(pt);
    }
    if (got_byte) PT_term_buffer[num_char++] = character;
  }
  PT_term_buffer[PT_BUFFER_SIZE - 1] = 0;
  PT_EXIT(pt);
  PT_END(pt);
}

// ---- Console writers ----

// Ends once the last byte is handed to the transmitter, not when it has left
// the line. The index never passes the buffer, even without a NUL in it.
char PutSerialBuffer(struct pt* pt) {
  PT_BEGIN(pt);
  num_send_chars = 0;
  while (num_send_chars < PT_BUFFER_SIZE && PT_send_buffer[num_send_chars] != 0) {
    PT_YIELD_UNTIL(pt, tx_can_accept());
    tx_put(PT_send_buffer[num_send_chars]);
    num_send_chars++;
  }
  PT_EXIT(pt);
  PT_END(pt);
}

// The channel keeps the source, destination and sizes PT_setup gave it and
// starts each transfer afresh from the source start. Nothing clears the
// block-done flag, so from the second send on its wait passes at once; the
// last wait, for an idle transmitter, is what ends the send: the channel keeps
// the transmit FIFO from running dry until the NUL, and any following output
// cannot interleave with this string.
char PT_DMA_PutSerialBuffer(struct pt* pt) {
  PT_BEGIN(pt);
  if (PT_send_buffer[0] == 0) PT_EXIT(pt);
  PT_YIELD_UNTIL(pt, tx_can_accept());
  tx_put(PT_send_buffer[0]);
  DmaChnEnable(DMA_CHANNEL1);
  PT_YIELD_UNTIL(pt, (DmaChnGetEvFlags(DMA_CHANNEL1) & DMA_EV_BLOCK_DONE) != 0);
  PT_YIELD_UNTIL(pt, tx_idle());
  PT_EXIT(pt);
  PT_END(pt);
}
