#!/usr/bin/env bash
# Fuzzes the emulated M4K core with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60): random memory images
# run from reset. The corpus grows in build/fuzz/m4k_corpus; a finding is
# written to build/fuzz/findings (named m4k-...) and the script exits non-zero.
#   scripts/fuzz-m4k.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
source scripts/fuzz-common.sh
fuzz_prepare fuzz-m4k m4k_fuzz "${1:-}"
shift $(( $# > 0 ? 1 : 0 ))

mkdir -p "$build/m4k_corpus" "$build/logs"
# libFuzzer's own output goes to the log; one line sums it up.
log=$build/logs/m4k_fuzz.log marker=$build/logs/fuzz-m4k.started
: >"$marker"
status=0
"$build/fuzz/m4k_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/m4k-" "$@" "$build/m4k_corpus" \
  >"$log" 2>&1 || status=1
fuzz_summary m4k_fuzz "$marker" "$log" || status=1
exit "$status"
