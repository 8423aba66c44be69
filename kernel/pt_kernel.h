// The thread kernel: the thread table and its scheduler, the millisecond time
// base, board start-up, and the console threads that read from and write to the
// terminal on UART2.
//
// PT_BUFFER_SIZE (the size of the console buffers) is fixed per kernel build:
// link pt_kernel_1000 or pt_kernel_64, which define it for their users too.
#pragma once

#include "kernel/pt.h"

#ifndef PT_BUFFER_SIZE
#error "PT_BUFFER_SIZE comes from the kernel build linked (pt_kernel_1000 or pt_kernel_64)"
#endif

// ---- Thread table and scheduler ----

using pt_thread_fn = char (*)(struct pt*);

// One entry of the thread list.
struct ptx {
  struct pt pt;     // the thread's control block; its address is every call's argument
  int num;          // the entry's own index
  pt_thread_fn pf;  // the thread
  int rate;         // rate class under PT_SCHED_RATE_DIVIDED: 0..4 run, others never
};

constexpr int PT_MAX_THREADS = 10;
constexpr int PT_SCHED_EVERY_PASS = 0;
constexpr int PT_SCHED_RATE_DIVIDED = 1;

extern struct ptx pt_thread_list[PT_MAX_THREADS];  // applications may change an entry's rate
extern int pt_task_count;                          // used entries, 0..10
extern int pt_sched_method;                        // read once when the scheduler starts
extern struct pt pt_sched;                         // the scheduler's control block

// Appends a thread; returns its index, or 0 without adding when the list is full.
int pt_add(pt_thread_fn pf, int rate);

// The scheduler thread, given &pt_sched. Under methods 0 and 1 it never
// returns; any other method makes it return PT_ENDED at once.
char protothread_sched(struct pt* pt);

// ---- Time base and start-up ----

// Timer5 interrupt routine (vector 20, priority 2): one tick per 1.000025 ms.
extern "C" void Timer5Handler();

// Brings up the console (UART2 at 38400 8N1, banner, DMA channel 1) and the
// Timer5 tick. Called once by main before interrupts are enabled.
void PT_setup();

// ---- Console threads ----

extern char PT_term_buffer[PT_BUFFER_SIZE];  // text of the last read, NUL-terminated
extern char PT_send_buffer[PT_BUFFER_SIZE];  // string to send, NUL-terminated

// Parameters of PT_GetMachineBuffer, set by the caller before the spawn.
extern char PT_terminate_char;   // terminator, 1..127; 0 = none
extern char PT_terminate_count;  // characters to read, 1..127; 0 or less = none
extern int PT_terminate_time;    // limit in ms for the whole read; 0 or less = none
extern int PT_timeout;           // 1 when the last machine read ended by its time limit

extern int num_send_chars;  // PutSerialBuffer: index of the next byte to send

// Reads one line with echo and DEL editing, ended by CR.
char PT_GetSerialBuffer(struct pt* pt);
// Reads without echo until the terminator, the count or the time limit.
char PT_GetMachineBuffer(struct pt* pt);
// Sends PT_send_buffer byte by byte from the thread.
char PutSerialBuffer(struct pt* pt);
// Sends PT_send_buffer by DMA channel 1; exits once the transmitter is idle.
char PT_DMA_PutSerialBuffer(struct pt* pt);
