#!/usr/bin/env bash
# Configures the build directory of a preset (host, bench, host-asan, chip:
# build/PRESET). They are built by Ninja; a directory an earlier checkout
# made with make is removed first (it holds only what the build made), since
# CMake keeps one generator to a directory.
#   scripts/configure-preset.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
if [ $# -ne 1 ]; then
  echo "usage: scripts/configure-preset.sh PRESET (host, bench, host-asan or chip)" >&2
  exit 2
fi
preset=$1
dir=build/$preset
cache=$dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: $dir was made by another build tool; it is built anew with Ninja" >&2
  rm -rf "$dir"
fi
exec cmake --preset "$preset"
