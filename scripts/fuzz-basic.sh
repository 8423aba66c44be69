#!/usr/bin/env bash
# Fuzzes the BASIC interpreter (both builds) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer for SECONDS (default 60).
#   scripts/fuzz-basic.sh [SECONDS] [extra libFuzzer options...]
# The corpus grows in build/fuzz/corpus (seeded from fuzz/seeds); a finding
# is written to build/fuzz/findings and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
fuzz_prepare fuzz-basic basic_fuzz "${1:-}"
shift $(( $# > 0 ? 1 : 0 ))

mkdir -p "$build/corpus"
"$build/fuzz/basic_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -dict=fuzz/basic.dict -print_final_stats=1 -artifact_prefix="$build/findings/" "$@" \
  "$build/corpus" fuzz/seeds
