// Every program runs on two targets, and the end-to-end tests run on both:
// its host build, and its chip image on the emulated core under the `board`
// runner (BOARD_RUNNER_PATH, the images in CHIP_IMAGE_DIR). The tests are one
// table over the two (e2e::OnBothTargets).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e_console_support.h"

namespace e2e {

enum class Target { kHost, kImage };
inline const char* target_name(Target t) { return t == Target::kHost ? "host" : "image"; }
inline void PrintTo(Target t, std::ostream* os) { *os << target_name(t); }

// A program by its name and the path of its host build.
struct Program {
  const char* name;
  const char* host_path;
};

// The command that starts `program` on `target`, before the options. With
// E2E_COVERAGE_DIR set (scripts/coverage.sh), each run of an image writes
// its coverage there, a file of its own.
inline std::vector<std::string> command(const Program& program, Target target) {
  if (target == Target::kHost) return {program.host_path};
  std::vector<std::string> line{BOARD_RUNNER_PATH, std::string(CHIP_IMAGE_DIR) + "/" + program.name + ".elf"};
  if (const char* dir = std::getenv("E2E_COVERAGE_DIR")) {
    static int runs = 0;
    line.push_back(std::string("--coverage=") + dir + "/" + program.name + "." + std::to_string(getpid()) + "." +
                   std::to_string(++runs) + ".info");
  }
  return line;
}

// A fixture over the two targets, and the instantiation every such suite gets:
//   class Suite : public e2e::OnBothTargets {};  E2E_ON_BOTH_TARGETS(Suite);
class OnBothTargets : public ::testing::TestWithParam<Target> {
 protected:
  Target target() const { return GetParam(); }
};
#define E2E_ON_BOTH_TARGETS(suite)                         \
  INSTANTIATE_TEST_SUITE_P(On, suite, e2e::both_targets(), \
                           [](const auto& info) { return std::string(e2e::target_name(info.param)); })

inline auto both_targets() { return ::testing::Values(Target::kHost, Target::kImage); }

// The same over the two targets and a table of cases:
//   class Suite : public e2e::OnBothTargetsWith<Case> {};  E2E_ON_BOTH_TARGETS_WITH(Suite, ::testing::Values(...));
template <typename Case>
class OnBothTargetsWith : public ::testing::TestWithParam<std::tuple<Target, Case>> {
 protected:
  Target target() const { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
};
// The cases are written once, in a function of the suite's own:
// INSTANTIATE_TEST_SUITE_P compiles its arguments twice.
#define E2E_ON_BOTH_TARGETS_WITH(suite, cases)                                                             \
  static auto suite##_on_both_targets() { return ::testing::Combine(e2e::both_targets(), cases); }         \
  INSTANTIATE_TEST_SUITE_P(On, suite, suite##_on_both_targets(), [](const auto& info) {                    \
    return std::string(e2e::target_name(std::get<0>(info.param))) + "_case" + std::to_string(info.index);  \
  })

inline Run run_program(const Program& program, Target target, const std::vector<std::string>& args) {
  return run_command(command(program, target), args);
}

}  // namespace e2e
