#include "sim/native/stdout_uart.h"

#include <sys/types.h>

#include <cstdint>

#include "board/reg.h"
#include "board/sfr.h"
#include "sim/board.h"

namespace sim {
namespace {

FILE* g_host_stdout = nullptr;
FILE* g_uart_stream = nullptr;

// A transmitter that stays busy this long is not coming back (UART2 off or not
// on this board): the character is dropped and reported instead of hanging the
// run. A character at 38400 baud takes about 0.26 ms.
constexpr Cycles kTransmitterGiveUp = kSysclkHz;

void uart_put(std::uint8_t byte) {
  board::work(board::Work::kOutputByte);
  Board& b = Board::current();
  std::uint32_t status = b.wait_until(U2STA.addr, UxSTA_TRMT, UxSTA_TRMT, b.clock.now() + kTransmitterGiveUp);
  if (!(status & UxSTA_TRMT)) {
    b.diag.report("stdout.tx_stuck", "UART2 transmitter busy for 1 s; byte 0x%02x of stdout dropped", byte);
    return;
  }
  board::reg_write(U2TXREG.addr, byte);
}

ssize_t write_to_uart(void*, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') uart_put('\r');
    uart_put(static_cast<std::uint8_t>(data[i]));
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

bool bind_stdout_to_uart() {
  if (g_uart_stream) return true;
  cookie_io_functions_t io{};
  io.write = write_to_uart;
  FILE* stream = fopencookie(nullptr, "w", io);
  if (!stream) {
    perror("sim: cannot bind stdout to UART2");
    return false;
  }
  setvbuf(stream, nullptr, _IONBF, 0);
  fflush(stdout);
  g_host_stdout = stdout;
  g_uart_stream = stream;
  stdout = stream;
  return true;
}

void unbind_stdout_from_uart() {
  if (!g_uart_stream) return;
  stdout = g_host_stdout;
  fclose(g_uart_stream);
  g_uart_stream = nullptr;
}

bool stdout_bound_to_uart() { return g_uart_stream != nullptr; }

FILE* host_stdout() { return g_uart_stream ? g_host_stdout : stdout; }

}  // namespace sim
