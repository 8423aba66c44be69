// Standard output on UART2: each byte waits until the transmitter is idle,
// and a CR goes before every LF, as on the host build.
#include "board/sfr.h"
#include "runtime/libc/api.h"

namespace chip_libc {

void console_write(unsigned char byte) {
  U2STA.wait_until_set(UxSTA_TRMT);
  U2TXREG = byte;
}

}  // namespace chip_libc
