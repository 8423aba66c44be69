#!/usr/bin/env bash
# The chip build: links the four programs into build/chip/bin/<program>.elf and
# .hex, checks each image after its link (load and run addresses, vectors and
# priorities, no floating-point instruction, stack margin; one size line per
# program), checks that no firmware object needs the heap, exceptions or RTTI,
# and runs the chip tests (the HEX contents, a start-up run, the checks on
# broken images).
#   scripts/chip-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
usage_no_arguments chip-check "$@"

# A build tree left by the earlier compile-only check keeps that check's
# compiler flags in its cache (the glibc headers); start it afresh.
if grep -qs 'chip-include' build/chip/CMakeCache.txt; then
  rm -rf build/chip
fi
# The toolchain file's compiler flags reach only a new cache.
if [ -f build/chip/CMakeCache.txt ] && [ cmake/mipsel-chip.cmake -nt build/chip/CMakeCache.txt ]; then
  rm -f build/chip/CMakeCache.txt
fi
scripts/configure-preset.sh chip >/dev/null
cmake --build --preset chip -j"$(nproc)"

forbidden='^(malloc|calloc|realloc|free|_Zn[wa][jm].*|_Zd[la]Pv.*|__cxa_(allocate_exception|throw|begin_catch|end_catch|rethrow)|__gxx_personality_v0|_Unwind_Resume|__dynamic_cast|_ZTI.*|fopen|open|read|write|sbrk|_sbrk)$'
bad=0
count=0
while IFS= read -r obj; do
  count=$((count + 1))
  hits=$(mipsel-linux-gnu-nm -u "$obj" | awk '{print $2}' | grep -E "$forbidden" || true)
  if [ -n "$hits" ]; then
    echo "chip-check: $obj needs: $(echo "$hits" | tr '\n' ' ')" >&2
    bad=1
  fi
done < <(find build/chip -name '*.obj' -not -path '*/gcc-source/*')
[ "$count" -gt 0 ] || { echo "chip-check: no objects were built" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "chip-check: $count objects compiled for the chip; none uses the heap, exceptions or RTTI"

for program in $(scripts/programs.sh); do
  for kind in elf hex; do
    [ -s "build/chip/bin/$program.$kind" ] || { echo "chip-check: build/chip/bin/$program.$kind is missing" >&2; exit 1; }
  done
done
ctest --preset chip -j"$(nproc)"
