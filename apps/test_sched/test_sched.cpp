// sched_demo: kernel threads side by side. A seconds counter that toggles RA0,
// a random-colour panel, a bouncing ball, the keypad and a small console share
// one flow of control while the tone routine plays in the background.
//
// Screen (portrait, 240 x 320): "Time=" on text line 0, the colour panel at
// y 50 to 99, the ball on row 150, the last key on text line 10. Terminal: the
// prompt on row 4, frequency on rows 6 and 7, time on row 9, animation rate on
// row 11.
#include <stdio.h>
#include <stdlib.h>

#include "apps/common/tft_lines.h"
#include "apps/common/uptime.h"
#include "apps/common/vt100.h"
#include "apps/common/tone.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "display/tft_gfx.h"
#include "display/tft_master.h"
#include "kernel/pt_kernel.h"
#include "port_expander/keypad.h"

int sys_time_seconds = 0;
int thread_num_anim;
int color = 0;
int xc = 10, yc = 150;
int vxc = 2;

static struct pt pt_input, pt_DMA_output;

namespace {

constexpr std::uint32_t kStatusPin = BIT(0);  // RA0

constexpr unsigned short kBlack = 0x0000, kWhite = 0xFFFF, kYellow = 0xFFE0, kGreen = 0x07E0;
constexpr int kBlueBits = 0x001F, kGreenBits = 0x07E0, kRedBits = 0xF800;

// Colour panel: the text row, then four squares (blue, green, red, whole).
constexpr short kPanelTextY = 50, kPanelTextWidth = 150, kPanelTextHeight = 14;
constexpr short kSquareY = 70, kSquareSize = 30, kCorner = 1;
constexpr short kSquareX[4] = {5, 40, 75, 110};

// The ball turns at the edges; it is drawn at its new position even then.
constexpr short kBallRadius = 4;
constexpr int kBallMinX = 5, kBallMaxX = 235;
constexpr int kAnimPeriodMs = 32;

constexpr int kAnimRateAt5s = 5, kAnimRateAt10s = 1;

// Terminal rows.
constexpr int kPromptRow = 4, kFreqRow = 6, kIncrementRow = 7, kTimeRow = 9, kRateRow = 11;


}  // namespace

// Seconds, RA0 and the time on text line 0.
static char protothread_timer(struct pt* pt) {
  PT_BEGIN(pt);
  LATASET = kStatusPin;
  TRISACLR = kStatusPin;
  ANSELACLR = kStatusPin;
  while (1) {
    PT_YIELD_MSEC(pt, 1000);
    sys_time_seconds = uptime_seconds();
    LATAINV = kStatusPin;
    snprintf(buffer, sizeof buffer, "Time=%d", sys_time_seconds);
    printLine2(0, buffer, kBlack, kYellow);
  }
  PT_END(pt);
}

// A random colour each second, split into its parts; it also changes the
// animation thread's rate at 5 s and 10 s.
static char protothread_color(struct pt* pt) {
  PT_BEGIN(pt);
  while (1) {
    PT_YIELD_MSEC(pt, 1000);
    color = rand() & 0xFFFF;
    tft_fillRoundRect(0, kPanelTextY, kPanelTextWidth, kPanelTextHeight, kCorner, kBlack);
    tft_setCursor(0, kPanelTextY);
    tft_setTextColor(kWhite);
    tft_setTextSize(1);
    snprintf(buffer, sizeof buffer, " %04x  %04x  %04x  %04x", color & kBlueBits, color & kGreenBits,
             color & kRedBits, color);
    tft_writeString(buffer);
    const int parts[4] = {color & kBlueBits, color & kGreenBits, color & kRedBits, color};
    for (int k = 0; k < 4; ++k) {
      tft_fillRoundRect(kSquareX[k], kSquareY, kSquareSize, kSquareSize, kCorner, static_cast<unsigned short>(parts[k]));
    }
    if (sys_time_seconds == 5) {
      pt_thread_list[thread_num_anim].rate = kAnimRateAt5s;
    } else if (sys_time_seconds == 10) {
      pt_thread_list[thread_num_anim].rate = kAnimRateAt10s;
    }
  }
  PT_END(pt);
}

// The ball on row yc, one step of vxc pixels every 32 ms.
static char protothread_anim(struct pt* pt) {
  PT_BEGIN(pt);
  while (1) {
    PT_YIELD_MSEC(pt, kAnimPeriodMs);
    tft_fillCircle(static_cast<short>(xc), static_cast<short>(yc), kBallRadius, kBlack);
    xc = xc + vxc;
    if (xc < kBallMinX || xc > kBallMaxX) vxc = -vxc;
    tft_fillCircle(static_cast<short>(xc), static_cast<short>(yc), kBallRadius, kGreen);
  }
  PT_END(pt);
}

// Console: t (time), x (animation rate), f NUMBER (tone frequency). An empty
// line runs the last command again with its number, as cmd and value stay.
static char protothread_serial(struct pt* pt) {
  static char cmd[30];
  static float value;
  PT_BEGIN(pt);
  while (1) {
    cursor_to(kPromptRow);
    text_red();
    snprintf(PT_send_buffer, sizeof PT_send_buffer, "cmd>");
    PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
    erase_to_end_of_line();
    text_normal();

    PT_SPAWN(pt, &pt_input, PT_GetSerialBuffer(&pt_input));
    sscanf(PT_term_buffer, "%29s %f", cmd, &value);

    if (cmd[0] == 't') {
      snprintf(PT_send_buffer, sizeof PT_send_buffer, "time = %d ", sys_time_seconds);
      cursor_to(kTimeRow);
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      erase_to_end_of_line();
    } else if (cmd[0] == 'x') {
      snprintf(PT_send_buffer, sizeof PT_send_buffer, "anim thread rate = %d ",
               pt_thread_list[thread_num_anim].rate);
      cursor_to(kRateRow);
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      erase_to_end_of_line();
    } else if (cmd[0] == 'f') {
      cursor_to(kFreqRow);
      phase_incr_main = tone_phase_increment(value);
      snprintf(PT_send_buffer, sizeof PT_send_buffer, "DDS freq = %6.1f", static_cast<double>(value));
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      erase_to_end_of_line();
      cursor_to(kIncrementRow);
      snprintf(PT_send_buffer, sizeof PT_send_buffer, "DDS increment = %d", static_cast<int>(phase_incr_main));
      PT_SPAWN(pt, &pt_DMA_output, PT_DMA_PutSerialBuffer(&pt_DMA_output));
      erase_to_end_of_line();
    }
  }
  PT_END(pt);
}

int main() {
  tone_setup_timer();
  tone_enable_interrupt();
  tone_setup_dac();
  PT_setup();
  INTEnableSystemMultiVectoredInt();
  srand(1);

  tft_init_hw();
  tft_begin();
  tft_fillScreen(0);
  tft_setRotation(0);

  pt_add(protothread_timer, 0);
  pt_add(protothread_color, 4);
  thread_num_anim = pt_add(protothread_anim, 4);
  pt_add(protothread_key, 1);
  pt_add(protothread_serial, 1);

  PT_INIT(&pt_sched);
  pt_sched_method = PT_SCHED_EVERY_PASS;
  protothread_sched(&pt_sched);
  return 0;
}
