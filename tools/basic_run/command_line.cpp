/*
 * Turns the arguments into Options or ends the process. Their form is checked first, then CLI11
 * parses them, and the seconds and the presence of a file are checked last. Failures go through
 * usage_error, which does not return, so each step can rely on those before it.
 */
#include "tools/basic_run/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "sim/runner/command_line.h"

namespace basic_run {
namespace {

constexpr int kExitUsage = 2;
constexpr double kMaxWallSeconds = 1e6;

}  // namespace

void usage_error(const std::string& message) {
  std::fprintf(stderr, "basic-run: %s\n", message.c_str());
  std::exit(kExitUsage);
}

Options parse_options(int argc, char** argv) {
  Options o;
  bool version = false;
  std::string max_seconds;
  CLI::App app{"Runs a BASIC program on the simulated board and prints what it prints.", "basic-run"};
  app.add_flag("--version", version, "print the version and the git description it was built from");
  app.add_flag("--early", o.early, "use the earlier interpreter build and its execution layer");
  // One value per --set, so that in "--set a=1 prog.bas" the file is not taken as a second value;
  // TakeAll keeps the values of repeated options.
  app.add_option("--set", o.sets, "set a variable before the run; repeatable")
      ->type_name("VAR=N")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--vars", o.vars, "after the run print all 26 variables on one line");
  app.add_option("--max-seconds", max_seconds, "wall-time limit (default 10)")->type_name("SECONDS");
  app.add_option("FILE", o.file, "the program text, or - for standard input")->type_name("");
  app.footer("Exit status: 0 finished, 1 an error in the program, 2 bad usage or an unreadable file,\n"
             "3 the wall-time limit.");
  sim::runner::lay_out_help(app);
  std::string wrong_form = sim::runner::check_option_forms(app, argc, argv);
  if (!wrong_form.empty()) usage_error(wrong_form);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and extra arguments are ParseErrors too, so their handlers must come before the general
    // one.
    std::exit(app.exit(e));
  } catch (const CLI::ExtrasError&) {
    usage_error("FILE: one program file only");
  } catch (const CLI::ParseError& e) {
    usage_error(sim::runner::describe_parse_error(e));
  }
  // Answered before the check for FILE, which is not marked as required, so that --version works
  // alone.
  if (version) {
    std::fputs(sim::runner::version_text("basic-run").c_str(), stdout);
    std::exit(0);
  }
  // Looked at only when given, so that otherwise the default of 10 stays; 0 gets its own test.
  if (app.count("--max-seconds") &&
      (!sim::runner::parse_seconds_value(max_seconds, kMaxWallSeconds, &o.max_seconds) || o.max_seconds == 0)) {
    usage_error("--max-seconds: '" + max_seconds + "' is not a number of seconds above 0");
  }
  if (o.file.empty()) usage_error("FILE: give the program file, or - for standard input");
  return o;
}

}  // namespace basic_run
