// The sine-tone generator every program carries: Timer2Handler sends one DAC
// word per Timer2 period (401 bus cycles, 99 750.6 samples per second) by
// direct digital synthesis from a 256-entry table. Threads change the pitch
// by storing phase_incr_main; nothing else talks to the DAC.
//
// Start-up order in main, before PT_setup:
//   tone_setup_timer();            pins digital, Timer2 running, its flag clear
//   tone_enable_interrupt();       only where the tone is to play
//   tone_setup_dac();              DAC select, SDO2, SPI2 in 16-bit mode, table
#pragma once

#include <cstdint>

constexpr int kSinTableSize = 256;
constexpr std::uint32_t kToneTimerPeriod = 400;  // PR2: Timer2 counts 0..400, 401 bus cycles per sample

extern volatile int sin_table[kSinTableSize];  // one sine period, amplitude 2047
extern volatile unsigned int phase_accum_main;  // table index in its top 8 bits
extern volatile unsigned int phase_incr_main;   // added once per sample
extern volatile unsigned int DAC_data;          // table value of the latest sample

// All pins digital; Timer2 with period 401 cycles switched on; its flag cleared.
void tone_setup_timer();
// Timer2 interrupt at priority 2, sub-priority 0, enabled, flag cleared.
void tone_enable_interrupt();
// RB4 the DAC select (idle high), SDO2 on RB5, SPI2 opened, sine table filled.
void tone_setup_dac();

// The pitch rule: f * 2^32 / 100000 in single precision, truncated toward zero
// and saturated to a signed 32-bit value, returned as its bit pattern.
unsigned int tone_phase_increment(float frequency_hz);

// The 16-bit DAC command word for a table value: channel A, gain x1, active,
// 12-bit offset-binary level.
constexpr std::uint32_t tone_dac_word(unsigned int sample) {
  return 0x3000u | ((sample + 2048u) & 0x0FFFu);
}
