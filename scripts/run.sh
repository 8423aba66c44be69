#!/usr/bin/env bash
# Builds the programs and starts the main program on the simulated board.
# Arguments go to the program (see README: the runner's options).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
log=build/run-build.log
mkdir -p build
# Only the programs and tools; the tests are scripts/test.sh's.
targets=(basic_console basic_console_early sched_demo sched_bench basic-run)
if ! { cmake --preset host && cmake --build --preset host -j"$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec build/host/bin/basic_console "$@"
