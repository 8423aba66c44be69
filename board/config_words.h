// The device configuration words of all four programs, as they are programmed
// into the last 16 bytes of boot flash (DEVCFG3 at 0xBFC00BF0 up to DEVCFG0 at
// 0xBFC00BFC). Unnamed fields stay at their erased value.
//
// Clock: FRC 8 MHz / 2 (FPLLIDIV) x 20 (FPLLMUL) / 2 (FPLLODIV) = SYSCLK 40 MHz,
// PBCLK = SYSCLK (FPBDIV 1:1). Watchdog off, JTAG off, debug channel PGEC1/PGED1.
#pragma once

#include <cstdint>

namespace board::config {

// DEVCFG3: USERID, PMDL1WAY, IOL1WAY, FUSBIDIO, FVBUSONIO all left erased.
constexpr std::uint32_t kDevcfg3 = 0xFFFFFFFF;
// DEVCFG2: FPLLIDIV = DIV_2 (1), FPLLMUL = MUL_20 (5), UPLLIDIV erased (DIV_12),
// UPLLEN = OFF (1), FPLLODIV = DIV_2 (1).
constexpr std::uint32_t kDevcfg2 = 0xFFF9FFD9;
// DEVCFG1: FNOSC = FRCPLL (1), FSOSCEN off, IESO on, POSCMOD off (3), OSCIOFNC
// off (no clock output), FPBDIV = DIV_1 (0), FCKSM = CSDCMD (3), WDTPS =
// PS1048576 (0x14), WINDIS = non-window (1), FWDTEN off, FWDTWINSZ erased.
constexpr std::uint32_t kDevcfg1 = 0xFF74CFD9;
// DEVCFG0: DEBUG erased (disabled), JTAGEN off, ICESEL = ICS_PGx1 (3), no code
// or boot write protection; bit 31 is 0 in the erased word.
constexpr std::uint32_t kDevcfg0 = 0x7FFFFFFB;

// Where they live (KSEG1 addresses of the boot flash).
constexpr std::uint32_t kDevcfg3Addr = 0xBFC00BF0;
constexpr std::uint32_t kDevcfg2Addr = 0xBFC00BF4;
constexpr std::uint32_t kDevcfg1Addr = 0xBFC00BF8;
constexpr std::uint32_t kDevcfg0Addr = 0xBFC00BFC;

// The four words in address order, starting at kDevcfg3Addr.
constexpr std::uint32_t kWords[4] = {kDevcfg3, kDevcfg2, kDevcfg1, kDevcfg0};

// Field masks of the words that other code looks at.
constexpr std::uint32_t kDevcfg1FnoscMask = 0x7;
constexpr std::uint32_t kDevcfg1FpbdivMask = 0x3000;
constexpr std::uint32_t kDevcfg1FwdtenMask = 0x800000;
constexpr std::uint32_t kDevcfg0JtagenMask = 0x4;

}  // namespace board::config
