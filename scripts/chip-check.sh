#!/usr/bin/env bash
# Compiles every firmware module for the chip (M4K, soft float, no exceptions,
# no RTTI) and checks that no object needs the heap, exceptions or RTTI.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset chip-check >/dev/null
cmake --build --preset chip-check -j"$(nproc)"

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
done < <(find build/chip -name '*.o' -o -name '*.obj')
[ "$count" -gt 0 ] || { echo "chip-check: no objects were built" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "chip-check: $count firmware objects compiled for the chip; none uses the heap, exceptions or RTTI"
