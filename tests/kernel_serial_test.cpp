// The console on UART2 against the simulated board: PT_setup's start-up, the
// line and machine readers, the byte-wise and DMA writers, and the firmware's
// standard output. Built twice, against pt_kernel_64 and pt_kernel_1000
// (KERNEL_TEST_BUFFER_SIZE names the build the executable expects).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/plib.h"
#include "board/sfr.h"
#include "kernel/pt_kernel.h"
#include "sim/board.h"
#include "sim/native/stdout_uart.h"

// Runs the kernel's serial threads on a simulated board and compares what reaches the terminal,
// the kernel's buffers and its status variables. A reader test queues typed bytes, calls the
// reader through run() and looks at PT_term_buffer and the echo; a writer test fills
// PT_send_buffer first and looks at the transcript. The PT_terminate_ variables set how a machine
// read ends and outlive a test, so the fixture resets them before PT_setup. Sent characters take
// simulated time to arrive, so tests wait for an idle line before comparing, except after a DMA
// send, which ends with the line idle.
static_assert(PT_BUFFER_SIZE == KERNEL_TEST_BUFFER_SIZE, "linked against the wrong kernel build");

namespace {

constexpr int N = PT_BUFFER_SIZE;
// In milliseconds, the unit of PT_terminate_time: over eleven days, far beyond the time a test
// simulates.
constexpr int kNoTimeLimit = 1000000000;

class Console : public ::testing::Test {
 protected:
  // The fixture and its board are new for each test, but the kernel's globals are not, so they are
  // set before PT_setup runs.
  void SetUp() override {
    PT_terminate_char = 0;
    PT_terminate_count = 0;
    PT_terminate_time = kNoTimeLimit;
    PT_timeout = 0;
    {
      // The binding lasts for this block only: the banner printed by PT_setup goes to UART2, and
      // later output of the test program does not.
      sim::StdoutToUart bound;
      PT_setup();
    }
    INTEnableSystemMultiVectoredInt();  // as every main does next
    // The end of the banner may still be in the transmitter. Without this wait it would be missing
    // from banner_ and turn up in the test's own transcript.
    wait_for_line_idle();
    banner_ = board_.terminal.transcript();
    board_.terminal.clear_transcript();
  }

  // Runs `thread` as its parent would, one call per scheduler turn, until it
  // exits or ends or `seconds` of simulated time have passed.
  char run(pt_thread_fn thread, double seconds = 2.0) {
    struct pt p;
    PT_INIT(&p);
    // Keeps a thread that never finishes from hanging the test. The limit is checked after a call,
    // so the thread runs at least once.
    sim::Cycles deadline = board_.clock.now() + sim::seconds_to_cycles(seconds);
    char status;
    do {
      board::sched_turn(thread);
      status = thread(&p);
      board::sched_turn_done();
    } while (status < PT_EXITED && board_.clock.now() < deadline);
    // A status below PT_EXITED means the time ran out while the thread was still waiting or
    // yielding, so comparing with PT_EXITED also catches a stuck thread.
    return status;
  }

  // Gives up after 1000 rounds of 1000 cycles, 25 ms at 40 MHz, so a transmitter that never drains
  // fails the comparison that follows instead of looping for ever.
  void wait_for_line_idle() {
    for (int i = 0; i < 1000 && (board_.uart2.shifting() || board_.uart2.tx_fifo_level() > 0); ++i) {
      board_.spend(1000);
    }
    board_.spend(2 * board_.uart2.frame_cycles());
  }
  void type(const std::string& bytes) { board_.terminal.queue_input(bytes); }
  const std::string& line() { return board_.terminal.transcript(); }
  // strnlen stops at N, so a missing terminator gives a text that is too long rather than a read
  // past the buffer.
  std::string term_buffer() { return std::string(PT_term_buffer, strnlen(PT_term_buffer, N)); }
  // Looks at the whole array, since term_buffer() would also be empty if old characters stood
  // behind a NUL at index 0.
  bool term_buffer_all_zero() {
    for (char c : PT_term_buffer) {
      if (c != 0) return false;
    }
    return true;
  }
  void set_send_buffer(const std::string& text) {
    // At most N - 1 characters fit, which leaves room for the NUL that ends the string.
    ASSERT_LT(text.size(), static_cast<size_t>(N));
    // Clears what a longer earlier string left behind, so the new text is followed by NULs.
    std::memset(PT_send_buffer, 0, N);
    std::memcpy(PT_send_buffer, text.data(), text.size());
  }

  sim::Board board_;
  std::string banner_;
};

// ---- Start-up ----

TEST_F(Console, SetupPrintsTheStartUpCodesAndBanner) {
  EXPECT_EQ(banner_, "\033[2J\033[H\033[0m\033[7m...protothreads 1_3_0 07/18/18...\033[0m");
  EXPECT_EQ(board_.diag.total(), 0);
}

TEST_F(Console, SetupLeavesTheBoardConfigured) {
  EXPECT_EQ(ANSELA.read(), 0u);
  EXPECT_EQ(ANSELB.read(), 0u);
  EXPECT_EQ(BMXCON.read() & BMXCON_BMXWSDRM, 0u);
  EXPECT_EQ(U2RXR.read() & PPS_SELECT_MASK, PPS_U2RXR_RPA1);
  EXPECT_EQ(RPB10R.read() & PPS_SELECT_MASK, PPS_OUT_U2TX);
  EXPECT_EQ(U2BRG.read(), 64u);
  // The timer counts from 0 to 40000, so a tick takes 40001 cycles, just over a millisecond at 40
  // MHz.
  EXPECT_EQ(PR5.read(), 40000u);
  EXPECT_NE(T5CON.read() & TxCON_ON, 0u);
  EXPECT_EQ((IPC5.read() & IPC_IP_MASK(board::vector::kTimer5)) >> IPC_IP_SHIFT(board::vector::kTimer5), 2u);
  EXPECT_EQ(IPC5.read() & IPC_IS_MASK(board::vector::kTimer5), 0u);
  EXPECT_NE(IEC0.read() & IEC0_T5IE, 0u);
}

TEST_F(Console, DmaChannelIsPreparedForTheWholeBuffer) {
  EXPECT_EQ(DCH1ECON.read(), 0x3730u);
  EXPECT_EQ(DCH1SSIZ.read(), static_cast<std::uint32_t>(N));
  // The prepared source starts at the second character, so the channel as set up here does not
  // cover the first one.
  EXPECT_EQ(DCH1SSA.read(), board_.memory.bind(PT_send_buffer + 1, N));
  // The DMA controller works with physical addresses, so the register's address is converted
  // before comparing.
  EXPECT_EQ(DCH1DSA.read(), board::map::physical(U2TXREG.addr));
  // The channel is set up but left off; nothing moves until a writer enables it.
  EXPECT_EQ(DCH1CON.read() & DCHxCON_CHEN, 0u);
}

TEST_F(Console, TickCountsMillisecondsOnceInterruptsAreOn) {
  unsigned start = time_tick_millsec;
  // 400 times 10000 cycles are 4,000,000, or 99.99 ticks of 40001 cycles, hence the tolerance of
  // one.
  for (int i = 0; i < 400; ++i) board_.spend(10000);  // 0.1 s
  EXPECT_NEAR(time_tick_millsec - start, 100.0, 1.0);
}

// ---- Standard output ----

TEST_F(Console, StandardOutputSendsCrBeforeLfAndWaitsForAnIdleTransmitter) {
  sim::Cycles start = board_.clock.now();
  {
    sim::StdoutToUart bound;
    printf("ok\n");
  }
  // The last character is written once the third has left the line.
  EXPECT_GE(board_.clock.now() - start, 3 * board_.uart2.frame_cycles());
  // printf returns once the LF is handed over, so that character may still be on its way.
  wait_for_line_idle();
  EXPECT_EQ(line(), "ok\r\n");
  EXPECT_FALSE(sim::stdout_bound_to_uart());
}

// ---- Line reader ----

TEST_F(Console, LineReaderEditsWithDelAndEchoes) {
  struct Case {
    const char* name;
    std::string typed, stored, echo;
  };
  // The literals are split after \x7f because a following c or d would be read as another hex
  // digit. A DEL echoes as DEL, space, DEL even on an empty line, where there is nothing to
  // remove: in "ab" with three DELs and "c", the third leaves the position at 0 and "c" is stored
  // there.
  const Case cases[] = {
      {"rub out", "abx\x7f" "d\r", "abd", "abx\x7f \x7f" "d\r\n"},
      {"DEL on an empty line", "\x7f\r", "", "\x7f \x7f\r\n"},
      {"CR alone", "\r", "", "\r\n"},
      {"LF and high bytes stored", "a\n\x08\xC3\r", "a\n\x08\xC3", "a\n\x08\xC3\r\n"},
      {"DEL after the text", "ab\x7f\x7f\x7f" "c\r", "c", "ab\x7f \x7f\x7f \x7f\x7f \x7f" "c\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.terminal.clear_transcript();
    type(c.typed);
    EXPECT_EQ(run(PT_GetSerialBuffer), PT_EXITED);
    wait_for_line_idle();
    EXPECT_EQ(term_buffer(), c.stored);
    EXPECT_EQ(line(), c.echo);
  }
}

TEST_F(Console, RubbedOutCharacterStaysBehindTheTerminator) {
  // DEL only moves the position back. After "abc" it goes from 3 to 1, where CR puts the NUL over
  // the "b", and the "c" at index 2 stays.
  type("abc\x7f\x7f\r");
  ASSERT_EQ(run(PT_GetSerialBuffer), PT_EXITED);
  EXPECT_EQ(std::string(PT_term_buffer, 4), std::string("a\0c\0", 4));
}

TEST_F(Console, FullLineEndsWithTheTerminatorInsideTheBuffer) {
  // The reader stops by itself after N - 1 characters, so the CR is never reached and the echo has
  // no line end.
  type(std::string(N + 3, 'x') + "\r");
  ASSERT_EQ(run(PT_GetSerialBuffer, 5.0), PT_EXITED);
  EXPECT_EQ(term_buffer(), std::string(N - 1, 'x'));
  EXPECT_EQ(PT_term_buffer[N - 1], 0);
  wait_for_line_idle();
  EXPECT_EQ(line(), std::string(N - 1, 'x'));
}

// ---- Machine reader ----

TEST_F(Console, MachineReaderEndsByTerminatorOrCount) {
  struct Case {
    const char* name;
    char terminator, count;
    std::string typed, stored;
  };
  const Case cases[] = {
      {"terminator @", '@', 0, "hello@rest", "hello"},
      {"count 5", 0, 5, "abcdefg", "abcde"},
      {"count 1", 0, 1, "xy", "x"},
      {"terminator before the count", '@', 5, "ab@cdef", "ab"},
      {"terminator above 127 never ends", static_cast<char>(0xC0), 5, "ab\xC0" "cdef", "ab\xC0" "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.terminal.clear_transcript();
    PT_terminate_char = c.terminator;
    PT_terminate_count = c.count;
    // With the limit at 0 a read must still end by its terminator or count and report no timeout.
    PT_terminate_time = 0;
    // A value the reader has to overwrite; starting from 0 would not show whether it sets the
    // variable.
    PT_timeout = 7;
    type(c.typed);
    EXPECT_EQ(run(PT_GetMachineBuffer), PT_EXITED);
    EXPECT_EQ(term_buffer(), c.stored);
    EXPECT_EQ(PT_timeout, 0);
    wait_for_line_idle();
    EXPECT_EQ(line(), "") << "nothing is echoed";
    // What the read did not take is still waiting for the next one.
    PT_terminate_char = 0, PT_terminate_count = 127;
    // Empties the input for the next case. After "hello@" the letters "rest" are left, fewer than
    // the count of 127, so the 50 ms limit ends this read.
    PT_terminate_time = 50;
    run(PT_GetMachineBuffer);
  }
}

// A NUL would end the stored text early: both readers drop it as it arrives,
// at the edges of a text as in its middle, and it counts for nothing.
TEST_F(Console, ReadersDropNulBytes) {
  // Built from a count and a character, because a string made from the literal "\0" would be
  // empty.
  const std::string nul(1, '\0');
  PT_terminate_char = '@';
  type(nul + "a" + nul + nul + "\xFF" + nul + "@");
  ASSERT_EQ(run(PT_GetMachineBuffer), PT_EXITED);
  // Three bytes are compared, so the terminator right after the 0xFF is checked too.
  EXPECT_EQ(std::string(PT_term_buffer, 3), std::string("a\xFF\0", 3));

  PT_terminate_char = 0, PT_terminate_count = 3;
  // If NULs counted, the third byte would end the read with only "x" stored.
  type(nul + "x" + nul + "yz");
  ASSERT_EQ(run(PT_GetMachineBuffer), PT_EXITED);
  EXPECT_EQ(term_buffer(), "xyz");

  board_.terminal.clear_transcript();
  type(nul + "t" + nul + "\r");
  ASSERT_EQ(run(PT_GetSerialBuffer), PT_EXITED);
  EXPECT_EQ(term_buffer(), "t");
  wait_for_line_idle();
  EXPECT_EQ(line(), "t\r\n") << "a NUL is not echoed either";
}

TEST_F(Console, MachineReaderTimeLimitDiscardsEverything) {
  for (const std::string typed : {"", "abc"}) {
    SCOPED_TRACE("typed \"" + typed + "\"");
    PT_terminate_time = 5000;
    type(typed);
    unsigned start = time_tick_millsec;
    // The allowance of 6 s must stay above the 5 s limit, or run() would give up before the reader
    // does. With neither terminator nor count set, only the limit can end the read.
    EXPECT_EQ(run(PT_GetMachineBuffer, 6.0), PT_EXITED);
    unsigned waited = time_tick_millsec - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 5001u);
    EXPECT_EQ(PT_timeout, 1);
    EXPECT_TRUE(term_buffer_all_zero());
  }
}

TEST_F(Console, MachineReaderNeverWritesPastTheBuffer) {
  // A count at or above N - 1, and no limit at all: both end at N - 1
  // characters with the NUL at index N - 1.
  for (char count : {static_cast<char>(127), static_cast<char>(0)}) {
    SCOPED_TRACE("count " + std::to_string(count));
    PT_terminate_count = count;
    type(std::string(N + 2, 'm'));
    ASSERT_EQ(run(PT_GetMachineBuffer, 5.0), PT_EXITED);
    // For a 64-byte buffer both counts give 63. For 1000 bytes, 127 is below the buffer's limit
    // and is used as it is, while 0 gives 999.
    size_t expected = count > 0 && static_cast<int>(count) < N - 1 ? static_cast<size_t>(count) : static_cast<size_t>(N - 1);
    EXPECT_EQ(term_buffer(), std::string(expected, 'm'));
    EXPECT_EQ(PT_term_buffer[N - 1], 0);
    EXPECT_EQ(PT_timeout, 0);
    // The read took no byte more than it stored.
    PT_terminate_char = '@', PT_terminate_count = 0;
    // The terminator is queued behind the leftovers, so this second read returns exactly what the
    // first left: 3 characters for N = 64, and 875 for N = 1000 with count 127.
    type("@");
    ASSERT_EQ(run(PT_GetMachineBuffer), PT_EXITED);
    EXPECT_EQ(term_buffer(), std::string(N + 2 - expected, 'm'));
    PT_terminate_char = 0;
  }
}

// ---- Writers ----

TEST_F(Console, EmptyStringTouchesNothing) {
  set_send_buffer("");
  struct pt p;
  for (pt_thread_fn writer : {PT_DMA_PutSerialBuffer, PutSerialBuffer}) {
    PT_INIT(&p);
    sim::Cycles before = board_.clock.now();
    // Called directly, not through run(), whose scheduler turns could move the clock this test
    // expects to stand still.
    EXPECT_EQ(writer(&p), PT_EXITED);
    EXPECT_EQ(board_.clock.now(), before) << "no register was read or written";
  }
  EXPECT_EQ(board_.dma.cells_moved(), 0u);
}

TEST_F(Console, DmaSendEndsWithTheWholeStringOnTheLine) {
  std::string longest;
  // A repeating alphabet makes lost or swapped characters visible, which a run of one letter would
  // not.
  for (int i = 0; i < N - 1; ++i) longest += static_cast<char>('a' + i % 26);
  for (const std::string& text : {std::string("A"), std::string("hello, world\r\n"), longest}) {
    SCOPED_TRACE("length " + std::to_string(text.size()));
    board_.terminal.clear_transcript();
    set_send_buffer(text);
    EXPECT_EQ(run(PT_DMA_PutSerialBuffer, 5.0), PT_EXITED);
    // Checked without waiting: the DMA writer may exit only when the last character has left the
    // transmitter.
    EXPECT_FALSE(board_.uart2.shifting());
    EXPECT_EQ(board_.uart2.tx_fifo_level(), 0);
    EXPECT_EQ(line(), text);  // the NUL that ends the transfer is not sent
  }
  EXPECT_EQ(board_.diag.total(), 0);
}

TEST_F(Console, TwoDmaSendsInARowStayInOrder) {
  set_send_buffer("first line\r\n");
  ASSERT_EQ(run(PT_DMA_PutSerialBuffer), PT_EXITED);
  EXPECT_EQ(line(), "first line\r\n");
  set_send_buffer("second");
  ASSERT_EQ(run(PT_DMA_PutSerialBuffer), PT_EXITED);
  EXPECT_EQ(line(), "first line\r\nsecond");
  // A shorter string after a longer one: the channel starts afresh each time.
  set_send_buffer("3");
  ASSERT_EQ(run(PT_DMA_PutSerialBuffer), PT_EXITED);
  EXPECT_EQ(line(), "first line\r\nsecond3");
}

TEST_F(Console, ByteWiseSendEndsWhenTheLastByteIsHandedOver) {
  set_send_buffer("hello");
  EXPECT_EQ(run(PutSerialBuffer), PT_EXITED);
  EXPECT_EQ(num_send_chars, 5);
  // Unlike the DMA writer, this one exits once the last byte is in the transmitter, so code that
  // needs the text sent must wait for the line.
  EXPECT_LT(line().size(), 5u) << "still on its way";
  wait_for_line_idle();
  EXPECT_EQ(line(), "hello");
}

TEST_F(Console, ByteWiseSendWaitsForRoomInTheTransmitter) {
  // The longest string the buffer holds is more than the transmitter takes at once, so the writer
  // has to pause for room; a byte written too early would shorten the line.
  std::string text(N - 1, 'q');
  set_send_buffer(text);
  EXPECT_EQ(run(PutSerialBuffer, 5.0), PT_EXITED);
  wait_for_line_idle();
  EXPECT_EQ(line(), text);
  EXPECT_EQ(board_.diag.total(), 0);
}

}  // namespace
