#!/usr/bin/env bash
# Line, function and branch coverage of the chip images by the examples and
# the end-to-end tests: each example scenario (examples/scenarios/*.yaml, the
# budgets too) on its program's image, a console session of basic_console.elf
# that downloads and runs each example BASIC program (examples/*.bas), and
# every run of an image that the end-to-end tests make, all under
# `board --coverage`. lcov merges the runs, genhtml renders
# build/coverage/index.html, and the line, function and branch totals are
# printed.
#   scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments coverage "$@"

scripts/setup.sh --for=test
scripts/configure-preset.sh host >/dev/null
cmake --build --preset host -j6 >/dev/null  # the programs, the images and the tests

out=build/coverage
runs=$out/runs
rm -rf "$out"
mkdir -p "$runs"
board=build/host/bin/board
images=build/chip/bin

for scenario in examples/scenarios/*.yaml; do
  name=$(basename "$scenario" .yaml)  # PROGRAM or PROGRAM.budget
  program=${name%%.*}
  "$board" "$images/$program.elf" --scenario="$scenario" --coverage="$runs/$name.scenario.info" \
    </dev/null >/dev/null 2>"$runs/$name.scenario.log" ||
    { echo "coverage: $scenario failed on the image (see $runs/$name.scenario.log)" >&2; exit 1; }
done

# Each example downloaded (d, the text, @), listed and run with a = 5.
for program in examples/*.bas; do
  name=$(basename "$program" .bas)
  { printf 'd\r'; cat "$program"; printf '@l\rb 5\r'; } |
    "$board" "$images/basic_console.elf" --run-for=20 --coverage="$runs/basic_console.$name.info" \
      >/dev/null 2>"$runs/basic_console.$name.log" ||
    { echo "coverage: the session of $program failed (see $runs/basic_console.$name.log)" >&2; exit 1; }
done

# The end-to-end tests' runs of the images, each writing a file of its own.
mkdir -p "$runs/e2e"
E2E_COVERAGE_DIR="$PWD/$runs/e2e" ctest --preset host -R 'image' -j6 >"$runs/e2e.log" 2>&1 ||
  { echo "coverage: an end-to-end test of an image failed (see $runs/e2e.log)" >&2; exit 1; }

merge=()
for info in "$runs"/*.info "$runs"/e2e/*.info; do merge+=(-a "$info"); done
lcov --quiet --rc lcov_branch_coverage=1 "${merge[@]}" -o "$out/all.info"
genhtml --quiet --branch-coverage --demangle-cpp --title "chip images, example runs" -o "$out" "$out/all.info"
echo "coverage: $out/index.html"
lcov --summary --rc lcov_branch_coverage=1 "$out/all.info" 2>&1 | grep -E '^ *(lines|functions|branches)'
