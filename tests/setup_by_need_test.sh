#!/usr/bin/env bash
# The set-up installs by need: scripts/run.sh asks for what building and
# running the programs takes and nothing of the page, the browser or the
# fuzzing; the test command's need has them all. Checked against an empty
# package database of its own (DPKG_ADMINDIR) with an apt-get that records
# what it was asked for and fails, so that nothing is installed or built.
#   tests/setup_by_need_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
scratch=$(mktemp -d "${TEST_TMPDIR:-/tmp}/setup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/dpkg/info" "$scratch/dpkg/updates" "$scratch/bin"
: >"$scratch/dpkg/status"
printf '#!/bin/sh\n[ "$1" = install ] || exit 0\necho "$@" >>"%s/apt.log"\nexit 1\n' "$scratch" >"$scratch/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
chmod +x "$scratch/bin/apt-get" "$scratch/bin/sudo"
export DPKG_ADMINDIR=$scratch/dpkg PATH=$scratch/bin:$PATH
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
has() { grep -qw -- "$2" <<<"$1"; }

# scripts/run.sh: the install it asks for fails, so it stops before building.
if scripts/run.sh --version </dev/null >"$scratch/out" 2>"$scratch/err"; then fail "run.sh went on after a failed set-up"; fi
grep -q "the set-up failed" "$scratch/err" || fail "run.sh did not say the set-up failed: $(cat "$scratch/err")"
asked=$(cat "$scratch/apt.log" 2>/dev/null || true)
for p in cmake g++ g++-mipsel-linux-gnu gcc-12-source libsdl2-dev; do has "$asked" "$p" || fail "run.sh did not ask for $p: $asked"; done
for p in emscripten chromium clang nodejs npm valgrind gdb-multiarch; do
  if has "$asked" "$p"; then fail "run.sh asked for $p: $asked"; fi
done

# The test command's need is everything, the page's in between.
tested=$(scripts/setup.sh --for=test --dry-run)
for p in cmake emscripten chromium clang valgrind gdb-multiarch lcov; do has "$tested" "$p" || fail "--for=test lacks $p"; done
web=$(scripts/setup.sh --for=web --dry-run)
has "$web" emscripten || fail "--for=web lacks emscripten"
if has "$web" chromium; then fail "--for=web asks for chromium"; fi

# With every package there, nothing is missing.
for p in $(scripts/setup.sh --for=test --list); do
  printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n\n' "$p"
done >"$scratch/dpkg/status"
[ -z "$(scripts/setup.sh --for=test --dry-run)" ] || fail "packages counted missing though installed"
if scripts/setup.sh --for=everything 2>/dev/null; then fail "an unknown need was taken"; fi
exit $failed
