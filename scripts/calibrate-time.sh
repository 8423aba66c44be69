#!/usr/bin/env bash
# Measures the chip images on the emulated core and writes the host build's
# cost table, board/work_costs.h, each figure with where it came from.
#   scripts/calibrate-time.sh
#
# Run it after any change of the firmware or of the core's cycle table
# (sim/m4k/cycle_costs.h), then commit the table with the change and the
# fixtures that move. It builds the host and chip presets it measures, and
# the host build again with the table it wrote. Every host run it makes is
# given the whole table so far, so the table does not depend on the one it
# starts from.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments calibrate-time.sh "$@"
header=board/work_costs.h
[ -f build/host/build.ninja ] || scripts/configure-preset.sh host >/dev/null
[ -f build/chip/build.ninja ] || scripts/configure-preset.sh chip >/dev/null
cmake --build --preset chip -j"$(nproc)" >/dev/null
cmake --build --preset host -j"$(nproc)" --target board_runner host-costs basic_console basic_console_early >/dev/null
python3 tools/calibrate_time.py build/host/bin build/chip/bin "$header"
cmake --build --preset host -j"$(nproc)" >/dev/null
echo "calibrate: wrote $header and rebuilt the host build with it"
