#include "sim/runner/run.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <unistd.h>

#include "sim/runner/host_console.h"

namespace sim::runner {
namespace {

constexpr int kUsageStatus = Session::kUsageStatus;

Session* g_session = nullptr;  // lives until the process ends

void write_fd(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void note_signal(int signal_number) { g_signal = signal_number; }

// INT, TERM and HUP end the run at the next simulated millisecond (or at once
// while the runner waits for input) with the outputs written; a closed
// standard output ends it too (SIGPIPE, not fatal). An output file beyond the
// file-size limit is a write error that the run reports, not SIGXFSZ's crash.
void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

// An exception nobody caught still leaves the outputs whole and the terminal
// as it was; the process then aborts as usual.
[[noreturn]] void on_terminate() {
  std::string what = "an unknown exception";
  try {
    if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (g_session) g_session->on_fatal_error(what);
  std::abort();
}

void on_process_exit(int status, void*) {
  if (g_session) g_session->on_process_exit(status);
}

}  // namespace

int run_firmware(const ProgramTraits& program, int argc, char** argv, const Firmware& firmware) {
  ParseResult parsed = parse_options(program, argc, argv);
  if (parsed.help) {
    write_fd(1, parsed.error);
    return 0;
  }
  if (!parsed.error.empty()) {
    write_fd(2, parsed.error + "\n");
    return kUsageStatus;
  }
  const ProgramTraits* traits = &program;
  std::string error;
  if (firmware.prepare && !(traits = firmware.prepare(parsed.options, &error))) {
    write_fd(2, std::string(program.name) + ": " + error + "\n");
    return kUsageStatus;
  }

  install_signal_handlers();
  std::set_terminate(on_terminate);
  g_session = new Session(*traits, std::move(parsed.options));
  if (!g_session->start(&error)) {
    write_fd(2, std::string(program.name) + ": " + error + "\n");
    return g_session->start_status();
  }
  on_exit(on_process_exit, nullptr);
  g_session->firmware_returned(firmware.run(*g_session));
}

}  // namespace sim::runner
