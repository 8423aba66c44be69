#include "display/tft_master.h"

#include "board/board.h"
#include "board/plib.h"
#include "board/sfr.h"
#include "board/work.h"

unsigned short _width = 0;
unsigned short _height = 0;

namespace {

// Controller commands (ILI934x command set).
enum class Command : unsigned char {
  SleepOut = 0x11,
  GammaSet = 0x26,
  DisplayOn = 0x29,
  ColumnAddressSet = 0x2A,
  PageAddressSet = 0x2B,
  MemoryWrite = 0x2C,
  MemoryAccessControl = 0x36,
  PixelFormatSet = 0x3A,
};

// MADCTL bits.
constexpr unsigned char kMadctlRowOrder = 0x80;        // MY
constexpr unsigned char kMadctlColumnOrder = 0x40;     // MX
constexpr unsigned char kMadctlRowColumnExchange = 0x20;  // MV
constexpr unsigned char kMadctlBgr = 0x08;             // BGR panel order
constexpr unsigned char kMadctlByRotation[4] = {
    kMadctlColumnOrder | kMadctlBgr,                                        // 0: portrait
    kMadctlRowColumnExchange | kMadctlBgr,                                  // 1: landscape
    kMadctlRowOrder | kMadctlBgr,                                           // 2: portrait, 180
    kMadctlRowOrder | kMadctlColumnOrder | kMadctlRowColumnExchange | kMadctlBgr,  // 3: landscape, 180
};

// Port-B pins of the panel.
constexpr std::uint32_t kDcPin = BIT(0);     // low = command, high = data
constexpr std::uint32_t kCsPin = BIT(1);     // low = selected
constexpr std::uint32_t kResetPin = BIT(2);  // low = reset asserted

constexpr std::uint32_t kSpiOpenFlags =
    SPI_OPEN_ON | SPI_OPEN_MSTEN | SPI_OPEN_MODE8 | SPI_OPEN_DISSDI | SPI_OPEN_CKE_REV;
constexpr unsigned int kSpiDivider = 2;  // SCK = PBCLK / 2 = 20 MHz

constexpr std::uint32_t kCoreCountsPerMs = 20'000;  // core timer at SYSCLK / 2
constexpr std::uint32_t kCoreCountsPerUs = 20;
constexpr std::uint32_t kCyclesPerCoreCount = 2;

// Pixel-path pacing, in core cycles: each wait outlasts its frame (8-bit frame
// 16 cycles, 16-bit frame 32 cycles at 40 MHz core and 20 MHz SCK).
constexpr std::uint32_t kSpinAfterColumnCommand = 16;
constexpr std::uint32_t kSpinAfterRowCommand = 24;
constexpr std::uint32_t kSpinAfterWord = 40;

// The start-up table: each command with its parameter bytes, and the wait
// that follows it.
struct InitStep {
  unsigned char command;
  unsigned char count;
  unsigned char params[15];
  unsigned char delay_after_ms;
};
constexpr InitStep kInitSequence[] = {
    {0xEF, 3, {0x03, 0x80, 0x02}, 0},
    {0xCF, 3, {0x00, 0xC1, 0x30}, 0},              // power control B
    {0xED, 4, {0x64, 0x03, 0x12, 0x81}, 0},        // power-on sequence control
    {0xE8, 3, {0x85, 0x00, 0x78}, 0},              // driver timing control A
    {0xCB, 5, {0x39, 0x2C, 0x00, 0x34, 0x02}, 0},  // power control A
    {0xF7, 1, {0x20}, 0},                          // pump ratio control
    {0xEA, 2, {0x00, 0x00}, 0},                    // driver timing control B
    {0xC0, 1, {0x23}, 0},                          // power control 1
    {0xC1, 1, {0x10}, 0},                          // power control 2
    {0xC5, 2, {0x3E, 0x28}, 0},                    // VCOM control 1
    {0xC7, 1, {0x86}, 0},                          // VCOM control 2
    {static_cast<unsigned char>(Command::MemoryAccessControl), 1, {kMadctlByRotation[0]}, 0},
    {static_cast<unsigned char>(Command::PixelFormatSet), 1, {0x55}, 0},  // 16 bits a pixel
    {0xB1, 2, {0x00, 0x18}, 0},                    // frame rate control
    {0xB6, 3, {0x08, 0x82, 0x27}, 0},              // display function control
    {0xF2, 1, {0x00}, 0},                          // 3-gamma function off
    {static_cast<unsigned char>(Command::GammaSet), 1, {0x01}, 0},
    {0xE0, 15, {0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E, 0x09, 0x00}, 0},
    {0xE1, 15, {0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C, 0x31, 0x36, 0x0F}, 0},
    {static_cast<unsigned char>(Command::SleepOut), 0, {}, 120},
    {static_cast<unsigned char>(Command::DisplayOn), 0, {}, 0},
};

// Reset pulse: high, low, high, with the wait after each level.
constexpr std::uint32_t kResetHighMs = 5, kResetLowMs = 20, kResetSettleMs = 150;

inline void Mode16() { SPI1CONSET = SPIxCON_MODE16; }
inline void Mode8() { SPI1CONCLR = SPIxCON_MODE16; }

inline void dc_command() { LATBCLR = kDcPin; }
inline void dc_data() { LATBSET = kDcPin; }
inline void cs_low() { LATBCLR = kCsPin; }
inline void cs_high() { LATBSET = kCsPin; }

inline void wait_transmit_empty() {
  SPI1STAT.wait_until_set(SPIxSTAT_SPITBE);
}
inline void wait_not_busy() {
  SPI1STAT.wait_until_clear(SPIxSTAT_SPIBUSY);
}

// A fixed wait of at least `cycles` core cycles. It is measured on the core
// timer rather than counted in no-operation instructions, so it lasts the same
// whatever code the compiler makes of the loop, and the simulated board costs
// it as the chip spends it.
inline void spin_cycles(std::uint32_t cycles) {
  const std::uint32_t start = board::cp0_count();
  const std::uint32_t counts = cycles / kCyclesPerCoreCount + 1;
  while (board::cp0_count() - start < counts) {
  }
}

inline void send_command(Command c) { tft_writecommand(static_cast<unsigned char>(c)); }

void stream_color(std::int32_t count, unsigned short color) {
  // The one-word transmit buffer takes the next pixel while the last one
  // shifts, so a run goes at wire speed; the chip select may rise only when
  // the last frame is out.
  for (; count > 0; --count) {
    wait_transmit_empty();
    SPI1BUF = color;
  }
  wait_not_busy();
}

// Shared by the fast lines and the rectangle: the run or box at (x, y) of
// w x h, clipped at all four edges. A box that starts beyond the right or
// bottom edge, or lies wholly left of or above the screen, sends nothing; one
// inside the screen goes out exactly as given, empty sizes included.
void fill_box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, unsigned short color) {
  if (x >= _width || y >= _height) return;
  if (x < 0) {
    w += x;
    x = 0;
    if (w <= 0) return;
  }
  if (y < 0) {
    h += y;
    y = 0;
    if (h <= 0) return;
  }
  board::work(board::Work::kBoxFrames);
  if (x + w - 1 >= _width) w = _width - x;
  if (y + h - 1 >= _height) h = _height - y;
  tft_setAddrWindow(static_cast<unsigned short>(x), static_cast<unsigned short>(y),
                    static_cast<unsigned short>(x + w - 1), static_cast<unsigned short>(y + h - 1));
  dc_data();
  cs_low();
  if (w > 0 && h > 0) stream_color(w * h, color);
  cs_high();
}

}  // namespace

// ---- Low-level transfers ----

void tft_spiwrite8(unsigned char c) {
  Mode8();
  wait_transmit_empty();
  SPI1BUF = c;
  wait_not_busy();
  Mode16();
}

void tft_spiwrite16(unsigned short c) {
  wait_transmit_empty();
  SPI1BUF = c;
  wait_not_busy();
}

void tft_spiwrite(unsigned char c) {
  wait_transmit_empty();
  SPI1BUF = c;
  wait_not_busy();
}

// ---- Framed writes (D/C is set before CS falls) ----

void tft_writecommand(unsigned char c) {
  dc_command();
  cs_low();
  tft_spiwrite8(c);
  cs_high();
}

void tft_writecommand16(unsigned short c) {
  dc_command();
  cs_low();
  tft_spiwrite16(c);
  cs_high();
}

void tft_writedata(unsigned char c) {
  dc_data();
  cs_low();
  tft_spiwrite8(c);
  cs_high();
}

void tft_writedata16(unsigned short c) {
  dc_data();
  cs_low();
  tft_spiwrite16(c);
  cs_high();
}

void tft_pushColor(unsigned short color) { tft_writedata16(color); }

// ---- Set-up ----

void tft_init_hw() {
  _width = kTftPanelWidth;
  _height = kTftPanelHeight;
  RPB11R = PPS_OUT_SDO1;
}

void tft_begin() {
  TRISB &= ~kResetPin;
  LATBCLR = kResetPin;
  TRISB &= ~(kDcPin | kCsPin);
  dc_command();
  cs_high();
  SpiChnOpen(SPI_CHANNEL1, kSpiOpenFlags, kSpiDivider);

  LATBSET = kResetPin;
  delay_ms(kResetHighMs);
  LATBCLR = kResetPin;
  delay_ms(kResetLowMs);
  LATBSET = kResetPin;
  delay_ms(kResetSettleMs);

  for (const InitStep& step : kInitSequence) {
    tft_writecommand(step.command);
    for (int i = 0; i < step.count; ++i) tft_writedata(step.params[i]);
    if (step.delay_after_ms) delay_ms(step.delay_after_ms);
  }
  Mode16();
}

// ---- Drawing ----

void tft_setAddrWindow(unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1) {
  send_command(Command::ColumnAddressSet);
  tft_writedata16(x0);
  tft_writedata16(x1);
  send_command(Command::PageAddressSet);
  tft_writedata16(y0);
  tft_writedata16(y1);
  send_command(Command::MemoryWrite);
}

namespace {
// One frame of the pixel path: its D/C level, the frame, its pacing, CS high.
inline void pixel_command(Command c, std::uint32_t spin) {
  dc_command();
  cs_low();
  Mode8();
  SPI1BUF = static_cast<unsigned char>(c);
  spin_cycles(spin);
  Mode16();
  cs_high();
}
inline void pixel_word(unsigned short word) {
  dc_data();
  cs_low();
  SPI1BUF = word;
  spin_cycles(kSpinAfterWord);
  cs_high();
}
}  // namespace

// The frames of tft_setAddrWindow(x, y, x + 1, y + 1) and one pixel, paced by
// fixed waits instead of the busy flag (the window is 2 x 2; only its first
// pixel is written).
void tft_drawPixel(short x, short y, unsigned short color) {
  if (x < 0 || x >= _width || y < 0 || y >= _height) return;
  board::work(board::Work::kPixelFrames);
  wait_transmit_empty();
  pixel_command(Command::ColumnAddressSet, kSpinAfterColumnCommand);
  pixel_word(static_cast<unsigned short>(x));
  pixel_word(static_cast<unsigned short>(x + 1));
  pixel_command(Command::PageAddressSet, kSpinAfterRowCommand);
  pixel_word(static_cast<unsigned short>(y));
  pixel_word(static_cast<unsigned short>(y + 1));
  pixel_command(Command::MemoryWrite, kSpinAfterRowCommand);
  pixel_word(color);
}

// A negative length draws nothing (as a one-pixel-wide box of no height).
void tft_drawFastVLine(short x, short y, short h, unsigned short color) {
  if (h < 0) return;
  fill_box(x, y, 1, h, color);
}

void tft_drawFastHLine(short x, short y, short w, unsigned short color) {
  if (w < 0) return;
  fill_box(x, y, w, 1, color);
}

void tft_fillRect(short x, short y, short w, short h, unsigned short color) { fill_box(x, y, w, h, color); }

void tft_fillScreen(unsigned short color) {
  tft_fillRect(0, 0, static_cast<short>(_width), static_cast<short>(_height), color);
}

unsigned short tft_Color565(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<unsigned short>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

void tft_setRotation(unsigned char m) {
  const unsigned char rotation = m % 4;
  send_command(Command::MemoryAccessControl);
  tft_writedata(kMadctlByRotation[rotation]);
  const bool portrait = (rotation % 2) == 0;
  _width = portrait ? kTftPanelWidth : kTftPanelHeight;
  _height = portrait ? kTftPanelHeight : kTftPanelWidth;
}

// ---- Delays ----

namespace {
void spin_core_counts(std::uint32_t limit) {
  WriteCoreTimer(0);
  while (ReadCoreTimer() < limit) {
  }
}
}  // namespace

void delay_ms(std::uint32_t i) { spin_core_counts(i * kCoreCountsPerMs); }
void delay_us(std::uint32_t i) { spin_core_counts(i * kCoreCountsPerUs); }
