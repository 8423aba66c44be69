#!/usr/bin/env bash
# Fuzzes the BASIC interpreter (both builds) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer for SECONDS (default 60).
#   scripts/fuzz-basic.sh [SECONDS] [extra libFuzzer options...]
# The corpus grows in build/fuzz/corpus (seeded from fuzz/seeds); a finding
# is written to build/fuzz/findings and the script exits non-zero.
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

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBOARD_SANITIZE=ON -DBASIC_FUZZ=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target basic_fuzz >"$build.build.log" 2>&1 ||
  { cat "$build.build.log" >&2; exit 1; }

mkdir -p "$build/corpus" "$build/findings"
"$build/fuzz/basic_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -dict=fuzz/basic.dict -print_final_stats=1 -artifact_prefix="$build/findings/" "$@" \
  "$build/corpus" fuzz/seeds
