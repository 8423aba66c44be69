#!/usr/bin/env bash
# Configures the build directory of a host preset (host, bench, host-asan:
# build/PRESET). They are built by Ninja; a directory an earlier checkout
# made with make is removed first (it holds only what the build made), since
# CMake keeps one generator to a directory.
#   scripts/configure-preset.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: scripts/configure-preset.sh PRESET}
dir=build/$preset
cache=$dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: $dir was made by another build tool; it is built anew with Ninja" >&2
  rm -rf "$dir"
fi
exec cmake --preset "$preset"
