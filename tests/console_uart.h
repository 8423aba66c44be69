// UART2 as the console start-up leaves it, for the tests of the UART and of
// the DMA channel that feeds it.
#pragma once

#include "kernel/pt_start.h"
#include "sim/engine/time_model.h"

namespace console_uart {

constexpr sim::Cycles kFrame8N1 = 10400;  // (64 + 1) * 16 * 10 bits

// Pins mapped, 8N1, 38400 baud (BRG 64), on: the kernel's own set-up.
inline void open_console() { pt_start::open_console_uart(); }

}  // namespace console_uart
