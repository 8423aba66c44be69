#!/usr/bin/env bash
# Installs what the build, the tests and the chip check need on a Debian
# machine; does nothing when it is all there.
#   scripts/setup.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
usage_answer_help "$0" "$@"
usage_no_arguments setup "$@"

packages=(
  cmake make ninja-build g++ pkg-config  # the builds (Ninja; make for an older revision's)
  lld                                  # its linker (a third of the default one's time)
  libgtest-dev googletest              # tests
  libbenchmark-dev                     # benchmarks
  libpng-dev libsndfile1-dev           # screenshots and tone recordings
  libcli11-dev                         # the runner's options
  nettle-dev zlib1g-dev                # snapshots of the image's board: the image's SHA-256, packing and checksum
  libyaml-cpp-dev                      # the runner's scenario files
  g++-mipsel-linux-gnu                 # the chip images
  python3-pyelftools                   # the chip images' post-link checks
  python3-unicorn                      # the chip images' start-up test
  clang libclang-rt-14-dev             # the interpreter's fuzz target (libFuzzer)
  gcc-12-source                        # soft-float sources for the chip's runtime
  libunicorn-dev                       # the reference engine the emulated core is tested against
  libsdl2-dev                          # the board in a window
  xfonts-base                          # the display font's source (tools/make_font.py)
  valgrind                             # instruction counts of the interpreter (scripts/basic-bench.sh); callgrind_annotate reads --profile
  gdb-multiarch                        # the debugger the --gdb server is tested with
  libdw-dev                            # the image's line table for board --coverage (elfutils' libdw)
  lcov                                 # merges and renders --coverage tracefiles (scripts/coverage.sh) and its tests
  emscripten                           # the board for the web page (scripts/web.sh)
  chromium                             # the page's tests, in a real browser
)
# Node.js and npm fetch the page's terminal and the tests' browser driver; a
# machine whose Node.js came from elsewhere, with its own npm, keeps it.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
