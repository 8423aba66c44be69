// The two pieces of PT_setup that host tools and tests also use alone: UART2
// as the console (pins mapped, 8N1, 38400 baud) and the Timer5 millisecond
// tick. File-local (static) in each user, so that PT_setup compiles them into
// its own body, as when they were the kernel's alone.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"

namespace pt_start {

constexpr std::uint32_t kPeripheralClockHz = 40000000;  // fixed by the configuration words
constexpr std::uint32_t kConsoleBaud = 38400;
constexpr std::uint32_t kTimer5Period = 40000;  // rolls over every 40001 cycles: 1.000025 ms
constexpr std::uint32_t kTickPriority = 2;      // the same level as the tone routine

static inline void select_pin(const board::Sfr& reg, std::uint32_t selector) {
  reg = (reg & ~PPS_SELECT_MASK) | (selector & PPS_SELECT_MASK);
}

static inline void open_console_uart() {
  select_pin(U2RXR, PPS_U2RXR_RPA1);
  select_pin(RPB10R, PPS_OUT_U2TX);
  UARTConfigure(UART2, UART_ENABLE_PINS_TX_RX_ONLY);
  UARTSetLineControl(UART2, UART_DATA_SIZE_8_BITS | UART_PARITY_NONE | UART_STOP_BITS_1);
  UARTSetDataRate(UART2, kPeripheralClockHz, kConsoleBaud);
  UARTEnable(UART2, UART_ENABLE_FLAGS(UART_PERIPHERAL | UART_RX | UART_TX));
}

// Timer5 from 0 with its interrupt enabled at the tick's priority; the
// caller enables interrupts.
static inline void start_tick() {
  T5CON = 0;
  TMR5 = 0;
  PR5 = kTimer5Period;
  T5CONSET = TxCON_ON;
  IFS0CLR = IFS0_T5IF;
  IPC5CLR = IPC_IP_MASK(board::vector::kTimer5) | IPC_IS_MASK(board::vector::kTimer5);
  IPC5SET = ipc_priority_bits<board::vector::kTimer5, kTickPriority>();
  IEC0SET = IEC0_T5IE;
  IFS0CLR = IFS0_T5IF;
}

}  // namespace pt_start
