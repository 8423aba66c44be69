#!/usr/bin/env bash
# Fuzzes the emulated M4K core with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60): random memory images
# run from reset. Same build directory and findings as scripts/fuzz-basic.sh.
#   scripts/fuzz-m4k.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz-m4k: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))

if ! command -v clang++ >/dev/null; then
  echo "fuzz-m4k: clang++ not found (scripts/setup.sh installs it); skipped" >&2
  exit 0
fi

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBOARD_SANITIZE=ON -DBASIC_FUZZ=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j6 --target m4k_fuzz >"$build.build.log" 2>&1 ||
  { cat "$build.build.log" >&2; exit 1; }

mkdir -p "$build/m4k_corpus" "$build/findings"
"$build/fuzz/m4k_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/m4k-" "$@" "$build/m4k_corpus"
