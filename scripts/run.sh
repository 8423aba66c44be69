#!/usr/bin/env bash
# Builds the programs and starts the main program on the simulated board.
# Arguments go to the program (see README: the runner's options).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host -j"$(nproc)" >/dev/null
program=build/host/bin/sched_bench
[ -x build/host/bin/basic_console ] && program=build/host/bin/basic_console
exec "$program" "$@"
