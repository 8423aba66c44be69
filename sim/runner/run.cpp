#include "sim/runner/run.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace sim::runner {
namespace {

constexpr int kUsageStatus = 2;

Session* g_session = nullptr;  // lives until the process ends

void write_fd(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void note_signal(int signal_number) { g_signal = signal_number; }

// INT, TERM and HUP end the run at the next simulated millisecond with the
// outputs written; a closed standard output ends it too (SIGPIPE, not fatal).
void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &action, nullptr);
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
  g_session = new Session(*traits, std::move(parsed.options));
  if (!g_session->start(&error)) {
    write_fd(2, std::string(program.name) + ": " + error + "\n");
    return kUsageStatus;
  }
  on_exit(on_process_exit, nullptr);
  g_session->firmware_returned(firmware.run(*g_session));
}

}  // namespace sim::runner
