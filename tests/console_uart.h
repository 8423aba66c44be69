// UART2 as the console start-up leaves it, for the tests of the UART and of
// the DMA channel that feeds it.
#pragma once

#include "board/plib.h"
#include "board/sfr.h"
#include "sim/engine/time_model.h"

namespace console_uart {

constexpr sim::Cycles kFrame8N1 = 10400;  // (64 + 1) * 16 * 10 bits

// Pins mapped, 8N1, 38400 baud (BRG 64), on.
inline void open_console() {
  U2RXR = PPS_U2RXR_RPA1;
  RPB10R = PPS_OUT_U2TX;
  UARTConfigure(UART2, UART_ENABLE_PINS_TX_RX_ONLY);
  UARTSetLineControl(UART2, UART_DATA_SIZE_8_BITS | UART_PARITY_NONE | UART_STOP_BITS_1);
  UARTSetDataRate(UART2, 40000000, 38400);
  UARTEnable(UART2, UART_ENABLE_FLAGS(UART_PERIPHERAL | UART_RX | UART_TX));
}

}  // namespace console_uart
