#include "apps/common/tone.h"

#include <math.h>

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "board/work.h"
#include "port_expander/port_expander.h"

volatile int sin_table[kSinTableSize];
volatile unsigned int phase_accum_main = 0;
volatile unsigned int phase_incr_main = 17179870;  // 400 Hz by the pitch rule
volatile unsigned int DAC_data = 0;

namespace {

constexpr int kTonePriority = 2;              // the level of the millisecond tick too
constexpr std::uint32_t kDacSelect = BIT(4);  // RB4, active low
constexpr unsigned int kSpi2Divider = 4;      // 10 MHz SCK from the 40 MHz bus clock
constexpr std::uint32_t kSpi2Flags = SPI_OPEN_ON | SPI_OPEN_MODE16 | SPI_OPEN_CKE_REV | SPI_OPEN_MSTEN;
static_assert(kSpi2Flags == 0x8520, "SPI2 control word of the DAC channel");

constexpr int kAmplitude = 2047;
constexpr float kTwoPiApprox = 6.283f;            // the table's own constant, not 2 pi
constexpr float kOneOverTableSize = 0.00390625f;  // 1 / 256
constexpr float kTwoTo32 = 4294967296.0f;
constexpr float kNominalSampleRate = 100000.0f;   // the real rate is 40e6 / 401

void wait_spi2_transmit_empty() {
  SPI2STAT.wait_until_set(SPIxSTAT_SPITBE);
}

void wait_spi2_idle() {
  SPI2STAT.wait_until_clear(SPIxSTAT_SPIBUSY);
}

// Each entry in single precision, in this order of operations, so that the
// table matches on every target (entries 64 and 192 land a few millionths
// from +-2047 before the truncation).
void fill_sin_table() {
  for (int i = 0; i < kSinTableSize; ++i) {
    float angle = static_cast<float>(i) * kTwoPiApprox * kOneOverTableSize;
    sin_table[i] = static_cast<int>(sinf(angle) * static_cast<float>(kAmplitude));
  }
  board::work(board::Work::kSineEntry, kSinTableSize);
}

}  // namespace

void tone_setup_timer() {
  ANSELA = 0;
  ANSELB = 0;
  T2CON = 0;
  TMR2 = 0;
  PR2 = kToneTimerPeriod;
  T2CONSET = TxCON_ON;
  IFS0CLR = IFS0_T2IF;
}

void tone_enable_interrupt() {
  IPC2CLR = IPC_IP_MASK(board::vector::kTimer2);
  IPC2SET = ipc_priority_bits<board::vector::kTimer2, kTonePriority>();
  IPC2CLR = IPC_IS_MASK(board::vector::kTimer2);
  IPC2SET = 0;  // sub-priority 0
  IEC0CLR = IEC0_T2IE;
  IEC0SET = IEC0_T2IE;
  IFS0CLR = IFS0_T2IF;
}

void tone_setup_dac() {
  TRISBCLR = kDacSelect;
  ANSELBCLR = kDacSelect;
  LATBSET = kDacSelect;
  RPB5R = (RPB5R & ~PPS_SELECT_MASK) | PPS_OUT_SDO2;
  SpiChnOpen(SPI_CHANNEL2, kSpi2Flags, kSpi2Divider);
  fill_sin_table();
}

unsigned int tone_phase_increment(float frequency_hz) {
  float increment = frequency_hz * kTwoTo32 / kNominalSampleRate;
  // A NaN saturates upwards, as the MIPS FPU's invalid-conversion result does.
  if (!(increment < 2147483648.0f)) return 0x7FFFFFFFu;
  if (increment < -2147483648.0f) return 0x80000000u;
  return static_cast<unsigned int>(static_cast<int>(increment));
}

// One sample per Timer2 period. The port expander leaves SPI2 in 8-bit mode,
// so the frame width is set again before every word.
BOARD_ISR(Timer2Handler, board::vector::kTimer2, kTonePriority) {
  board::work(board::Work::kToneSample);
  IFS0CLR = IFS0_T2IF;
  phase_accum_main = phase_accum_main + phase_incr_main;
  DAC_data = static_cast<unsigned int>(sin_table[phase_accum_main >> 24]);
  wait_spi2_transmit_empty();
  SPI_Mode16();
  wait_spi2_idle();
  LATBCLR = kDacSelect;
  SPI2BUF = tone_dac_word(DAC_data);
  wait_spi2_idle();
  LATBSET = kDacSelect;
  (void)SPI2BUF.read();
}
