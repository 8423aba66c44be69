// Stackless threads. A thread is a plain function called again and again; its
// one word of state, the resume point `lc`, is the address of a label inside
// the function (GCC's &&label), and resuming is a computed jump to it. Resume
// points may therefore stand anywhere in the body: in loops, in if/else and in
// the cases of a switch.
//
// Rules for thread bodies:
// - Everything that must survive a thread operation lives in a static; after a
//   resume, automatic variables hold whatever the new call gave them.
// - Each resume point is a label named LC_LABEL<line>, so no two thread
//   operations may stand on the same source line.
// - These macros are the only ones in the system that hide control flow.
#pragma once

typedef void* lc_t;

struct pt {
  lc_t lc;  // resume point; null = start from the top of the body
};

// Status codes every thread function returns.
constexpr char PT_WAITING = 0;  // blocked in PT_WAIT_UNTIL or PT_SPAWN
constexpr char PT_YIELDED = 1;  // gave up the processor; wants to be called again
constexpr char PT_EXITED = 2;   // finished by PT_EXIT; lc reset
constexpr char PT_ENDED = 3;    // ran to PT_END; lc reset

// Milliseconds since start-up, advanced by the Timer5 tick (kernel/pt_kernel.cpp).
extern volatile unsigned int time_tick_millsec;

#define LC_CONCAT2(a, b) a##b
#define LC_CONCAT(a, b) LC_CONCAT2(a, b)

// GCC 12 takes storing a label's address in the control block for a dangling
// pointer to a local; a label address is code, valid for the program's life.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define LC_SUPPRESS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdangling-pointer\"")
#define LC_SUPPRESS_END _Pragma("GCC diagnostic pop")
#else
#define LC_SUPPRESS_BEGIN
#define LC_SUPPRESS_END
#endif

// Records a resume point: the label, then the store of its address. A resume
// lands on the label, so the store is repeated on every resume.
#define LC_SET(lc)                                                                 \
  LC_SUPPRESS_BEGIN LC_CONCAT(LC_LABEL, __LINE__) : (lc) = &&LC_CONCAT(LC_LABEL, __LINE__); \
  LC_SUPPRESS_END

#define PT_INIT(pt) ((pt)->lc = nullptr)

// clang refuses a computed jump in a body with no resume point (the
// scheduler's): a label whose address is taken gives the jump a target. Only
// that build has it, so the others compile exactly as before.
#if defined(__clang__)
#define LC_ORIGIN \
  LC_LABEL_origin:  \
  (void)&&LC_LABEL_origin;
#else
#define LC_ORIGIN
#endif

// Opens a thread body. PT_YIELD_FLAG is 1 on every entry; a yield clears it just
// before it records its resume point, so flag 0 at the test means "reached in
// straight line: give up now" and flag 1 means "resumed here: carry on".
#define PT_BEGIN(pt)           \
  {                            \
    char PT_YIELD_FLAG = 1;    \
    (void)PT_YIELD_FLAG;       \
    LC_ORIGIN                  \
    if ((pt)->lc != nullptr) { \
      goto *(pt)->lc;          \
    }

// Closes a thread body: the thread starts from the top on its next call.
#define PT_END(pt) \
  PT_INIT(pt);     \
  return PT_ENDED; \
  }

#define PT_EXIT(pt)    \
  do {                 \
    PT_INIT(pt);       \
    return PT_EXITED;  \
  } while (0)

// Gives up the processor once.
#define PT_YIELD(pt)                         \
  do {                                       \
    PT_YIELD_FLAG = 0;                       \
    LC_SET((pt)->lc);                        \
    if (PT_YIELD_FLAG == 0) return PT_YIELDED; \
  } while (0)

// Gives up the processor once without testing `cond`, then tests it afresh on
// every call until it holds.
#define PT_YIELD_UNTIL(pt, cond)                             \
  do {                                                       \
    PT_YIELD_FLAG = 0;                                       \
    LC_SET((pt)->lc);                                        \
    if (PT_YIELD_FLAG == 0 || !(cond)) return PT_YIELDED;    \
  } while (0)

// Tests `cond` at once: a true condition costs no turn.
#define PT_WAIT_UNTIL(pt, cond)          \
  do {                                   \
    LC_SET((pt)->lc);                    \
    if (!(cond)) return PT_WAITING;      \
  } while (0)

// Makes the call; true while the thread called is still running.
#define PT_SCHEDULE(call) ((call) < PT_EXITED)

// Starts `child` afresh and calls it in this turn and on every later call of the
// parent, until it exits or ends.
#define PT_SPAWN(pt, child, call)                     \
  do {                                                \
    PT_INIT(child);                                   \
    PT_WAIT_UNTIL((pt), !PT_SCHEDULE(call));          \
  } while (0)

// Gives up the processor and resumes on the first turn at or after `n`
// milliseconds from now. `n` is taken once, as an unsigned 32-bit amount; the
// deadline and the test are plain unsigned arithmetic, so a deadline that wraps
// past 2^32 - 1 passes on the next turn.
#define PT_YIELD_MSEC(pt, n)                                         \
  do {                                                               \
    static unsigned int time_thread;                                 \
    time_thread = time_tick_millsec + static_cast<unsigned int>(n);  \
    PT_YIELD_UNTIL((pt), time_tick_millsec >= time_thread);          \
  } while (0)
