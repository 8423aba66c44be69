#!/usr/bin/env bash
# Fuzzes the BASIC interpreter (both builds, basic_fuzz) and, side by side, a whole
# basic_console session (console_fuzz: kernel, console threads, interpreter,
# display and keypad) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, SECONDS each (default 60).
#   scripts/fuzz-basic.sh [SECONDS] [extra libFuzzer options, e.g. -jobs=8 -workers=8]
# The corpora grow in build/fuzz/corpus/TARGET (seeded from fuzz/seeds and
# fuzz/console_seeds); a finding is written to build/fuzz/findings and the
# script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
source scripts/fuzz-common.sh
fuzz_prepare fuzz-basic "basic_fuzz console_fuzz" "${1:-}"
shift $(( $# > 0 ? 1 : 0 ))

# The per-input limit. An input's work is bounded by the statement budget of
# fuzz/fuzz_budget.h: a spent budget costs at most a few seconds in this build
# on a loaded machine, so a limit of 60 s leaves a wide margin for a slow
# machine while an input that really hangs (work the budget does not count)
# still ends as a finding.
per_input_limit=60

root=$PWD
# Each target runs in a log directory of its own: with -jobs, libFuzzer writes
# fuzz-N.log files where it runs.
fuzz() {
  local target=$1 seeds=$2
  mkdir -p "$build/corpus/$target" "$build/logs/$target"
  rm -f "$build/logs/$target"/fuzz-*.log  # an earlier run's jobs
  (cd "$build/logs/$target" &&
    "$root/$build/fuzz/$target" -max_total_time="$seconds" -timeout="$per_input_limit" -rss_limit_mb=2048 \
      -max_len=4096 -dict="$root/fuzz/basic.dict" -print_final_stats=1 -artifact_prefix="$root/$build/findings/" \
      "${extra[@]}" "$root/$build/corpus/$target" "$root/$seeds")
}
extra=("$@")
# The two targets side by side, each on a core of its own (one libFuzzer
# process is one thread); a line for each at the end, the logs kept.
mkdir -p "$build/logs"
marker=$build/logs/fuzz-basic.started
: >"$marker"
fuzz basic_fuzz fuzz/seeds >"$build/logs/basic_fuzz.log" 2>&1 & basic=$!
fuzz console_fuzz fuzz/console_seeds >"$build/logs/console_fuzz.log" 2>&1 & console=$!
status=0
wait "$basic" || status=1
wait "$console" || status=1
for target in basic_fuzz console_fuzz; do
  # With -jobs, each job's statistics are in a log of its own.
  logs=("$build/logs/$target.log")
  compgen -G "$build/logs/$target/fuzz-*.log" >/dev/null && logs=("$build/logs/$target"/fuzz-*.log)
  fuzz_summary "$target" "$marker" "${logs[@]}" || status=1
done
exit "$status"
