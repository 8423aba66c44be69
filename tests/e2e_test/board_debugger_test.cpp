// The chip images under a real debugger: Debian's gdb-multiarch in batch
// mode against `board IMAGE.elf --gdb=PORT`, and the --profile file read by
// callgrind_annotate. Breakpoints, backtrace, globals, watchpoints, stepping
// over delay slots, Ctrl-C, time standing still while halted, detach and a
// debugger that goes away (the run then ends as without one), guest faults
// as signals, the image's exit as its status, and the bad inputs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_terminal_support.h"

namespace {

std::string debug_image(const char* name) { return std::string(CHIP_IMAGE_DIR) + "/" + name + ".elf"; }
std::string debug_guest(int which) { return std::string(GUEST_DIR) + "/wild_" + std::to_string(which) + ".elf"; }

std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A loopback port nobody listens on now (the kernel's pick).
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

struct Debugged {
  e2e::Run board;   // the board's console bytes, its standard error and exit status
  std::string gdb;  // what GDB printed
  std::string dir;  // where the session ran
};

struct GdbSession {
  std::string image;
  std::vector<std::string> board_args;
  std::vector<std::string> commands;  // after `target remote`; PORT stands for the port
  // > 0: GDB gets SIGINT (Ctrl-C) this many seconds after its command
  // `shell touch ready`; < 0: GDB is killed outright -N seconds after it
  // (the debugger goes away).
  double signal_after = 0;
};

// The board in the background waiting for GDB, then GDB's batch session;
// both end by themselves (GDB within two minutes at the most).
Debugged run_debugged(const GdbSession& s) {
  std::string dir = e2e::temp_path("gdb");
  std::string mk = "mkdir -p " + shell_quoted(dir);
  EXPECT_EQ(std::system(mk.c_str()), 0);
  int port = free_loopback_port();
  // Each command its own -ex, so that one that fails (as some are meant to)
  // does not end the session.
  std::string commands = " -ex 'set pagination off' -ex 'set confirm off' -ex 'set width 0'";
  commands += " -ex " + shell_quoted("target remote 127.0.0.1:" + std::to_string(port));
  for (const std::string& c : s.commands)
    commands += " -ex " + shell_quoted(e2e::replace_all(c, "PORT", std::to_string(port)));
  std::string board = shell_quoted(BOARD_RUNNER_PATH) + " " + shell_quoted(s.image) + " --gdb=" + std::to_string(port);
  for (const std::string& a : s.board_args) board += " " + shell_quoted(a);
  // Under timeout(1) GDB would be in a process group of its own, apart from a signal sent to it.
  std::string gdb = std::string(s.signal_after == 0 ? "timeout 120 " : "") + "gdb-multiarch -batch -nx" + commands + " " +
                    shell_quoted(s.image) + " >gdb.out 2>&1";
  std::string script = "cd " + shell_quoted(dir) + " || exit 1\n" + board + " </dev/null >board.out 2>board.err & b=$!\n" +
                       "i=0; until grep -q 'waiting for a debugger' board.err; do i=$((i+1));"
                       " [ $i -gt 1200 ] && break; kill -0 $b 2>/dev/null || break; sleep 0.05; done\n";
  if (s.signal_after == 0) {
    script += gdb + "\n";
  } else {
    // The signal goes that long after GDB has run `shell touch ready`, at most a minute on.
    char wait[160];
    std::snprintf(wait, sizeof wait,
                  "i=0; until [ -e ready ]; do i=$((i+1)); [ $i -gt 1200 ] && break; sleep 0.05; done\n"
                  "sleep %.2f; kill -%s $g\n",
                  s.signal_after > 0 ? s.signal_after : -s.signal_after, s.signal_after > 0 ? "INT" : "KILL");
    script += gdb + " & g=$!\n" + wait + "wait $g\n";
  }
  // A board left waiting (a GDB that never came) is ended after two minutes.
  script += "(sleep 120; kill -9 $b) >/dev/null 2>&1 & w=$!\nwait $b; echo $? >board.status; kill $w 2>/dev/null\n";
  std::string sh = "sh -c " + shell_quoted(script);
  EXPECT_EQ(std::system(sh.c_str()), 0);
  Debugged d;
  d.board.out = e2e::read_file(dir + "/board.out");
  d.board.err = e2e::read_file(dir + "/board.err");
  d.board.status = std::atoi(e2e::read_file(dir + "/board.status").c_str());
  d.gdb = e2e::read_file(dir + "/gdb.out");
  d.dir = dir;
  return d;
}

std::vector<std::string> captures(const std::string& text, const std::string& pattern, int group = 1) {
  std::vector<std::string> found;
  for (const e2e::Match& m : e2e::matches(text, pattern)) found.push_back(m.groups.at(static_cast<std::size_t>(group)));
  return found;
}

e2e::Run run_board(const std::vector<std::string>& args) { return e2e::run_command({BOARD_RUNNER_PATH}, args); }

const std::vector<std::string> kConsoleRun = {"--run-for=1.5", "--send=0.6:print 6*7\\r"};

// The whole session a user would have: registers at reset, a breakpoint in
// the tone routine, the stack, a global, a watchpoint on the millisecond
// tick, time standing still over a wall-clock pause, and a detach after
// which the run ends at --run-for with the transcript of a run without GDB.
TEST(BoardDebugger, SessionOnTheConsoleImageLeavesTheRunAsWithoutIt) {
  std::string wav = e2e::temp_path("debugged.wav"), png = e2e::temp_path("debugged.png");
  std::string vcd = e2e::temp_path("debugged.vcd");
  std::vector<std::string> args = kConsoleRun;
  args.insert(args.end(), {"--wav=" + wav, "--screenshot=" + png, "--trace=" + vcd});
  Debugged d = run_debugged({debug_image("basic_console"), args,
                      {"info registers", "break Timer2Handler", "continue", "bt", "print time_tick_millsec", "delete",
                       "watch time_tick_millsec", "continue", "delete", "monitor time", "shell sleep 1",
                       "monitor time", "detach"}});
  const std::string& g = d.gdb;
  EXPECT_NE(g.find("in _reset ()"), std::string::npos) << g;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(sr +lo +hi +bad +cause +pc\n +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +)"
                                              R"([0-9a-f]+ +[0-9a-f]+ +bfc00000)")))
      << g;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(Breakpoint 1, Timer2Handler \(\))"))) << g;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(#1 +0x[0-9a-f]+ in \w+)"))) << g;
  std::vector<std::string> printed = captures(g, R"(\$1 = (\d+))");
  ASSERT_EQ(printed.size(), 1u) << g;
  std::vector<e2e::Match> change = e2e::matches(g, R"(Old value = (\d+)\nNew value = (\d+))");
  ASSERT_EQ(change.size(), 1u) << g;
  EXPECT_EQ(std::stoul(change[0].groups[2]), std::stoul(change[0].groups[1]) + 1);
  EXPECT_GE(std::stoul(change[0].groups[1]), std::stoul(printed[0]));
  std::vector<std::string> times = captures(g, R"((simulated time [0-9.]+ s, cycle \d+))");
  ASSERT_EQ(times.size(), 2u) << g;
  EXPECT_EQ(times[0], times[1]);  // a second of the wall clock while halted moved nothing
  EXPECT_NE(g.find("detached"), std::string::npos) << g;

  std::string plain_wav = e2e::temp_path("plain.wav"), plain_png = e2e::temp_path("plain.png");
  std::string plain_vcd = e2e::temp_path("plain.vcd");
  e2e::Run plain = run_board({debug_image("basic_console"), kConsoleRun[0], kConsoleRun[1], "--wav=" + plain_wav,
                              "--screenshot=" + plain_png, "--trace=" + plain_vcd});
  EXPECT_EQ(d.board.status, 0) << d.board.err;
  EXPECT_EQ(d.board.out, plain.out);
  EXPECT_EQ(e2e::read_file(wav), e2e::read_file(plain_wav));
  EXPECT_EQ(e2e::read_file(png), e2e::read_file(plain_png));
  EXPECT_EQ(e2e::read_file(vcd), e2e::read_file(plain_vcd));
  EXPECT_GT(e2e::read_file(wav).size(), 1000u);
  EXPECT_NE(plain.out.find("print 6*7"), std::string::npos) << plain.out;
}

// Register and RAM writes take; flash is read-only; the register window reads
// without side effects, and a register whose read pops a FIFO is refused; a
// read watchpoint stops at a read.
TEST(BoardDebugger, RegistersAndMemoryReadAndWriteAsTheChipAllows) {
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=0.5"},
                             {"break Timer2Handler", "continue", "set $s0 = 0x12345678", "p/x $s0",
                              "set var time_tick_millsec = 4242", "p time_tick_millsec", "x/wx 0x9d000000",
                              "set {int}0x9d000000 = 0", "x/wx 0xbf806210", "x/wx 0xbf806230", "x/wx 0xbf806250", "delete",
                              "rwatch time_tick_millsec", "continue", "kill"}});
  const std::string& g = d.gdb;
  EXPECT_NE(g.find("$1 = 0x12345678"), std::string::npos) << g;
  EXPECT_NE(g.find("$2 = 4242"), std::string::npos) << g;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(0x9d000000[^:\n]*:\s+0x[0-9a-f]{8})"))) << g;
  EXPECT_NE(g.find("Cannot access memory at address 0x9d000000"), std::string::npos) << g;  // the write
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(0xbf806210:\s+0x[0-9a-f]{8})"))) << g;      // U2STA
  EXPECT_NE(g.find("Cannot access memory at address 0xbf806230"), std::string::npos) << g;  // U2RXREG
  EXPECT_NE(g.find("Cannot access memory at address 0xbf806250"), std::string::npos) << g;  // no UART2 register
  EXPECT_EQ(d.board.err.find("uart2."), std::string::npos) << d.board.err;  // and no guest mistake reported
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(Hardware read watchpoint 2: time_tick_millsec\n\nValue = \d+)"))) << g;
}

// A step never stops in a delay slot: after a branch or jump the next stop
// is its target or the instruction after its slot.
TEST(BoardDebugger, StepiTakesABranchAndItsDelaySlotAsOneStep) {
  std::vector<std::string> commands = {"break tft_fillRect", "continue", "delete", "display/i $pc"};
  for (int k = 0; k < 60; ++k) commands.push_back("stepi");
  commands.push_back("kill");
  Debugged d = run_debugged({debug_image("basic_console"), {"--run-for=2"}, commands});
  std::vector<e2e::Match> steps = e2e::matches(d.gdb, R"(=> 0x([0-9a-f]+) <[^>]*>:\s+(\w+))");
  ASSERT_GE(steps.size(), 50u) << d.gdb;
  int branches = 0;
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    const std::string& op = steps[k].groups[2];
    if ((op[0] != 'b' && op[0] != 'j') || op == "break") continue;
    ++branches;
    unsigned long at = std::stoul(steps[k].groups[1], nullptr, 16);
    unsigned long next = std::stoul(steps[k + 1].groups[1], nullptr, 16);
    EXPECT_NE(next, at + 4) << op << " at " << std::hex << at << " stopped in its delay slot";
  }
  EXPECT_GE(branches, 3) << d.gdb;
  EXPECT_EQ(d.board.status, 137) << d.board.err;  // killed
}

// Ctrl-C in GDB halts the running image at once; the time then stands still.
TEST(BoardDebugger, CtrlCHaltsTheRunningImage) {
  GdbSession s{debug_image("sched_demo"),
               {"--run-for=600"},
               {"shell touch ready", "continue", "monitor time", "shell sleep 0.5", "monitor time", "kill"}};
  s.signal_after = 0.5;
  Debugged d = run_debugged(s);
  EXPECT_NE(d.gdb.find("Program received signal SIGINT"), std::string::npos) << d.gdb;
  std::vector<std::string> times = captures(d.gdb, R"(simulated time ([0-9.]+) s)");
  ASSERT_EQ(times.size(), 2u) << d.gdb;
  EXPECT_EQ(times[0], times[1]);
  EXPECT_GT(std::stod(times[0]), 0.0);
  EXPECT_LT(std::stod(times[0]), 600.0);
  EXPECT_EQ(d.board.status, 137) << d.board.err;
}

// GDB killed while the image is halted at a watchpoint: the run goes on to
// its end, as without a debugger.
TEST(BoardDebugger, ADebuggerThatGoesAwayLeavesTheRunToItsEnd) {
  GdbSession s{debug_image("basic_console"), kConsoleRun, {"watch time_tick_millsec", "continue", "shell touch ready", "shell sleep 8"}};
  s.signal_after = -0.5;
  Debugged d = run_debugged(s);
  e2e::Run plain = run_board({debug_image("basic_console"), kConsoleRun[0], kConsoleRun[1]});
  EXPECT_NE(d.gdb.find("New value = 1"), std::string::npos) << d.gdb;
  EXPECT_EQ(d.board.status, 0) << d.board.err << d.gdb;
  EXPECT_EQ(d.board.out, plain.out);
}

// Code in RAM that has already run many times (tests/guests/checks.S, case
// 5): a breakpoint set into it stops it, and a word the debugger writes into
// it is the one that runs, as the guest's own exit status then says.
TEST(BoardDebugger, WritesAndBreakpointsTakeInCodeThatHasAlreadyRun) {
  Debugged d = run_debugged({std::string(GUEST_DIR) + "/checks_5.elf",
                             {"--run-for=1"},
                             {"break rewritten", "continue", "break *0x80001000",
                              "set {int}0x80001000 = 0x24020009",  // addiu $v0, $zero, 9
                              "continue", "p/x $pc", "stepi", "stepi", "p $v0", "continue"}});
  const std::string& g = d.gdb;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(Breakpoint 1, 0x[0-9a-f]+ in rewritten)"))) << g;
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(Breakpoint 2, 0x80001000)"))) << g;
  EXPECT_NE(g.find("$1 = 0x80001000"), std::string::npos) << g;
  EXPECT_NE(g.find("$2 = 10"), std::string::npos) << g;  // 9 from the word written, 1 from the slot
  EXPECT_NE(g.find("exited with code 04"), std::string::npos) << g;  // the guest saw the written code run
  EXPECT_EQ(d.board.status, 4) << d.board.err;
}

struct GuestFault {
  int guest;
  const char* gdb_says;
};

// A guest fault halts and reaches GDB as its signal; the image's exit as its status.
TEST(BoardDebugger, FaultsAreSignalsAndTheExitIsTheStatus) {
  const GuestFault faults[] = {
      {2, "Program received signal SIGSEGV"},  // fetch from nowhere: bus error
      {3, "Program received signal SIGSEGV"},  // store outside RAM: bus error
      {4, "Program received signal SIGILL"},   // reserved instruction
      {5, "Program received signal SIGBUS"},   // unaligned load: address error
      {7, "exited with code 03"},              // exit(3)
  };
  for (const GuestFault& f : faults) {
    Debugged d = run_debugged({debug_guest(f.guest), {"--run-for=1"}, {"continue", "continue"}});
    EXPECT_NE(d.gdb.find(f.gdb_says), std::string::npos) << "wild_" << f.guest << ":\n" << d.gdb;
    EXPECT_EQ(d.board.status, f.guest == 7 ? 3 : 1) << d.board.err;
  }
}

// `monitor reset` starts the image again from power-on under the same
// debugger, and the run goes on to its end.
TEST(BoardDebugger, MonitorResetStartsTheImageAgainUnderTheSameDebugger) {
  Debugged d = run_debugged({debug_image("basic_console"),
                                {"--run-for=0.5"},
                                {"break Timer2Handler", "continue", "monitor reset",
                                 "maintenance flush register-cache", "info registers pc", "monitor time", "continue",
                                 "detach"}});
  EXPECT_NE(d.gdb.find("the image starts again from power-on"), std::string::npos) << d.gdb;
  EXPECT_NE(d.gdb.find("pc: 0xbfc00000"), std::string::npos) << d.gdb;
  EXPECT_NE(d.gdb.find("simulated time 0.000000000 s, cycle 0"), std::string::npos) << d.gdb;
  EXPECT_EQ(captures(d.gdb, R"((Breakpoint 1, Timer2Handler))").size(), 2u) << d.gdb;
  EXPECT_EQ(d.board.status, 0) << d.board.err;
  EXPECT_EQ(captures(d.board.out, R"((protothreads))").size(), 2u) << d.board.out;  // the banner from each start
}

// A reset from the escape menu while the debugger has let the image run: the
// debugger stays attached and is told, the image stopped at its reset vector
// (a SIGTRAP there), and the run goes on once it lets go.
TEST(BoardDebugger, AResetFromTheMenuStopsTheImageAtItsResetVectorForTheDebugger) {
  const std::string banner = "...protothreads 1_3_0 07/18/18...";
  std::string dir = e2e::temp_path("gdb-menu-reset");
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(dir)).c_str()), 0);
  int port = free_loopback_port();
  e2e::RunnerAtTerminal terminal(BOARD_RUNNER_PATH,
                                 {debug_image("basic_console"), "--gdb=" + std::to_string(port), "--run-for=600"});
  ASSERT_TRUE(terminal.wait_for_note("waiting for a debugger")) << terminal.notes();
  std::string gdb = "cd " + shell_quoted(dir) + " && timeout 120 gdb-multiarch -batch -nx -ex 'set pagination off' " +
                    "-ex " + shell_quoted("target remote 127.0.0.1:" + std::to_string(port)) +
                    " -ex continue -ex 'info registers pc' -ex detach " + shell_quoted(debug_image("basic_console")) +
                    " >gdb.out 2>&1; touch gdb.done";
  ASSERT_EQ(std::system(("(" + gdb + ") >/dev/null 2>&1 &").c_str()), 0);
  ASSERT_TRUE(terminal.wait_for("cmd>")) << terminal.notes();  // the debugger let it run
  ASSERT_TRUE(terminal.choose("r"));
  ASSERT_TRUE(terminal.wait_for(banner, 2)) << terminal.notes();  // and let it go again after the reset
  for (int i = 0; i < 1200 && ::access((dir + "/gdb.done").c_str(), F_OK) != 0; ++i) usleep(50'000);
  std::string out = e2e::read_file(dir + "/gdb.out");
  EXPECT_NE(out.find("the board was reset: the image starts again from power-on"), std::string::npos) << out;
  EXPECT_NE(out.find("Program received signal SIGTRAP"), std::string::npos) << out;
  EXPECT_NE(out.find("pc: 0xbfc00000"), std::string::npos) << out;
  EXPECT_NE(out.find("(Remote target) detached"), std::string::npos) << out;
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0) << terminal.notes();
}

// One debugger at a time: a second GDB is turned away and the first one's
// session goes on.
TEST(BoardDebugger, ASecondDebuggerIsRefused) {
  Debugged d = run_debugged({debug_image("sched_demo"),
                      {"--run-for=0.5"},
                      {"shell timeout 60 gdb-multiarch -batch -nx -ex 'target remote 127.0.0.1:PORT' "
                       ">second.out 2>&1",
                       "break main", "continue", "continue"}});
  std::string second = e2e::read_file(d.dir + "/second.out");
  EXPECT_NE(second.find("a debugger is already attached"), std::string::npos) << second;
  EXPECT_EQ(second.find("_reset"), std::string::npos) << second;
  EXPECT_NE(d.gdb.find("Breakpoint 1, main ()"), std::string::npos) << d.gdb;
  EXPECT_NE(d.gdb.find("exited normally"), std::string::npos) << d.gdb;
  EXPECT_EQ(d.board.status, 0) << d.board.err;
}

// After a detach the image runs on as without a debugger, and another one may
// attach to it while it runs.
TEST(BoardDebugger, AfterADetachAnotherDebuggerMayAttachToTheRunningImage) {
  Debugged d = run_debugged({debug_image("sched_demo"),
                             {"--run-for=600"},
                             {"detach", "shell sleep 0.5",
                              "shell timeout 60 gdb-multiarch -batch -nx " + debug_image("sched_demo") +
                                  " -ex 'target remote 127.0.0.1:PORT' -ex 'monitor time' -ex kill >second.out 2>&1"}});
  std::string second = e2e::read_file(d.dir + "/second.out");
  std::vector<std::string> at = captures(second, R"(simulated time ([0-9.]+) s)");
  ASSERT_EQ(at.size(), 1u) << second;
  EXPECT_GT(std::stod(at[0]), 0.0);  // it ran after the detach
  EXPECT_NE(second.find("killed"), std::string::npos) << second;
  EXPECT_EQ(d.board.status, 137) << d.board.err;
}

// ---- Careless and hostile clients, as raw sockets ----

// `board` in the background, waiting for a debugger; its status when it ended.
class BackgroundBoard {
 public:
  BackgroundBoard(const std::string& image, const std::vector<std::string>& args)
      : dir_(e2e::temp_path("gdb-raw-" + std::to_string(++count_))), port_(free_loopback_port()) {
    std::string board = shell_quoted(BOARD_RUNNER_PATH) + " " + shell_quoted(image) + " --gdb=" + std::to_string(port_);
    for (const std::string& a : args) board += " " + shell_quoted(a);
    // A board left behind by a failed test is ended after two minutes.
    // A directory of its own, afresh: a process of an earlier run with the same
    // id may have left one, whose files would be taken for this board's.
    std::string script = "rm -rf " + shell_quoted(dir_) + " && mkdir -p " + shell_quoted(dir_) + " && cd " +
                         shell_quoted(dir_) + " && { (" + board +
                         " </dev/null >board.out 2>board.err & b=$!; echo $b >pid; (sleep 120; kill -9 $b) "
                         ">/dev/null 2>&1 & w=$!; wait $b; echo $? >status.tmp; mv status.tmp status; kill $w) "
                         ">/dev/null 2>&1 & }";
    EXPECT_EQ(std::system(("sh -c " + shell_quoted(script)).c_str()), 0);
    for (int i = 0; i < 1200 && err().find("waiting for a debugger") == std::string::npos; ++i) usleep(50'000);
  }
  ~BackgroundBoard() {
    if (status(0) >= 0) (void)!std::system(("rm -rf " + shell_quoted(dir_)).c_str());
  }
  int port() const { return port_; }
  std::string err() const { return e2e::read_file(dir_ + "/board.err"); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void signal(int number) {
    std::string kill = "kill -" + std::to_string(number) + " $(cat " + shell_quoted(dir_ + "/pid") + ")";
    EXPECT_EQ(std::system(kill.c_str()), 0);
  }
  // Its exit status, or -1 when it has not ended within `seconds` of the wall clock.
  int status(double seconds = 60) const {
    for (int i = 0;; ++i) {
      std::string text = e2e::read_file(dir_ + "/status");
      if (!text.empty()) return std::atoi(text.c_str());
      if (i >= seconds * 20) return -1;
      usleep(50'000);
    }
  }

 private:
  static inline int count_ = 0;  // each board a directory of its own
  std::string dir_;
  int port_;
};

// A debugger's connection in the protocol's own bytes.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~RawClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // What the socket takes now; a server that reads nothing leaves the rest unsent.
  void send_raw(const std::string& bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  void send_packet(const std::string& payload) { send_raw(framed(payload)); }
  static std::string framed(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<unsigned char>(c);
    char check[4];
    std::snprintf(check, sizeof check, "%02x", sum & 0xFF);
    return "$" + payload + "#" + check;
  }
  static std::string hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (char c : text) std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c)), out += pair;
    return out;
  }
  // The next packet's payload (acknowledgements skipped), or "" when none
  // came within `seconds` of the wall clock or the server closed.
  std::string reply(double seconds = 30) {
    for (;;) {
      std::size_t start = buffer_.find('$'), end = buffer_.find('#', start == std::string::npos ? 0 : start);
      if (start != std::string::npos && end != std::string::npos && end + 2 < buffer_.size()) {
        std::string payload = buffer_.substr(start + 1, end - start - 1);
        buffer_.erase(0, end + 3);
        return payload;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return "";
      char bytes[4096];
      ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n <= 0) return "";
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  std::string ask(const std::string& payload, double seconds = 30) {
    send_packet(payload);
    return reply(seconds);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string buffer_;
};

// The address of a function in a chip image, from its symbol table.
std::string symbol_address(const std::string& image, const std::string& name) {
  std::string command = "mipsel-linux-gnu-nm " + shell_quoted(image) + " | sed -n 's/^f*\\([0-9a-f]\\{8\\}\\) T " + name + "$/\\1/p'";
  std::FILE* pipe = popen(command.c_str(), "r");
  char line[64] = {};
  if (pipe) (void)!std::fgets(line, sizeof line, pipe), pclose(pipe);
  std::string address(line);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  return address;
}

// A watchpoint set through the other segment's view of RAM (KSEG0 or KSEG1,
// whichever the firmware does not read the variable through) is reported at
// the address GDB set it at, so that GDB stops for it.
TEST(BoardDebugger, AWatchpointOnAnotherSegmentsViewStopsWhereItWasSet) {
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=0.5"},
                             {"rwatch *(int*)((int)&time_tick_millsec ^ 0x20000000)", "continue", "kill"}});
  EXPECT_TRUE(std::regex_search(d.gdb, std::regex(R"(Hardware read watchpoint 1: [^\n]*\n\nValue = \d+)"))) << d.gdb;
  EXPECT_EQ(d.board.status, 137) << d.board.err << d.gdb;
}

// The first step at the reset vector runs an instruction, asked for either way.
TEST(BoardDebuggerClients, TheFirstStepRunsAnInstruction) {
  for (const char* step : {"s", "vCont;s"}) {
    BackgroundBoard board(debug_image("sched_demo"), {"--run-for=600"});
    RawClient client(board.port());
    EXPECT_EQ(client.ask("p25"), "0000c0bf");  // the pc: 0xbfc00000
    EXPECT_EQ(client.ask(step).substr(0, 3), "T05") << step;
    EXPECT_NE(client.ask("p25"), "0000c0bf") << step;
    client.send_packet("k");
    EXPECT_EQ(board.status(), 137) << board.err();
  }
}

// A port probe (a connection closed before its first packet) is no
// debugger: the image is still held at its reset vector for the next one,
// also when that one connects before the board has seen the probe go (the
// board stopped meanwhile, as a loaded machine may leave it); and once the
// image runs, a probe leaves it to the next debugger that attaches.
TEST(BoardDebuggerClients, APortProbeLeavesTheImageHeldForTheDebugger) {
  BackgroundBoard board(debug_image("sched_demo"), {"--run-for=600"});
  for (bool at_reset : {true, false}) {
    SCOPED_TRACE(at_reset ? "at the reset vector" : "while the image runs");
    bool at_once = at_reset;
    if (at_once) board.signal(SIGSTOP);
    RawClient(board.port()).close();
    if (!at_once) usleep(200'000);
    std::string gdb = "timeout 60 gdb-multiarch -batch -nx " + shell_quoted(debug_image("sched_demo")) +
                      " -ex 'target remote 127.0.0.1:" + std::to_string(board.port()) +
                      "' -ex 'info registers pc' -ex 'monitor time' -ex " + (at_reset ? "detach" : "kill") +
                      " >" + shell_quoted(board.path("gdb.out")) + " 2>&1; touch " + shell_quoted(board.path("gdb.done"));
    std::remove(board.path("gdb.done").c_str());
    ASSERT_EQ(std::system(("(" + gdb + ") &").c_str()), 0);
    if (at_once) {
      usleep(300'000);
      board.signal(SIGCONT);
    }
    for (int i = 0; i < 1200 && access(board.path("gdb.done").c_str(), F_OK) != 0; ++i) usleep(50'000);
    std::string out = e2e::read_file(board.path("gdb.out"));
    EXPECT_NE(out.find(at_reset ? "pc: 0xbfc00000" : "pc: 0x"), std::string::npos) << out;
    if (at_reset) {
      EXPECT_NE(out.find("simulated time 0.000000000 s, cycle 0"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("already attached"), std::string::npos) << out;
  }
  EXPECT_EQ(board.status(), 137) << board.err();
}

// A debugger that attaches to the running image (after another detached)
// has its first request answered, once: it need not send it again.
TEST(BoardDebuggerClients, AnAttachingDebuggersFirstRequestIsAnswered) {
  BackgroundBoard board(debug_image("sched_demo"), {"--run-for=600"});
  {
    RawClient first(board.port());
    EXPECT_EQ(first.ask("D"), "OK");
  }
  usleep(200'000);
  RawClient second(board.port());
  EXPECT_EQ(second.ask("?", 20), "S05");
  EXPECT_EQ(second.ask("qRcmd," + RawClient::hex("time")).substr(0, 1), "O");
  second.send_packet("k");
  EXPECT_EQ(board.status(), 137) << board.err();
}

// A second connection that keeps sending is turned away without holding the
// run: the attached debugger's Ctrl-C is answered while the newcomer still
// sends, and the newcomer is told why.
TEST(BoardDebuggerClients, ANewcomerThatKeepsSendingDoesNotHoldTheRun) {
  BackgroundBoard board(debug_image("sched_demo"), {"--run-for=600"});
  RawClient attached(board.port());
  EXPECT_EQ(attached.ask("?"), "S05");
  attached.send_packet("c");
  RawClient newcomer(board.port());
  newcomer.send_raw("$");
  EXPECT_EQ(newcomer.reply(20), "E.a debugger is already attached to this board");
  std::string stop;
  for (int k = 0; k < 20 && stop.empty(); ++k) {  // a byte every half second, ten seconds long
    newcomer.send_raw("$");
    if (k == 0) attached.send_raw("\x03");
    stop = attached.reply(0.5);
  }
  EXPECT_EQ(stop, "T02");
  attached.send_packet("k");
  EXPECT_EQ(board.status(), 137) << board.err();
}

// A debugger gone without a detach takes its breakpoints with it: the next
// one, which set none, is not stopped at them.
TEST(BoardDebuggerClients, ADebuggerThatVanishesTakesItsBreakpointsWithIt) {
  std::string image = debug_image("basic_console");
  std::string tone = symbol_address(image, "_Z20tone_phase_incrementf");
  ASSERT_EQ(tone.size(), 8u);
  // Real time, so that the second debugger is attached before the command at 2 s.
  BackgroundBoard board(image, {"--realtime", "--run-for=3", "--send=2:f 440\\r"});
  // The board stopped while one goes and the other comes, so that it sees
  // both at once, as a loaded machine may leave it.
  RawClient first(board.port());
  EXPECT_EQ(first.ask("Z0," + tone + ",4"), "OK");
  first.send_packet("c");
  usleep(300'000);  // running, past the server's next look
  board.signal(SIGSTOP);
  first.close();
  RawClient second(board.port());
  second.send_packet("?");
  board.signal(SIGCONT);
  EXPECT_EQ(second.reply(20), "S05");
  second.send_packet("c");
  EXPECT_EQ(second.reply(60), "W00");
  EXPECT_EQ(board.status(), 0) << board.err();
}

// A debugger that stops reading its replies holds the halted run, but SIGTERM
// still ends it, with its outputs finished.
TEST(BoardDebuggerClients, ADebuggerThatStopsReadingDoesNotOutliveSigterm) {
  BackgroundBoard board(debug_image("sched_demo"), {"--run-for=600", "--wav=tone.wav"});
  RawClient reader(board.port());
  EXPECT_EQ(reader.ask("?"), "S05");
  EXPECT_EQ(reader.ask("QStartNoAckMode"), "OK");
  std::string requests;  // some 60 MB of replies, far beyond both sockets' buffers
  for (int k = 0; k < 4000; ++k) requests += RawClient::framed("m80000000,1f00");
  for (std::size_t at = 0; at < requests.size(); at += 4096) reader.send_raw(requests.substr(at, 4096));
  usleep(500'000);
  board.signal(SIGTERM);
  EXPECT_EQ(board.status(30), 128 + SIGTERM) << board.err();
  std::string wav = e2e::read_file(board.path("tone.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
}

TEST(BoardDebugger, PortInUseOrBadIsAUsageErrorBeforeTheRun) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  std::string busy = std::to_string(ntohs(a.sin_port));
  e2e::Run in_use = run_board({debug_image("sched_demo"), "--gdb=" + busy, "--run-for=1"});
  close(fd);
  EXPECT_EQ(in_use.status, 2);
  EXPECT_NE(in_use.err.find("--gdb: cannot listen on 127.0.0.1:" + busy), std::string::npos) << in_use.err;
  EXPECT_EQ(std::count(in_use.err.begin(), in_use.err.end(), '\n'), 1) << in_use.err;
  for (const char* bad : {"0", "65536", "x", "", "-1"}) {
    e2e::Run r = run_board({debug_image("sched_demo"), std::string("--gdb=") + bad, "--run-for=1"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--gdb"), std::string::npos) << r.err;
  }
}

// The profile: callgrind_annotate reads it, its total is the run's cycles,
// no function holds more than the whole, and the tone routine's inclusive
// cycles per call are what --isr-cycles measures from entry to eret.
TEST(BoardProfile, CallgrindAnnotateReadsItAndTheToneRoutineCostsWhatTheCoreMeasures) {
  std::string file = e2e::temp_path("callgrind.out");
  e2e::Run run = run_board({debug_image("basic_console"), "--run-for=0.5", "--send=0:f 440\\r", "--profile=" + file,
                        "--isr-cycles"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> total = captures(run.err, R"(profile of (\d+) cycles written)");
  ASSERT_EQ(total.size(), 1u) << run.err;
  EXPECT_NEAR(std::stod(total[0]), 0.5 * 40e6, 100);

  e2e::Run self = e2e::run_command({"/usr/bin/callgrind_annotate"}, {file});
  e2e::Run inclusive = e2e::run_command({"/usr/bin/callgrind_annotate"}, {"--inclusive=yes", file});
  ASSERT_EQ(self.status, 0) << self.err;
  EXPECT_EQ(self.err, "");
  auto plain = [](std::string n) { return e2e::replace_all(n, ",", ""); };
  std::vector<std::string> totals = captures(self.out, R"(([0-9,]+) \([0-9.]+%\) +PROGRAM TOTALS)");
  ASSERT_EQ(totals.size(), 1u) << self.out;
  EXPECT_EQ(plain(totals[0]), total[0]);
  for (const std::string& n : captures(inclusive.out, R"(\n *([0-9,]+) \([0-9.]+%\) +\S+:)"))
    EXPECT_LE(std::stoull(plain(n)), std::stoull(total[0])) << inclusive.out;

  std::vector<std::string> tone = captures(inclusive.out, R"(([0-9,]+) \([0-9.]+%\) +\?\?\?:Timer2Handler\n)");
  ASSERT_EQ(tone.size(), 1u) << inclusive.out;
  std::uint64_t calls = 0;
  // The calls of the routine, from every function it interrupted.
  std::string text = e2e::read_file(file);
  std::string id = captures(text, R"(\((\d+)\) Timer2Handler\n)").at(0);
  for (const std::string& n : captures(text, "cfn=\\(" + id + "\\)[^\\n]*\\ncalls=(\\d+)")) calls += std::stoull(n);
  std::vector<e2e::Match> isr = e2e::matches(run.err, R"(vector 8: (\d+) entries, ([0-9.]+) cycles each)");
  ASSERT_EQ(isr.size(), 1u) << run.err;
  EXPECT_GE(calls, std::stoull(isr[0].groups[1]));
  EXPECT_LE(calls, std::stoull(isr[0].groups[1]) + 1);  // one may still run at the end
  EXPECT_NEAR(std::stod(plain(tone[0])) / static_cast<double>(calls), std::stod(isr[0].groups[2]), 0.1);
}

// A reset (here the debugger's) starts the runner again: the profile and the
// interrupt cycles count from it, and both say so, the profile in its file
// too, which callgrind_annotate still reads.
TEST(BoardProfile, AfterAResetTheProfileSaysWhereItBegins) {
  std::string file = e2e::temp_path("reset.callgrind");
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=1", "--send=0.3:f 440\\r", "--profile=" + file, "--isr-cycles"},
                             {"break tone_phase_increment", "continue", "monitor reset", "delete", "continue"}});
  ASSERT_EQ(d.board.status, 0) << d.board.err << d.gdb;
  std::vector<e2e::Match> total = e2e::matches(d.board.err, R"(profile of (\d+) cycles \(from the reset at ([0-9.]+) s on; )"
                                                             R"(the run before it is not in it\) written)");
  ASSERT_EQ(total.size(), 1u) << d.board.err;
  double reset_at = std::stod(total[0].groups[2]);
  EXPECT_GT(reset_at, 0.3);  // after the command typed at 0.3 s
  EXPECT_NEAR(std::stod(total[0].groups[1]), (1 - reset_at) * 40e6, 0.002 * 40e6);
  const std::string since = "from the reset at " + total[0].groups[2] + " s on";
  EXPECT_NE(d.board.err.find("board: interrupt cycles " + since), std::string::npos) << d.board.err;
  EXPECT_NE(e2e::read_file(file).find("\ndesc: Note: " + since), std::string::npos);
  e2e::Run annotated = e2e::run_command({"/usr/bin/callgrind_annotate"}, {file});
  EXPECT_EQ(annotated.status, 0) << annotated.err;
  EXPECT_NE(annotated.out.find(since), std::string::npos) << annotated.out;
}

// ---- Going back ----

// What GDB printed between `echo MARK-K\n` and `echo END-K\n`, for each K.
std::vector<std::string> between_marks(const std::string& gdb, int marks) {
  std::vector<std::string> parts;
  for (int k = 0; k < marks; ++k) {
    std::string from = "MARK-" + std::to_string(k) + "\n", to = "END-" + std::to_string(k) + "\n";
    std::size_t a = gdb.find(from), b = gdb.find(to);
    parts.push_back(a == std::string::npos || b == std::string::npos ? "" : gdb.substr(a + from.size(), b - a - from.size()));
  }
  return parts;
}

// Stepping through the tone routine's prologue, which stores registers on
// the stack, and back again: each reverse-stepi gives the registers and the
// stack of the instruction before, as they were on the way forward.
TEST(BoardDebugger, ReverseStepiGivesBackTheRegistersAndMemoryOfTheInstructionBefore) {
  constexpr int kSteps = 8;
  const std::string look = "info registers";
  std::vector<std::string> commands = {"break Timer2Handler", "continue", "continue", "delete"};
  int mark = 0;
  auto record = [&] {
    commands.push_back("echo MARK-" + std::to_string(mark) + "\\n");
    commands.push_back(look);
    commands.push_back("x/12xw $sp");
    commands.push_back("echo END-" + std::to_string(mark++) + "\\n");
  };
  record();
  for (int k = 0; k < kSteps; ++k) commands.push_back("stepi"), record();
  for (int k = 0; k < kSteps; ++k) commands.push_back("reverse-stepi"), record();
  commands.push_back("kill");
  Debugged d = run_debugged({debug_image("basic_console"), {"--run-for=0.5"}, commands});
  std::vector<std::string> parts = between_marks(d.gdb, mark);
  ASSERT_EQ(parts.size(), 2u * kSteps + 1) << d.gdb;
  for (const std::string& part : parts) ASSERT_NE(part.find("pc"), std::string::npos) << d.gdb;
  for (int k = 0; k < kSteps; ++k) {
    // After k + 1 steps back: what the forward way showed after kSteps - k - 1 steps.
    EXPECT_EQ(parts[kSteps + 1 + k], parts[kSteps - 1 - k]) << "step " << k << "\n" << d.gdb;
  }
  EXPECT_NE(parts[0], parts[kSteps]);  // the steps did change registers and the stack
  EXPECT_EQ(d.gdb.find("No more reverse-execution history"), std::string::npos) << d.gdb;
}

// With a watchpoint on the millisecond tick, reverse-continue stops at the
// change before the present, undone: each time the value goes back by one.
// At the start of the history it says so.
TEST(BoardDebugger, ReverseContinueStopsAtTheWatchedChangeBeforeNow) {
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=0.5"},
                             {"reverse-stepi", "watch time_tick_millsec", "continue", "continue", "continue",
                              "reverse-continue", "reverse-continue", "monitor time", "continue", "kill"}});
  const std::string& g = d.gdb;
  EXPECT_NE(g.find("No more reverse-execution history"), std::string::npos) << g;  // at the reset vector
  std::vector<e2e::Match> change = e2e::matches(g, R"(Old value = (\d+)\nNew value = (\d+))");
  ASSERT_EQ(change.size(), 6u) << g;
  std::vector<long> olds, news;
  for (const e2e::Match& m : change) olds.push_back(std::stol(m.groups[1])), news.push_back(std::stol(m.groups[2]));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(news[k], olds[k] + 1) << g;  // forward
  EXPECT_EQ(olds[3], news[2]);                                        // back from the present
  EXPECT_EQ(news[3], olds[3] - 1) << g;
  EXPECT_EQ(olds[4], news[3]);
  EXPECT_EQ(news[4], olds[4] - 1) << g;
  EXPECT_EQ(olds[5], olds[1]);  // and forward again, the same change as before
  EXPECT_EQ(news[5], news[1]) << g;
  EXPECT_NE(g.find("gone back:"), std::string::npos) << g;
}

// Past a breakpoint in the tone routine without stopping (none was set), to
// a later tick; then a breakpoint there and reverse-continue: it stops at the
// routine's last entry before now.
TEST(BoardDebugger, ReverseContinueToABreakpointPassedEarlier) {
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=0.5"},
                             {"watch time_tick_millsec", "continue", "continue", "delete", "monitor time",
                              "break Timer2Handler", "reverse-continue", "monitor time", "bt 1", "reverse-continue",
                              "monitor time", "monitor history", "kill"}});
  const std::string& g = d.gdb;
  std::vector<std::string> cycles = captures(g, R"(simulated time [0-9.]+ s, cycle (\d+))");
  ASSERT_EQ(cycles.size(), 3u) << g;
  EXPECT_EQ(e2e::matches(g, R"(Breakpoint 2, Timer2Handler \(\))").size(), 2u) << g;
  unsigned long long watched = std::stoull(cycles[0]), last = std::stoull(cycles[1]), before = std::stoull(cycles[2]);
  EXPECT_LT(last, watched);
  EXPECT_GT(last + 401, watched);  // the tone's period: its entry just before
  EXPECT_EQ(last - before, 401u) << g;  // and the one before that
  EXPECT_NE(g.find("history: 1 keyframe, "), std::string::npos) << g;
}

// Going back, stepping and continuing in the past, then detaching: the run
// ends with the transcript, WAV, VCD and PNG of the run without a debugger;
// a snapshot written at a point gone back to starts a run that gives the
// rest of it.
TEST(BoardDebugger, AfterGoingBackTheRunGoesOnAsWithoutTheDebugger) {
  std::string wav = e2e::temp_path("back.wav"), png = e2e::temp_path("back.png"), vcd = e2e::temp_path("back.vcd");
  std::string snap = e2e::temp_path("back.snap");
  std::vector<std::string> args = kConsoleRun;
  args.insert(args.end(), {"--wav=" + wav, "--screenshot=" + png, "--trace=" + vcd});
  Debugged d = run_debugged({debug_image("basic_console"), args,
                             {"break Timer5Handler", "continue", "continue", "continue", "reverse-continue",
                              "reverse-stepi", "reverse-stepi", "stepi", "monitor snapshot " + snap, "continue",
                              "reverse-continue", "delete", "continue"}});
  EXPECT_NE(d.gdb.find("snapshot at "), std::string::npos) << d.gdb;
  std::string plain_wav = e2e::temp_path("plain.wav"), plain_png = e2e::temp_path("plain.png");
  std::string plain_vcd = e2e::temp_path("plain.vcd");
  e2e::Run plain = run_board({debug_image("basic_console"), kConsoleRun[0], kConsoleRun[1], "--wav=" + plain_wav,
                              "--screenshot=" + plain_png, "--trace=" + plain_vcd});
  EXPECT_EQ(d.board.status, 0) << d.board.err << d.gdb;
  EXPECT_EQ(d.board.out, plain.out);
  EXPECT_EQ(e2e::read_file(wav), e2e::read_file(plain_wav));
  EXPECT_EQ(e2e::read_file(png), e2e::read_file(plain_png));
  EXPECT_EQ(e2e::read_file(vcd), e2e::read_file(plain_vcd));
  EXPECT_NE(plain.out.find("print 6*7"), std::string::npos) << plain.out;

  e2e::Run resumed = run_board({debug_image("basic_console"), "--from-snapshot=" + snap, kConsoleRun[0], kConsoleRun[1]});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  ASSERT_LE(resumed.out.size(), plain.out.size());
  EXPECT_EQ(plain.out.substr(plain.out.size() - resumed.out.size()), resumed.out);
  EXPECT_NE(resumed.out.find("print 6*7"), std::string::npos) << e2e::visible(resumed.out);
}

// Console input typed while the run went on is typed again when it is re-run
// from a keyframe: reverse-continue finds the listing's call made by an `l`
// the replay typed, with the tone's word that `f 440` set, and the run ends
// as without the debugger.
TEST(BoardDebugger, GoingBackReplaysTheConsoleInput) {
  std::vector<std::string> args = {"--run-for=1", e2e::send_at(0.5, "f 440\r"), e2e::send_at(0.55, "l\r")};
  Debugged d = run_debugged({debug_image("basic_console"), args,
                             {"break list_program", "continue", "delete", "watch time_tick_millsec", "continue",
                              "continue", "delete", "break list_program", "reverse-continue", "print phase_incr_main",
                              "monitor time", "delete", "continue"}});
  const std::string& g = d.gdb;
  EXPECT_NE(g.find("Breakpoint 3, (anonymous namespace)::list_program"), std::string::npos) << g;
  EXPECT_NE(g.find("$1 = 18897856"), std::string::npos) << g;
  EXPECT_NE(g.find("gone back:"), std::string::npos) << g;
  e2e::Run plain = run_board({debug_image("basic_console"), args[0], args[1], args[2]});
  EXPECT_EQ(d.board.status, 0) << d.board.err;
  EXPECT_EQ(d.board.out, plain.out);
  EXPECT_NE(plain.out.find("DDS increment = 18897856"), std::string::npos) << e2e::visible(plain.out);
}

// reverse-next steps back over a source line, reverse-finish back out of the
// function to its call, as GDB makes them of backward steps and continues.
TEST(BoardDebugger, ReverseNextAndReverseFinish) {
  Debugged d = run_debugged({debug_image("basic_console"),
                             {"--run-for=0.5"},
                             {"break SPI_Mode16", "continue", "delete", "next", "reverse-next", "reverse-finish", "bt 1",
                              "kill"}});
  const std::string& g = d.gdb;
  std::vector<std::string> lines = captures(g, R"(\n(\d+)\t  SPI2CON)");  // the stop, next, reverse-next
  ASSERT_EQ(lines.size(), 3u) << g;
  EXPECT_GT(std::stoi(lines[1]), std::stoi(lines[0])) << g;
  EXPECT_EQ(lines[2], lines[0]) << g;  // back to the line before
  EXPECT_TRUE(std::regex_search(g, std::regex(R"(#0 +0x[0-9a-f]+ in Timer2Handler \(\))"))) << g;
}

}  // namespace
