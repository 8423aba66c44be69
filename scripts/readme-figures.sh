#!/usr/bin/env bash
# Renews the figures and transcripts of the README and docs/ from what the
# build measures and shows: the chip images' sizes, the host-versus-image
# agreement table, the console, debugger and profile transcripts, the
# coverage totals of the example runs and the budget example and, with
# --speed, the speed table (the bench preset's sim_speed_bench: several
# minutes). Each block between its markers is replaced; --check changes
# nothing and exits 1 when a document differs. Run it when a change moves a
# figure or a transcript.
#   scripts/readme-figures.sh [--speed] [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
for arg in "$@"; do
  case "$arg" in
    --speed | --check) ;;
    *) echo "readme-figures: unknown option '$arg' (see scripts/readme-figures.sh --help)" >&2; exit 2 ;;
  esac
done

mkdir -p build/logs
log=build/logs/readme-figures.log
speed=false
for arg in "$@"; do if [ "$arg" = --speed ]; then speed=true; fi; done
echo "readme-figures: building (log: $log)"
{
  scripts/configure-preset.sh host && cmake --build --preset host -j"$(nproc)" --target programs
  # Each image's check prints its size line on every build; one image at a
  # time, so that the lines come whole.
  : >build/logs/readme-figures-chip.log
  for image in $(scripts/programs.sh); do
    cmake --build --preset chip --target "${image}_image" | tee -a build/logs/readme-figures-chip.log
  done
  if $speed; then
    scripts/configure-preset.sh bench && cmake --build --preset bench -j"$(nproc)" --target sim_speed_bench
  fi
} >"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "readme-figures: the build failed; see $log" >&2; exit 1; }
exec /usr/bin/python3 tools/readme_figures.py --chip-log build/logs/readme-figures-chip.log "$@"
