# Shared by the fuzz scripts: checks SECONDS, then configures the fuzz build
# (clang, libFuzzer, the sanitizers) in build/fuzz and builds the targets.
#   fuzz_prepare NAME "TARGET..." SECONDS_ARGUMENT
# Sets `seconds` and `build`; exits 2 on a bad SECONDS, 1 without clang (a
# fuzz run that cannot run has not passed).
fuzz_prepare() {
  local name=$1 targets
  read -ra targets <<<"$2"
  seconds=${3:-60}
  if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "$name: SECONDS must be a positive whole number, not '$seconds'" >&2
    exit 2
  fi
  if ! command -v clang++ >/dev/null; then
    echo "$name: clang++ not found (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  build=build/fuzz
  mkdir -p "$build"  # its logs beside it, in a clean clone too
  # Ninja, as the presets: less of the build's time goes to the generator's
  # own bookkeeping. A tree configured for another generator keeps its corpora
  # and findings; only its configuration starts afresh.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBOARD_SANITIZE=ON -DBASIC_FUZZ=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build.build.log" 2>&1 ||
    { cat "$build.build.log" >&2; exit 1; }
  mkdir -p "$build/findings"
}

# The last value libFuzzer's final statistics give for STAT in LOG (empty
# when the run did not get to them).
#   fuzz_stat STAT LOG
fuzz_stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }

# One line for a target's run in place of libFuzzer's own output (which
# stays in its logs): its inputs and their rate, summed over its processes'
# LOGs, and the findings written since MARKER was made. Returns 1 when a
# process did not finish its run or something was found.
#   fuzz_summary TARGET MARKER LOG...
fuzz_summary() {
  local target=$1 marker=$2 runs=0 n log finished=true findings
  shift 2
  for log in "$@"; do
    n=$(fuzz_stat number_of_executed_units "$log")
    if [ -z "$n" ]; then finished=false; else runs=$((runs + n)); fi
  done
  findings=$(find "$build/findings" -maxdepth 1 -type f -newer "$marker" | wc -l)
  printf '%-14s %10d inputs %7d/s  findings %d  (logs: %s)\n' "$target" "$runs" $((runs / seconds)) "$findings" "$*"
  $finished || echo "$target: a run did not finish; the end of its log:" >&2
  $finished || tail -n 30 "$@" >&2
  $finished && [ "$findings" -eq 0 ]
}
