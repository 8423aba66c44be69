#!/usr/bin/env bash
# The board's speed in the browser beside the native `board` runner, in one
# run: basic_console's chip image from power-on with a 440 Hz tone, SECONDS
# simulated seconds unpaced, the two alternated RUNS times; the median
# simulated seconds per wall second of each and their ratio.
#   scripts/web-bench.sh [--seconds S] [--runs N]      (default 10 s, 5 runs)
#
# The native run is timed from its start to its exit (loading the image
# included); the page's from its first slice to its last (headless Chromium
# started anew for each run, its start not counted).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"

seconds=10
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "web-bench: --seconds wants a positive whole number" >&2; exit 2; }
               seconds=$2; shift 2 ;;
    --runs) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "web-bench: --runs wants a positive whole number" >&2; exit 2; }
            runs=$2; shift 2 ;;
    *) echo "web-bench: unknown option '$1' (see scripts/web-bench.sh --help)" >&2; exit 2 ;;
  esac
done

log=build/web-bench.log
echo "building the page and the host runner (log: $log)"
{ scripts/web.sh --build && scripts/configure-preset.sh host && cmake --build --preset host --target board_runner; } \
  >"$log" 2>&1 || { echo "web-bench: build failed; see $log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < runs; ++r)); do
  start=$(date +%s.%N)
  build/host/bin/board build/chip/bin/basic_console.elf --send='0:f 440\r' --run-for="$seconds" </dev/null >"$work/out"
  end=$(date +%s.%N)
  grep -q 'DDS increment' "$work/out" || { echo "web-bench: the native run set no tone" >&2; exit 1; }
  awk -v s="$seconds" -v a="$start" -v b="$end" 'BEGIN {printf "native %.3f\n", s / (b - a)}' >>"$work/rates"
  node bench/web_speed.cjs "$seconds" 1 >>"$work/rates"
done
python3 - "$work/rates" "$runs" "$seconds" <<'PY'
import statistics, sys
rates = {"native": [], "web": []}
for line in open(sys.argv[1]):
    kind, rate = line.split()
    rates[kind].append(float(rate))
native, web = statistics.median(rates["native"]), statistics.median(rates["web"])
print(f"basic_console image with a 440 Hz tone, {sys.argv[3]} simulated s, median of {sys.argv[2]} alternated runs")
print(f"  native board    {native:7.2f} simulated s per wall s   (runs: {', '.join(f'{r:.2f}' for r in rates['native'])})")
print(f"  headless page   {web:7.2f} simulated s per wall s   (runs: {', '.join(f'{r:.2f}' for r in rates['web'])})")
print(f"  page / native   {web / native:7.3f}")
PY
