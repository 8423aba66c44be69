// Budget steps in scenarios on basic_console, on both targets where the
// figure exists: each kind holds with a bound the tone routine and the
// console meet and fails, saying what it saw, with one they cannot; a
// function's cycles are the chip image's only; a bad budget is refused
// before the run with FILE:LINE:COLUMN.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_targets.h"

namespace {

const e2e::Program kBudgetConsole{"basic_console", BASIC_CONSOLE_PATH};

// The tone at 440 Hz (the routine runs at about 100 kHz), then `steps`.
std::string budget_scenario(const std::string& name, const std::string& steps) {
  std::string path = e2e::temp_path(name);
  std::ofstream(path) << "name: " << name << "\nversion: 1\nsteps:\n"
                      << "  - wait-serial: \"cmd>\"\n  - write-serial: \"f 440\\r\"\n"
                      << "  - wait-serial: \"DDS increment\"\n"
                      << steps;
  return path;
}

// One kind of budget as a pair of steps, one with a bound that is met and one with a bound that is
// not. The expected text in said stops where measured figures would begin, since these may differ
// between targets.
struct Budget {
  const char* what;
  std::string holds, fails;
  std::string said;  // the start of the failing one's line, after FILE
  bool image_only;
};

// Most pairs keep the subject and tighten the bound, for instance a maximum of 400 cycles against
// 50. The load of a function keeps the 20% minimum and changes the function instead, which is why
// its failure names printLine2. A cycles budget without "over" covers the run so far instead of a
// window.
const Budget kBudgets[] = {
    {"cycles of a vector over a window", "  - expect-cycles: {vector: 8, max: 400, mean: 350, over: 300ms}\n",
     "  - expect-cycles: {vector: 8, max: 50, over: 300ms}\n", ":7: expect-cycles vector 8: max ", false},
    {"cycles of a vector so far", "  - expect-cycles: {vector: 8, mean: 350}\n",
     "  - expect-cycles: {vector: 8, mean: 20}\n", ":7: expect-cycles vector 8: mean ", false},
    {"load of a vector", "  - expect-load: {vector: 8, max: 80%, min: 20%, over: 200ms}\n",
     "  - expect-load: {vector: 8, max: 5%, over: 200ms}\n", ":7: expect-load vector 8: ", false},
    {"latency of a console line", "  - expect-latency: {from: {write-serial: \"t\\r\"}, to: {serial: \"time =\"}, within: 50ms}\n",
     "  - expect-latency: {from: {write-serial: \"t\\r\"}, to: {serial: \"time =\"}, within: 0.01ms}\n",
     ":7: expect-latency: expected 'time =' within 0.01ms of the line typed at ", false},
    {"latency of a key press on the panel",
     "  - expect-latency: {from: {press-key: 7}, to: {panel: [0, 40, 240, 280]}, within: 300ms}\n",
     "  - expect-latency: {from: {press-key: 7}, to: {panel: [0, 40, 240, 280]}, within: 0.01ms}\n",
     ":7: expect-latency: expected a change of the panel in [0, 40, 240, 280] within 0.01ms of the key press at ",
     false},
    {"latency of a pin change", "  - expect-latency: {from: {pin: RB4, value: 0}, to: {pin: RB4, value: 1}, within: 1ms}\n",
     "  - expect-latency: {from: {pin: RB4, value: 0}, to: {pin: RB4, value: 1}, within: 0.0001ms}\n",
     ":7: expect-latency: expected RB4 = 1 within 0.0001ms of RB4 = 0 at ", false},
    {"cycles of a function", "  - expect-cycles: {function: Timer2Handler, max: 400, over: 200ms}\n",
     "  - expect-cycles: {function: Timer2Handler, max: 100}\n", ":7: expect-cycles Timer2Handler: max ", true},
    {"load of a function", "  - expect-load: {function: Timer2Handler, min: 20%, over: 200ms}\n",
     "  - expect-load: {function: printLine2, min: 20%, over: 200ms}\n", ":7: expect-load printLine2: ", true},
};

class Budgets : public e2e::OnBothTargets {
 protected:
  e2e::Run run(const std::string& scenario) {
    return e2e::run_command(command(kBudgetConsole, target()), {"--scenario=" + scenario});
  }
};
E2E_ON_BOTH_TARGETS(Budgets);

TEST_P(Budgets, EachKindHoldsAndFailsSayingWhatItSaw) {
  for (const Budget& b : kBudgets) {
    // The host build does not measure single functions, so these rows would end there with status
    // 2 and not with 0 or 1.
    if (b.image_only && target() == e2e::Target::kHost) continue;
    e2e::Run held = run(budget_scenario("holds.yaml", b.holds));
    EXPECT_EQ(held.status, 0) << b.what << ": " << held.err;
    std::string failing = budget_scenario("fails.yaml", b.fails);
    e2e::Run failed = run(failing);
    EXPECT_EQ(failed.status, 1) << b.what << ": " << failed.err;
    std::vector<std::string> notes = e2e::runner_notes(failed.err);
    // notes[0] is read next, so an empty list has to end the test here.
    ASSERT_FALSE(notes.empty()) << b.what;
    // The failed budget must be the first note, and it must start with the scenario's path, for
    // example FILE followed by ":7: expect-cycles vector 8: max ".
    EXPECT_EQ(notes[0].rfind(failing + b.said, 0), 0u) << b.what << ": " << failed.err;
  }
}

// "max 230 > 215 at 2.0134 s": the longest call, the bound and when it began.
TEST_P(Budgets, AFailingMaximumSaysTheLongestCallAndWhen) {
  e2e::Run r = run(budget_scenario("longest.yaml", "  - expect-cycles: {vector: 8, max: 50, over: 300ms}\n"));
  ASSERT_EQ(r.status, 1) << r.err;
  // The figure before ">" is left open, while the bound must be the 50 from the step. The time
  // must have four decimals and lie within the first second.
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(: max \d+ > 50 at 0\.\d{4} s)"))) << r.err;
}

TEST_P(Budgets, BadBudgetsAreRefusedBeforeTheRun) {
  // The column points at the bad value, or at the opening brace when a field is missing. In "  -
  // expect-cycles: {vector: 64" the brace is column 20 and 64 starts at column 29. For
  // expect-load, two letters shorter, the brace is at 18.
  const struct {
    std::string step, said;
    bool image_only;
  } cases[] = {
      {"  - expect-cycles: {function: NoSuchFunction, max: 10}\n",
       ":7:31: expect-cycles: the image has no function 'NoSuchFunction'", true},
      {"  - expect-cycles: {vector: 8, max: -5}\n", ":7:37: max: '-5' is not a number from 0 to", false},
      {"  - expect-load: {vector: 8, max: -1%, over: 1s}\n", ":7:35: max: '-1%' is not a share", false},
      {"  - expect-latency: {from: {press-key: 7}, to: {serial: x}, within: -2ms}\n",
       ":7:69: within: '-2ms' is not a duration", false},
      {"  - expect-cycles: {vector: 64, max: 5}\n", ":7:29: vector: '64' is not a number from 0 to 63", false},
      {"  - expect-cycles: {vector: 8}\n", ":7:20: expect-cycles needs 'max' or 'mean'", false},
      {"  - expect-load: {function: printLine2, max: 5%}\n", ":7:18: expect-load needs its field 'over'", false},
  };
  for (const auto& c : cases) {
    if (c.image_only && target() == e2e::Target::kHost) continue;
    std::string path = budget_scenario("bad.yaml", c.step);
    e2e::Run r = run(path);
    // Status 2 sets a scenario that was refused apart from a budget that was measured and missed,
    // which gives 1.
    EXPECT_EQ(r.status, 2) << c.step << r.err;
    EXPECT_NE(r.err.find(path + c.said), std::string::npos) << c.step << r.err;
    EXPECT_EQ(r.out, "") << c.step;  // nothing ran
  }
}

// The host build has no function's figure: a budget on one is refused there.
TEST(BudgetsOnTheHost, AFunctionsBudgetIsTheImagesOnly) {
  // The same function with the same maximum of 400 holds on the chip image in the table above, so
  // the refusal here comes from the target and not from the name or the bound.
  std::string path = budget_scenario("function.yaml", "  - expect-cycles: {function: Timer2Handler, max: 400}\n");
  e2e::Run r = e2e::run_command(command(kBudgetConsole, e2e::Target::kHost), {"--scenario=" + path});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(path + ":7:31: expect-cycles: the host build measures interrupt vectors only"),
            std::string::npos)
      << r.err;
}

}  // namespace
