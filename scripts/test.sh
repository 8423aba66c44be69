#!/usr/bin/env bash
# Builds everything and runs every test: the host build, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, the chip images (linked,
# checked, tested), a short fuzz run of the interpreter, and the board's web
# page in headless Chromium.
#   scripts/test.sh
#
# One line per stage with its time and result; the whole output of a stage
# is in build/logs/STAGE.log, which a failure names. The closing line counts
# the tests of every ctest stage and of the browser tests.
#
# A stage is a function stage_NAME; the list `steps` gives the order, and the
# stages of one step (names in one word, separated by spaces) run side by
# side, each printing its line when it ends: a stage that waits on pipes and
# clocks (the tests, the page's tests) then lends the cores to one that
# computes. To add a stage, write its function and put its name in a step, on
# its own or beside stages it does not depend on. A stage that runs ctest
# needs nothing more: its summary line is counted from its log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments test "$@"

jobs=$(nproc)
# Tests wait on pipes, terminals and the clock: twice as many as the cores.
test_jobs=$((jobs * 2))
logs=build/logs

# The tests wait on pipes, terminals and the clock, and the page's tests
# keep to the wall clock: a build beside them takes the cores they leave.
# It runs at a lower priority (`lower`), so that they keep what they ask for.
steps=(setup host_build "host_tests asan_build" asan_tests web_build "web fuzz chip")
lower() { nice -n 10 "$@"; }

stage_setup() { scripts/setup.sh --for=test; }
stage_host_build() { scripts/configure-preset.sh host && cmake --build --preset host -j"$jobs"; }
stage_host_tests() { ctest --preset host -j"$test_jobs"; }
stage_asan_build() {
  lower scripts/configure-preset.sh host-asan && lower cmake --build --preset host-asan -j"$jobs" --target board_tests
}
stage_asan_tests() { ctest --preset host-asan -j"$test_jobs"; }
# The images were built with the host build; their checks and tests wait
# for nothing but the page's build, which brings them up to date too.
stage_chip() { lower scripts/chip-check.sh; }
# 15 s for each of the two fuzz targets, side by side: thirty seconds of
# fuzzing in all, as when the interpreter was the only target. Its build
# takes what the page's tests leave; its run mostly comes after them.
stage_fuzz() { lower scripts/fuzz-basic.sh 15; }
# The page built to WebAssembly, then tested in headless Chromium against
# the chip images and the host build's screenshot (its real-time check
# keeps to the wall clock).
stage_web_build() { scripts/web.sh --build; }
stage_web() { node --test tests/web/page_test.cjs; }

mkdir -p "$logs"
rm -f "$logs"/*.log

# Each line gives the stage's wall time and the processor seconds its
# processes used (user and system): the two side by side show how busy the
# cores were, and what a stage could lend to one beside it.
run_stage() {
  local name=$1 log="$logs/$1.log" start=$SECONDS status=0 cpu TIMEFORMAT='%0U %0S'
  printf '%-12s started (log: %s)\n' "$name" "$log"
  cpu=$( { time "stage_$name" >"$log" 2>&1; } 2>&1 ) || status=$?
  cpu=$(awk '{print $1 + $2}' <<<"$cpu")
  if [ "$status" = 0 ]; then
    printf '%-12s %4d s  ok      cpu %4d s\n' "$name" $((SECONDS - start)) "$cpu"
    return 0
  fi
  printf '%-12s %4d s  FAILED  cpu %4d s\n' "$name" $((SECONDS - start)) "$cpu"
  echo "----- the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  echo "test: stage $name failed; its whole output is in $log" >&2
  return 1
}

# The stages of a step side by side; the step fails if any of them does.
run_step() {
  local stage failed=0
  local -a pids=()
  for stage in $1; do
    run_stage "$stage" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  return "$failed"
}

for step in "${steps[@]}"; do
  run_step "$step" || exit 1
done

# One closing line for every ctest stage and the browser tests (node's runner).
passed=$(cat "$logs"/*.log | grep -Eo 'tests passed, 0 tests failed out of [0-9]+|^# pass [0-9]+' |
  awk '{s += $NF} END {print s + 0}')
echo "tests: $passed passed, 0 failed, in $((SECONDS / 60)) min $((SECONDS % 60)) s"
