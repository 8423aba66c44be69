#!/usr/bin/env bash
# Builds the programs and starts the main program on the simulated board.
# Arguments go to the program (see docs/running.md: the runner's options).
#   scripts/run.sh [basic_console's options]
#
# The first run installs what is missing and builds, showing how far the
# build is; a later run finds everything in place and starts at once.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh

program=build/host/bin/basic_console
# --help answers without building: this usage, then the program's options once it is built.
for arg in "$@"; do
  if [ "$arg" = --help ] || [ "$arg" = -h ]; then
    usage_print "$0"
    echo
    if [ -x "$program" ]; then "$program" --help; else echo "($program --help lists its options once it is built)"; fi
    exit 0
  fi
done

mkdir -p build
setup_log=build/run-setup.log
log=build/run-build.log
at_terminal=false
[ -t 0 ] && [ -t 2 ] && at_terminal=true

# The firmware clears the screen when it starts: what the set-up said must be
# read before that.
if ! scripts/setup.sh --for=run 2>&1 | tee "$setup_log" >&2; then
  echo "run: the set-up failed (its messages are above and in $setup_log)" >&2
  exit 1
fi
if [ -s "$setup_log" ] && $at_terminal; then
  read -r -p "run: set-up done; press Enter to build and start basic_console " _
fi

# The build tool's own progress, Ninja's "[N/M]" (or make's "[ NN%]" in a
# directory an earlier checkout configured), as a percentage on one line while
# it builds; the whole output goes to the log. Under Ninja, the percentages of
# the chip images' own make build are not the build's.
show_progress() {
  local line shown=false percent ninja=false
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # Up to date, make still prints its percentages: say nothing until
    # something is compiled or linked.
    if ! $shown && [[ "$line" =~ (Building|Linking) ]]; then
      echo "run: building the programs (the first build takes a few minutes; the log is $log)" >&2
      shown=true
    fi
    percent=""
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] && [ "${BASH_REMATCH[2]}" -gt 0 ]; then
      percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
      ninja=true
    elif ! $ninja && [[ "$line" =~ ^\[\ *([0-9]+)%\] ]]; then
      percent=${BASH_REMATCH[1]}
    fi
    if $shown && $at_terminal && [ -n "$percent" ]; then
      printf '\rrun: %3s%% built' "$percent" >&2
    fi
  done
  if $shown && $at_terminal; then printf '\rrun: 100%% built\n' >&2; fi
}

# Only the programs and tools (the target `programs`); the tests are
# scripts/test.sh's. The build directory is configured once; after that the
# build itself notices changes.
: >"$log"
build() {
  # A build directory from before the target existed is configured anew.
  local known=""
  [ -f build/host/CMakeCache.txt ] && known=$(cmake --build --preset host --target help 2>/dev/null || true)
  if ! grep -qw programs <<<"$known"; then
    echo "run: configuring build/host" >&2
    scripts/configure-preset.sh host >>"$log" 2>&1 || return 1
  fi
  cmake --build --preset host -j"$(nproc)" --target programs 2>&1 | show_progress
  return "${PIPESTATUS[0]}"
}
if ! build; then
  tail -n 40 "$log" >&2
  echo "run: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$program" "$@"
