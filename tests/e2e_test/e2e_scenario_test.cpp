// Runs driven by what the board shows, on both targets, as a CI job runs
// them: a scenario's failing step is one line naming it and exit status 1,
// a bad file is exit status 2 before anything runs, and --expect-text,
// --fail-text and --timeout end the run with 0, 1 and the timeout status.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_targets.h"

namespace {

const e2e::Program kBasicConsole{"basic_console", BASIC_CONSOLE_PATH};
const std::string kExample = std::string(EXAMPLES_DIR) + "/scenarios/basic_console.yaml";

std::string write_scenario(const std::string& name, const std::string& steps) {
  std::string path = e2e::temp_path(name);
  std::ofstream(path) << "name: " << name << "\nversion: 1\nsteps:\n" << steps;
  return path;
}

// The example for basic_console with its last step, the screenshot, replaced.
std::string example_with_screenshot(const std::string& name, const std::string& step) {
  std::string text = e2e::read_file(kExample);
  std::size_t last = text.rfind("  - take-screenshot:");
  std::string path = e2e::temp_path(name);
  std::ofstream(path) << text.substr(0, last) << "  - take-screenshot: " << step << "\n";
  return path;
}

class Scenarios : public e2e::OnBothTargets {
 protected:
  e2e::Run run(const std::vector<std::string>& args) { return e2e::run_command(command(kBasicConsole, target()), args); }
};
E2E_ON_BOTH_TARGETS(Scenarios);

// The picture one target saves is the one the other compares with: the
// scenario depends on what the firmware shows, not on either's timing.
TEST_P(Scenarios, APictureSavedOnOneTargetIsMatchedOnTheOther) {
  const e2e::Target other = target() == e2e::Target::kHost ? e2e::Target::kImage : e2e::Target::kHost;
  const std::string picture = e2e::temp_path(std::string("saved_on_") + e2e::target_name(target()) + ".png");
  e2e::Run saved = run({"--scenario=" + example_with_screenshot("save.yaml", "{save-to: " + picture + "}")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  e2e::Run compared = e2e::run_command(
      command(kBasicConsole, other),
      {"--scenario=" + example_with_screenshot("compare.yaml", "{compare-with: " + picture + "}")});
  EXPECT_EQ(compared.status, 0) << compared.err;
  std::remove(picture.c_str());
}

TEST_P(Scenarios, AFailingStepIsOneLineNamingItAndStatusOne) {
  struct Case {
    std::string steps, line_and_what;
  } cases[] = {
      {"  - wait-serial: \"cmd>\"\n  - wait-serial: {text: \"no such reply\", timeout: 1s}\n",
       ":5: wait-serial: expected 'no such reply' within 1s, seen 'cmd>' last"},
      {"  - write-serial: \"f 1000\\r\"\n  - wait-serial: \"DDS increment\"\n"
       "  - expect-tone: {frequency: 440, tolerance: 1, over: 500ms}\n",
       ":6: expect-tone: expected 440.00 Hz within 1.00 Hz over 500ms, seen 997."},
      {"  - wait-serial: \"cmd>\"\n  - expect-pin: {pin: RB2, value: 0}\n",
       ":5: expect-pin: expected RB2 = 0, seen 1"},
  };
  for (const Case& c : cases) {
    std::string path = write_scenario("fails.yaml", c.steps);
    e2e::Run r = run({"--scenario=" + path});
    EXPECT_EQ(r.status, 1) << c.steps;
    EXPECT_EQ(e2e::runner_notes(r.err).at(0).rfind(path + c.line_and_what, 0), 0u) << r.err;
  }
}

TEST_P(Scenarios, APictureThatDiffersIsSavedBesideTheReference) {
  const std::string early = e2e::temp_path("before_the_key.png");
  std::string before = write_scenario("before.yaml", "  - wait-serial: \"cmd>\"\n  - delay: 200ms\n"
                                                     "  - take-screenshot: {save-to: " + early + "}\n");
  ASSERT_EQ(run({"--scenario=" + before}).status, 0);
  e2e::Run r = run({"--scenario=" + example_with_screenshot("after.yaml", "{compare-with: " + early + "}")});
  EXPECT_EQ(r.status, 1);
  const std::string actual = e2e::temp_path("before_the_key.actual.png");
  EXPECT_NE(r.err.find("take-screenshot: expected the picture of " + early + " (tolerance 0), seen "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" pixels that differ (the panel is in " + actual + ")"), std::string::npos) << r.err;
  e2e::Picture shown = e2e::read_png(actual), reference = e2e::read_png(early);
  ASSERT_EQ(shown.width, 240);
  EXPECT_NE(shown.rgb, reference.rgb) << "the actual picture is the later screen";
  std::remove(early.c_str());
  std::remove(actual.c_str());
}

// Nothing runs when the file is wrong: no byte of output, one line at its place.
TEST_P(Scenarios, AMisspelledStepIsStatusTwoAtItsPlaceBeforeTheRun) {
  std::string path = write_scenario("typo.yaml", "  - wait-serial: \"cmd>\"\n  - wait-serail: x\n");
  e2e::Run r = run({"--scenario=" + path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(path + ":5:5: unknown step 'wait-serail'", 0), 0u) << r.err;
}

TEST_P(Scenarios, ExpectFailAndTimeoutEndTheRunWithTheirStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string note;  // the start of the runner's note, "" for none
  } cases[] = {
      {{"--expect-text=cmd>", "--timeout=5"}, 0, ""},
      {{"--fail-text=cmd>", "--timeout=5"}, 1, "basic_console: --fail-text: 'cmd>' seen at "},
      {{"--expect-text=never shown", "--timeout=1"}, 42,
       "basic_console: --timeout: 1.000 s passed before 'never shown' was seen (--expect-text)"},
      {{"--timeout=0.5", "--timeout-exit-code=9"}, 9, "basic_console: --timeout: 0.500 s passed"},
      {{"--expect-text=never shown", "--run-for=0.5"}, 42,
       "basic_console: --run-for: the run ended at 0.500 s before 'never shown' was seen"},
  };
  for (const Case& c : cases) {
    e2e::Run r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    std::vector<std::string> notes = e2e::runner_notes(r.err);
    if (c.note.empty()) EXPECT_TRUE(notes.empty()) << r.err;
    else EXPECT_EQ(notes.size() == 1 ? notes[0].rfind(c.note, 0) : 1, 0u) << r.err;
  }
}

// Every BASIC error message carries " at line ", so that --fail-text as
// docs/ci.md gives it ends a run on each kind of error; the run ends at the
// end of that line, so that the output and the log hold it whole. An
// expected text likewise ends its run at its line's end, or once the console
// is quiet (a prompt).
TEST_P(Scenarios, AFailTextEndsTheRunAtTheEndOfItsLine) {
  const std::string log = e2e::temp_path("fail-text.log");
  struct Case {
    std::string program, line;
  } cases[] = {
      {"print 1 +;", "syntax error at line 1, column 10: expected a number, a variable or '(', found ';'"},
      {"print 1 / 0 ;", "division by zero at line 1, column 9"},
      {"a = 0 - 2147483 * 1000 - 647 - 1 ; print a / (0 - 1) ;",
       "division overflow (-2147483648 / -1) at line 1, column 44"},
      {"a = " + std::string(40, '(') + "1" + std::string(40, ')') + " ;", "nesting too deep at line 1, column 38"},
  };
  for (const Case& c : cases) {
    e2e::Run r = run({"--fail-text= at line ", "--timeout=20", "--serial-log-file=" + log,
                      e2e::send_at(0, "d\r" + c.program + "@b\r")});
    EXPECT_EQ(r.status, 1) << c.program << ": " << r.err;
    EXPECT_NE(r.err.find("--fail-text: ' at line ' seen at "), std::string::npos) << r.err;
    std::string out = e2e::visible(r.out);
    EXPECT_EQ(out.substr(std::min(out.size(), out.rfind("\n", out.size() - 2) + 1)), c.line + "<CR><LF>\n") << out;
    EXPECT_EQ(e2e::read_file(log), r.out);
  }
  e2e::Run r = run({"--expect-text=DDS freq", "--timeout=20", e2e::send_at(0, "f 440\r")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::visible(r.out).substr(e2e::visible(r.out).rfind("DDS")), "DDS freq =  440.0<CR><LF>\n");
  r = run({"--expect-text=cmd", "--timeout=20"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::visible(r.out).substr(e2e::visible(r.out).rfind("cmd")), "cmd><ESC>[0m");
  std::remove(log.c_str());
}

// A scenario that has passed ends the run, unless --run-for asks for more or
// an expected text is still to come; the console's log holds every byte
// standard output got.
TEST_P(Scenarios, APassedScenarioWaitsForRunForAndAnExpectedTextAndTheLogIsTheConsole) {
  const std::string log = e2e::temp_path("console.log");
  std::string path = write_scenario("short.yaml", "  - wait-serial: \"cmd>\"\n");
  e2e::Run r = run({"--scenario=" + path, "--run-for=2", "--send=1.5:t\\r", "--serial-log-file=" + log});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("basic_console: scenario " + path + " passed at ", 0), 0u) << "a pass is said: " << r.err;
  EXPECT_NE(r.out.find("time = 1"), std::string::npos) << "t typed after the scenario had passed: " << e2e::visible(r.out);
  EXPECT_EQ(e2e::read_file(log), r.out);
  std::remove(log.c_str());

  // Given an expected text too, the run waits for both.
  r = run({"--scenario=" + path, "--expect-text=time = 1", "--send=1.5:t\\r", "--timeout=5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("time = 1"), std::string::npos) << e2e::visible(r.out);
}

}  // namespace
