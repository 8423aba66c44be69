#!/usr/bin/env bash
# Installs with apt-get what a need takes on a Debian 12 (bookworm) machine,
# only what is missing; does nothing when it is all there.
#   scripts/setup.sh [--for=run|web|test] [--dry-run | --list]
#
#   --for=run   building and running the programs (scripts/run.sh)
#   --for=web   that and the board's web page (scripts/web.sh)
#   --for=test  all of it and what the tests, fuzzing, the debugger, the
#               benchmarks and coverage need (scripts/test.sh; the default)
#   --dry-run   print the packages it would install, one a line, and stop
#   --list      print every package of the need, one a line
# DPKG_ADMINDIR names another package database to look in (the set-up's test).
set -euo pipefail
. "$(dirname "$0")/usage.sh"
usage_answer_help "$0" "$@"

need=test
mode=install
for arg in "$@"; do
  case "$arg" in
    --for=run | --for=web | --for=test) need=${arg#--for=} ;;
    --dry-run) mode=dry-run ;;
    --list) mode=list ;;
    *) echo "setup: unknown argument '$arg' (see --help)" >&2; exit 2 ;;
  esac
done

# Building and running the programs: the host build, the chip images, the
# window. The host build's configuration asks for GoogleTest, Unicorn and
# Google Benchmark as well (small libraries), so they are here too.
run_packages=(
  cmake make ninja-build g++ pkg-config  # the builds (Ninja; make for an older revision's)
  lld                                  # its linker (a third of the default one's time)
  libgtest-dev googletest              # the tests' framework, which the build's configuration asks for
  libbenchmark-dev                     # benchmarks, likewise
  libunicorn-dev                       # the reference engine the emulated core is tested against, likewise
  libpng-dev libsndfile1-dev           # screenshots and tone recordings
  libcli11-dev                         # the runner's options
  nettle-dev zlib1g-dev                # snapshots of the image's board (SHA-256, packing, checksum); recordings (SHA-256)
  libyaml-cpp-dev                      # the runner's scenario files
  libdw-dev                            # the image's line table for board --coverage (elfutils' libdw)
  nlohmann-json3-dev libelf-dev        # the runner's --timeline (its JSON; the host program's function names)
  g++-mipsel-linux-gnu                 # the chip images
  python3-pyelftools                   # the chip images' post-link checks
  gcc-12-source                        # soft-float sources for the chip's runtime
  libsdl2-dev                          # the board in a window
)
# The board's web page: its build, and Node.js and npm to fetch its terminal.
web_packages=(
  emscripten                           # the board for the web page (scripts/web.sh)
)
# Node.js and npm fetch the page's terminal and the tests' browser driver; a
# machine whose Node.js came from elsewhere, with its own npm, keeps it.
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)
# The tests and the tools around them.
test_packages=(
  python3-unicorn                      # the chip images' start-up test
  python3-yaml                         # the test of the CI workflow in docs/ reads it
  clang libclang-rt-14-dev             # the sanitizer build and the fuzz targets (libFuzzer)
  xfonts-base                          # the display font's source (tools/make_font.py)
  valgrind                             # instruction counts of the interpreter (scripts/basic-bench.sh); callgrind_annotate reads --profile
  gdb-multiarch                        # the debugger the --gdb server is tested with
  qemu-user                            # m4k_core_bench's straight loop under qemu-mipsel, beside the core's
  lcov                                 # merges and renders --coverage tracefiles (scripts/coverage.sh) and its tests
  chromium                             # the page's tests, in a real browser
)

packages=("${run_packages[@]}")
[ "$need" = run ] || packages+=("${web_packages[@]}")
[ "$need" = test ] && packages+=("${test_packages[@]}")
if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

admindir=()
[ -n "${DPKG_ADMINDIR:-}" ] && admindir=(--admindir="$DPKG_ADMINDIR")
missing=()
for p in "${packages[@]}"; do
  dpkg-query "${admindir[@]}" -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$mode" = dry-run ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

# The package names are Debian 12's; elsewhere they may differ or be missing.
release=$(. /etc/os-release 2>/dev/null && echo "${ID:-}-${VERSION_ID:-}" || true)
[ "$release" = debian-12 ] || echo "setup: written for Debian 12 (bookworm); this machine is '${release:-unknown}', so some names may differ" >&2
echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
