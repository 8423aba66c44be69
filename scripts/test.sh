#!/usr/bin/env bash
# Builds everything and runs every test: the host build, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the chip images (linked,
# checked, tested).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

for preset in host host-asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs" | tee -a "$summary"
done

echo "== chip"
scripts/chip-check.sh

if [ -x scripts/fuzz-basic.sh ]; then
  echo "== fuzz (short run under the sanitizers)"
  scripts/fuzz-basic.sh 30
fi

# One closing line for both test runs.
passed=$(grep -Eo 'tests passed, 0 tests failed out of [0-9]+' "$summary" | awk '{s += $NF} END {print s + 0}')
echo "tests: $passed passed, 0 failed"
