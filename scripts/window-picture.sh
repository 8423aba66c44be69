#!/bin/sh
# Renews docs/window.png, docs/running.md's picture of sched_demo's window: the
# window test draws it through SDL's offscreen driver.
#   scripts/window-picture.sh
set -e
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments window-picture "$@"
scripts/configure-preset.sh host >/dev/null
cmake --build --preset host -j6 --target window_sched_demo_test
WINDOW_PICTURE="$PWD/docs/window.png" build/host/tests/window_sched_demo_test \
  --gtest_filter='*ShowsThePanelScaledMidAnimation'
echo "wrote docs/window.png"
