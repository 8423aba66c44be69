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
