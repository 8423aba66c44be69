#!/usr/bin/env bash
# Builds everything and runs every test: the host build, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the compile-only check
# of the firmware for the chip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

for preset in host host-asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

echo "== chip-check"
scripts/chip-check.sh

if [ -x scripts/fuzz-basic.sh ]; then
  echo "== fuzz (short run under the sanitizers)"
  scripts/fuzz-basic.sh 30
fi
