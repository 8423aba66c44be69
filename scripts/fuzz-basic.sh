#!/usr/bin/env bash
# Fuzzes the BASIC interpreter (both builds, basic_fuzz) and then a whole
# basic_console session (console_fuzz: kernel, console threads, interpreter,
# display and keypad) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, SECONDS each (default 60).
#   scripts/fuzz-basic.sh [SECONDS] [extra libFuzzer options, e.g. -jobs=8 -workers=8]
# The corpora grow in build/fuzz/corpus/TARGET (seeded from fuzz/seeds and
# fuzz/console_seeds); a finding is written to build/fuzz/findings and the
# script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz-basic: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))

if ! command -v clang++ >/dev/null; then
  echo "fuzz-basic: clang++ not found (scripts/setup.sh installs it); skipped" >&2
  exit 0
fi

# The per-input limit. An input's work is bounded by the statement budget of
# fuzz/fuzz_budget.h: a spent budget costs at most a few seconds in this build
# on a loaded machine, so a limit of 60 s leaves a wide margin for a slow
# machine while an input that really hangs (work the budget does not count)
# still ends as a finding.
per_input_limit=60

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBOARD_SANITIZE=ON -DBASIC_FUZZ=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target basic_fuzz console_fuzz >"$build.build.log" 2>&1 ||
  { cat "$build.build.log" >&2; exit 1; }

root=$PWD
mkdir -p "$build/findings"
# Each target runs in a log directory of its own: with -jobs, libFuzzer writes
# fuzz-N.log files where it runs.
fuzz() {
  local target=$1 seeds=$2
  mkdir -p "$build/corpus/$target" "$build/logs/$target"
  (cd "$build/logs/$target" &&
    "$root/$build/fuzz/$target" -max_total_time="$seconds" -timeout="$per_input_limit" -rss_limit_mb=2048 \
      -max_len=4096 -dict="$root/fuzz/basic.dict" -print_final_stats=1 -artifact_prefix="$root/$build/findings/" \
      "${extra[@]}" "$root/$build/corpus/$target" "$root/$seeds")
}
extra=("$@")
fuzz basic_fuzz fuzz/seeds
fuzz console_fuzz fuzz/console_seeds
