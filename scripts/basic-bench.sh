#!/usr/bin/env bash
# The interpreter's speed before and after, side by side in one run: this
# tree against a base revision (default: the last one with the keyword search
# by string comparison), both builds of the interpreter.
#   scripts/basic-bench.sh [--base REV] [--runs N] [--no-wall] [--chip]
# 1. Host instructions (callgrind, exact and repeatable) per counting-loop
#    pass, per top-level statement, per pass of a loop with print, and for the
#    primes example, through basic-run of each tree.
# 2. Wall time: both trees' basic_bench, link-time optimized (the bench preset,
#    or host in a tree from before it), alternated N times
#    (default 5); the median rate of each and their ratio.
# 3. --chip: simulated chip cycles per pass and passes per second at 40 MHz
#    on basic_console's chip image (counting loop, print loop, primes), this
#    tree against itself with the base's basic/ (a base older than the
#    interpreter's error interface lends that of the first revision with it,
#    and says so); skipped with a message while the tree has no image runner.
# The base tree is exported with `git archive` and built in build/basic-base.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh

base=c3a0ddd2ab08f9f0cfde240bc7144b2ae97d781c
runs=5
wall=1
chip=0
while [ $# -gt 0 ]; do
  case "$1" in
    --base) [ $# -ge 2 ] || { echo "basic-bench: --base wants a revision" >&2; exit 2; }; base=$2; shift 2 ;;
    --runs) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "basic-bench: --runs wants a positive whole number" >&2; exit 2; }
            runs=$2; shift 2 ;;
    --no-wall) wall=0; shift ;;
    --chip) chip=1; shift ;;
    --help | -h) usage_print "$0"; exit 0 ;;
    *) echo "basic-bench: unknown option '$1' (see scripts/basic-bench.sh --help)" >&2; exit 2 ;;
  esac
done
rev=$(git rev-parse --verify --quiet "$base^{commit}") || { echo "basic-bench: '$base' is no revision here" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "basic-bench: valgrind not found (scripts/setup.sh installs it)" >&2; exit 2; }

jobs=${JOBS:-6}
basedir=build/basic-base/${rev:0:12}
log=build/basic-base/build.log
mkdir -p build/basic-base
# The preset a tree's speed figures come from: bench, or host before there was one.
speed_preset() { grep -q '"name": "bench"' "$1/CMakePresets.json" && echo bench || echo host; }

new_preset=$(speed_preset .)
echo "building this tree and the base ${rev:0:12} (log: $log)"
{
  if [ ! -f "$basedir/CMakePresets.json" ]; then
    mkdir -p "$basedir"
    git archive "$rev" | tar -x -C "$basedir"
  fi
  old_preset=$(speed_preset "$basedir")
  scripts/configure-preset.sh "$new_preset" && cmake --build --preset "$new_preset" -j"$jobs" --target basic-run basic_bench
  (cd "$basedir" && cmake --preset "$old_preset" && cmake --build --preset "$old_preset" -j"$jobs" --target basic-run basic_bench)
} >"$log" 2>&1 || { echo "basic-bench: build failed; see $log" >&2; exit 1; }
new_run=build/$new_preset/bin/basic-run
old_run=$basedir/build/$old_preset/bin/basic-run

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions the whole process executes for one program text.
instructions() {  # basic-run, build flag (or ""), program file
  local count
  count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --max-seconds=3600 $2 "$3" 2>&1 >/dev/null |
    awk '/Collected :/ {print $4}') || true
  [ -n "$count" ] || { echo "basic-bench: callgrind of $1 $2 $3 failed" >&2; exit 1; }
  echo "$count"
}

# Instructions per item: the difference of two sizes of a program, so that
# start-up and the end of the run drop out.
per_item() {  # basic-run, build flag, file for small, file for large, items between them
  local small large
  small=$(instructions "$1" "$2" "$3")
  large=$(instructions "$1" "$2" "$4")
  awk -v s="$small" -v l="$large" -v n="$5" 'BEGIN {printf "%.1f", (l - s) / n}'
}

loop() { printf 'for i = 1 to %d { k = k + 1 ; } ;' "$1"; }
print_loop() { printf 'for i = 1 to %d { print i ; } ;' "$1"; }
statements() { for ((s = 0; s < $1; ++s)); do printf 'k = k + 1 ; '; done; }
loop 1000 >"$work/loop.s"; loop 21000 >"$work/loop.l"
print_loop 1000 >"$work/print.s"; print_loop 21000 >"$work/print.l"
statements 200 >"$work/stmt.s"; statements 2200 >"$work/stmt.l"
primes="$work/primes.bas"
{ echo 'a = 1000 ;'; cat examples/primes.bas; } >"$primes"

echo
echo "host instructions (callgrind), base ${rev:0:12} -> this tree"
printf '%-28s %-8s %12s %12s %8s\n' measure build base new ratio
for build in current early; do
  flag=""; [ "$build" = early ] && flag=--early
  for m in "counting-loop pass:loop:20000" "top-level statement:stmt:2000" "print-loop pass:print:20000"; do
    IFS=: read -r name file items <<<"$m"
    old=$(per_item "$old_run" "$flag" "$work/$file.s" "$work/$file.l" "$items")
    new=$(per_item "$new_run" "$flag" "$work/$file.s" "$work/$file.l" "$items")
    printf '%-28s %-8s %12s %12s %7.2fx\n' "$name" "$build" "$old" "$new" "$(awk -v o="$old" -v n="$new" 'BEGIN {print o / n}')"
  done
  old=$(instructions "$old_run" "$flag" "$primes")
  new=$(instructions "$new_run" "$flag" "$primes")
  printf '%-28s %-8s %12s %12s %7.2fx\n' "primes to 1000 (whole run)" "$build" "$old" "$new" "$(awk -v o="$old" -v n="$new" 'BEGIN {print o / n}')"
done

if [ "$wall" = 1 ]; then
  echo
  echo "wall time: basic_bench items per second, median of $runs alternated runs each"
  for ((r = 0; r < runs; ++r)); do
    for tree in base new; do
      bench=build/$new_preset/bench/basic_bench
      [ "$tree" = base ] && bench=$basedir/build/$old_preset/bench/basic_bench
      "$bench" --benchmark_filter='BM_TopLevelStatements|BM_CountingLoopPasses' --benchmark_format=csv 2>/dev/null |
        awk -F, -v t="$tree" '/^"BM_/ {gsub(/"/, "", $1); print t, $1, $7}' >>"$work/wall"
    done
  done
  printf '%-36s %14s %14s %8s\n' benchmark base/s new/s ratio
  python3 - "$work/wall" <<'EOF'
import statistics, sys
rates = {}
for line in open(sys.argv[1]):
    tree, name, rate = line.split()
    rates.setdefault(name, {}).setdefault(tree, []).append(float(rate))
for name, by_tree in rates.items():
    old, new = statistics.median(by_tree["base"]), statistics.median(by_tree["new"])
    print(f"{name:36} {old:14.0f} {new:14.0f} {new / old:7.2f}x")
EOF
fi

# The chip image: each program is downloaded into basic_console's image with
# `d`, run with `b`, and times itself by reading the image's millisecond
# counter (time_tick_millsec, found with nm) before and after; two sizes of
# each loop give the milliseconds per pass. The base image is this tree with
# the base revision's basic/.
chip_ms() {  # runner, image, tick address, program body (may use a..s), seconds to simulate
  local addr=$(( $3 & 0xFFFF )) high=$(( ($3 >> 16) & 0xFFFF ))
  local read="peek t, u ; peek t + 1, v ; peek t + 2, w ;"
  local now="(u & 255) + (v & 255) * 256 + (w & 255) * 65536"
  local prog="t = $high * 65536 + $addr ; $read x = $now ; $4 $read y = $now ; print 'ms=' y - x ;"
  printf 'd\r%s@b\r' "$prog" | "$1" "$2" --run-for="$5" 2>/dev/null | tr -d '\r' |
    grep -a -o 'ms=[0-9-]*' | tail -1 | cut -d= -f2
}

if [ "$chip" = 1 ]; then
  echo
  runner=build/host/bin/board
  image=build/chip/bin/basic_console.elf
  if ! grep -q '"name": "chip"' CMakePresets.json ||
     ! cmake --build --preset host -j"$jobs" --target board_runner >"$log" 2>&1 || [ ! -x "$runner" ]; then
    echo "chip: skipped: this tree has no image runner ($runner, target board_runner) and chip preset yet"
    exit 0
  fi
  nm=mipsel-linux-gnu-nm
  # Today's console needs the interpreter's error interface: a base from
  # before it lends basic/ from the first revision that has it.
  chiprev=$rev
  if ! git cat-file -e "$rev:basic/ubasic_error.h" 2>/dev/null; then
    chiprev=$(git log --reverse --diff-filter=A --format=%H "$rev..HEAD" -- basic/ubasic_error.h | head -n 1)
    [ -n "$chiprev" ] || { echo "basic-bench: no revision after ${rev:0:12} has basic/ubasic_error.h" >&2; exit 1; }
    echo "chip: ${rev:0:12}'s interpreter has no error interface for today's console; the chip base is ${chiprev:0:12}, the first revision with it"
  fi
  chipbase=build/basic-base/chip-${chiprev:0:12}
  echo "building the chip images: this tree, and this tree with basic/ of ${chiprev:0:12} (log: $log)"
  {
    scripts/configure-preset.sh chip && cmake --build --preset chip -j"$jobs"
    rm -rf "$chipbase" && mkdir -p "$chipbase"
    git archive HEAD | tar -x -C "$chipbase"
    rm -rf "$chipbase/basic" && git archive "$chiprev" basic | tar -x -C "$chipbase"
    (cd "$chipbase" && cmake --preset chip && cmake --build --preset chip -j"$jobs")
  } >"$log" 2>&1 || { echo "basic-bench: chip build failed; see $log" >&2; exit 1; }
  echo "chip image on the emulated core at 40 MHz, the tone on (its interrupt takes about half the cycles);"
  echo "a print-loop pass waits for its characters on the 38400-baud line"
  printf '%-30s %-6s %12s %14s\n' measure tree ms/item cycles/item
  body=$(tr '\n' ' ' <examples/primes.bas)
  for tree in base new; do
    img=$image
    [ "$tree" = base ] && img=$chipbase/$image
    tick=0x$($nm "$img" | awk '$3 == "time_tick_millsec" {print substr($1, length($1) - 7)}')
    [ "$tick" != 0x ] || { echo "basic-bench: no time_tick_millsec in $img" >&2; exit 1; }
    for m in "counting-loop pass:k = k + 1 ;:2000:5" "print-loop pass:print i ;:200:5"; do
      IFS=: read -r name stmt n secs <<<"$m"
      small=$(chip_ms "$runner" "$img" "$tick" "for i = 1 to $n { $stmt } ;" "$secs")
      large=$(chip_ms "$runner" "$img" "$tick" "for i = 1 to $((2 * n)) { $stmt } ;" "$secs")
      [ -n "$small" ] && [ -n "$large" ] || { echo "basic-bench: the image gave no time for $name" >&2; exit 1; }
      awk -v s="$small" -v l="$large" -v n="$n" -v name="$name" -v t="$tree" 'BEGIN {
        ms = (l - s) / n; printf "%-30s %-6s %12.4f %14.0f  (%.0f per second)\n", name, t, ms, ms * 40000, 1000 / ms }'
    done
    ms=$(chip_ms "$runner" "$img" "$tick" "a = 300 ; $body" 20)
    [ -n "$ms" ] || { echo "basic-bench: the image gave no time for primes" >&2; exit 1; }
    printf '%-30s %-6s %12s %14s\n' "primes to 300 (whole run)" "$tree" "$ms" "$((ms * 40000))"
  done
fi
