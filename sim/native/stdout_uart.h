// The firmware's standard output on the host, as on the board: every character
// of printf, puts or putchar goes to UART2 once the transmitter is idle (TRMT),
// and a CR goes before every LF. The C `stdout` stream is replaced by an
// unbuffered stream whose writes poll U2STA through the register back end, so
// each wait moves the virtual clock exactly as the polling loop on the chip.
//
// The runner binds before it calls the firmware's main; a test binds around the
// firmware calls that print and unbinds before its board goes away. While
// bound, anything the host itself wants on the process's standard output must
// go through host_stdout() (or straight to file descriptor 1).
#pragma once

#include <cstdio>

namespace sim {

// Points `stdout` at UART2 of the current board. Returns false, with a note on
// standard error, if the stream cannot be made. Binding twice is harmless.
bool bind_stdout_to_uart();
// Gives `stdout` back to the process's own stream. Harmless when not bound.
void unbind_stdout_from_uart();
bool stdout_bound_to_uart();
// The process's own standard output stream, bound or not.
FILE* host_stdout();

// Binds for the lifetime of a scope.
class StdoutToUart {
 public:
  StdoutToUart() { bind_stdout_to_uart(); }
  ~StdoutToUart() { unbind_stdout_from_uart(); }
  StdoutToUart(const StdoutToUart&) = delete;
  StdoutToUart& operator=(const StdoutToUart&) = delete;
};

}  // namespace sim
