// basic_console with its board in a window: after a key press the window
// shows exactly the panel at three times its size, and after "f 440" the
// sound handed to SDL is the tone, 440 Hz by the frequency rule (the word
// assumes 100 000 samples a second, Timer2 gives 40 MHz / 401), at the
// device's rate, without a gap for several simulated seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/runner/options.h"
#include "tests/window_support.h"

const sim::runner::ProgramTraits sim::runner::kProgramTraits{"basic_console", true, true};

namespace {

using window_test::Probe;

TEST(WindowBasicConsole, ShowsThePanelScaledAfterAKeyPress) {
  std::string window_png = e2e::temp_path("key_window.png"), panel_png = e2e::temp_path("key_panel.png");
  sim::runner::Options options;
  options.window_scale = 3;
  std::string why;
  options.keys = *sim::runner::parse_keys("1.5:7", why);
  std::string err;
  ASSERT_EQ(window_test::run_in_window(options, {{2.0, window_test::save_both(window_png, panel_png)}}, &err), 0)
      << err;
  EXPECT_TRUE(e2e::shows_text_line(panel_png, 10, "   bb 7", 0x07E0, 0x0000));
  EXPECT_TRUE(window_test::shows_panel(e2e::read_png(window_png), e2e::read_png(panel_png), sim::window::Layout(3)));
  std::remove(window_png.c_str());
  std::remove(panel_png.c_str());
}

TEST(WindowBasicConsole, TonePlaysAt440HzByTheFrequencyRuleWithoutGaps) {
  constexpr double kPullPeriod = 0.010, kFrom = 1.0, kUntil = 6.0, kSettled = 1.5;
  std::string sound_path = e2e::temp_path("tone.raw"), rate_path = e2e::temp_path("tone.rate");
  sim::runner::Options options;
  std::string why;
  options.sends.push_back(*sim::runner::parse_send("0.3:f 440\\r", why));
  // The device stops asking; the test asks for 10 ms of sound every 10 ms of simulated time.
  auto take_over = [rate_path](sim::runner::Session& session) {
    session.window()->take_over_sound();
    std::ofstream(rate_path) << session.window()->tone().device_rate() << (session.window()->sound_open() ? "" : " closed");
  };
  auto pull = [sound_path](sim::runner::Session& session) {
    sim::window::ToneStream& tone = session.window()->tone();
    std::vector<std::int16_t> chunk(static_cast<size_t>(tone.device_rate() * kPullPeriod));
    tone.pull(chunk.data(), static_cast<int>(chunk.size()));
    std::ofstream(sound_path, std::ios::app | std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 2));
  };
  std::string err;
  ASSERT_EQ(window_test::run_in_window(options, {{0.1, take_over}, {kFrom, pull, kPullPeriod, kUntil}}, &err), 0)
      << err;

  std::string rate_text = e2e::read_file(rate_path);
  ASSERT_EQ(rate_text.find("closed"), std::string::npos) << "the dummy sound device did not open";
  const int rate = std::stoi(rate_text);
  std::string bytes = e2e::read_file(sound_path);
  std::vector<std::int16_t> sound(bytes.size() / 2);
  std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
  std::remove(sound_path.c_str());
  std::remove(rate_path.c_str());
  ASSERT_GT(sound.size(), static_cast<size_t>((kUntil - kFrom - 0.1) * rate));
  std::vector<std::int16_t> settled(sound.begin() + static_cast<long>((kSettled - kFrom) * rate), sound.end());

  // No gap: never more than a few samples near zero in a row, and no step
  // much steeper than the tone's own (a click is one of thousands; the sine
  // table's stairs and the samples the keypad's brackets drop add a little:
  // with the tone routine taking half the processor, as on the chip, a
  // bracket may drop a sample, a step of two).
  size_t quiet = 0, longest_quiet = 0;
  double steepest = 0;
  for (size_t i = 0; i < settled.size(); ++i) {
    quiet = std::abs(settled[i]) < 300 ? quiet + 1 : 0;
    longest_quiet = std::max(longest_quiet, quiet);
    if (i > 0) steepest = std::max(steepest, std::fabs(double(settled[i]) - settled[i - 1]));
  }
  const double tone = 440.0 * (40e6 / 401) / 100000;  // 438.90 Hz
  EXPECT_LT(longest_quiet, 8u);
  EXPECT_LT(steepest, 2 * M_PI * tone * 2047 * 16 / rate * 2.0);

  // The pitch from the first and last rising zero crossings (interpolated).
  std::vector<double> rising;
  for (size_t i = 1; i < settled.size(); ++i)
    if (settled[i - 1] < 0 && settled[i] >= 0)
      rising.push_back(static_cast<double>(i - 1) + settled[i - 1] / double(settled[i - 1] - settled[i]));
  ASSERT_GT(rising.size(), 100u);
  double measured = (rising.size() - 1) / ((rising.back() - rising.front()) / rate);
  EXPECT_NEAR(measured, tone, 0.3) << "at " << rate << " samples a second";
  // The swing is the DAC's full scale.
  auto [low, high] = std::minmax_element(settled.begin(), settled.end());
  EXPECT_GT(*high, 30000);
  EXPECT_LT(*low, -30000);
}

}  // namespace
