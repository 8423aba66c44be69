// Drawing cost on the simulated board: simulated time per call next to the
// SPI wire time of the same pixels at 20 MHz (16 bits a pixel, the physical
// limit), and the host time the simulation takes for it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "display/tft_gfx.h"
#include "sim/board.h"

namespace {

constexpr double kWireBitsPerSecond = 20e6;
constexpr double kBitsPerPixel = 16;

struct Drawing {
  sim::Board board;
  Drawing() {
    board.diag.set_echo_limit(0);
    tft_init_hw();
    tft_begin();
  }
};

// Runs `draw` per iteration and reports simulated microseconds per call, the
// wire time of `pixels` pixels, and their ratio.
template <typename Draw>
void measure(benchmark::State& state, double pixels, Draw draw) {
  Drawing d;
  const sim::Cycles start = d.board.clock.now();
  for (auto _ : state) draw();
  const double calls = static_cast<double>(state.iterations());
  const double sim_us = sim::cycles_to_seconds(d.board.clock.now() - start) * 1e6 / calls;
  const double wire_us = pixels * kBitsPerPixel / kWireBitsPerSecond * 1e6;
  state.counters["sim_us"] = sim_us;
  state.counters["wire_us"] = wire_us;
  state.counters["sim_per_wire"] = sim_us / wire_us;
  state.counters["pixels"] = pixels;
}

void BM_FillScreen(benchmark::State& state) {
  measure(state, 240 * 320, [] { tft_fillScreen(0x07E0); });
}
void BM_FillRect100x100(benchmark::State& state) {
  measure(state, 100 * 100, [] { tft_fillRect(70, 110, 100, 100, 0xF800); });
}
void BM_DrawPixelRun1000(benchmark::State& state) {
  measure(state, 1000, [] {
    for (short i = 0; i < 1000; ++i) tft_drawPixel(static_cast<short>(i % 240), static_cast<short>(i / 240), 0xFFFF);
  });
}
// Opaque cells, so every cell sends all of its 48 font pixels.
void BM_TextLineSize1(benchmark::State& state) {
  measure(state, 40 * 48, [] {
    tft_setTextColor2(0xFFFF, 0x0000);
    tft_setTextSize(1);
    tft_setCursor(0, 0);
    tft_writeString("The quick brown fox jumps over the lazy ");
  });
}
void BM_TextLineSize2(benchmark::State& state) {
  measure(state, 20 * 48 * 4, [] {
    tft_setTextColor2(0xFFFF, 0x0000);
    tft_setTextSize(2);
    tft_setCursor(0, 0);
    tft_writeString("The quick brown fox ");
  });
}
// Start-up: 295 ms of busy-waiting on the core timer, one costed read a spin.
void BM_Begin(benchmark::State& state) {
  Drawing d;
  const sim::Cycles start = d.board.clock.now();
  for (auto _ : state) tft_begin();
  state.counters["sim_ms"] = sim::cycles_to_seconds(d.board.clock.now() - start) * 1e3 / state.iterations();
}

BENCHMARK(BM_FillScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect100x100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPixelRun1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLineSize1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLineSize2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Begin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
