#!/usr/bin/env bash
# Fuzzes every target for HOURS (default 1, a decimal such as 0.25 allowed),
# all at once on the cores this process may use (its CPU affinity: run it
# under `taskset -c 0-2` to keep it to three), with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer: the interpreter
# (basic_fuzz), a console session (console_fuzz), the emulated core
# (m4k_fuzz), the image reader (elf_fuzz), the scenario reader
# (scenario_fuzz), the recording reader (recording_fuzz) and the debugger's
# packets (rsp_fuzz). At the end, one line
# per target (inputs run, inputs per second, corpus size, findings) and a
# total; the exit status is non-zero when anything was found or a target
# could not run.
#   scripts/fuzz-long.sh [HOURS]
#
# Each target starts from its seeds and from fuzz/corpus/TARGET, the inputs
# kept in the tree because they reached coverage nothing before them did;
# the working corpora grow in build/fuzz/long/TARGET, and the inputs among
# them that reach new coverage are merged into fuzz/corpus/TARGET at the end
# (commit them). Findings are written to build/fuzz/findings (TARGET-crash-...)
# and the logs to build/fuzz/long/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/usage.sh
usage_answer_help "$0" "$@"
if [ $# -gt 1 ]; then
  echo "fuzz-long: one argument at most, HOURS (see --help)" >&2
  exit 2
fi
hours=${1:-1}
if ! [[ "$hours" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]]; then
  echo "fuzz-long: HOURS must be a positive number, not '$hours'" >&2
  exit 2
fi
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
if [ "$seconds" -lt 1 ]; then
  echo "fuzz-long: HOURS must be at least a second's worth, not '$hours'" >&2
  exit 2
fi

# name, seeds (besides fuzz/corpus/NAME), per-input limit in seconds, longest
# input, dictionary. The interpreter's inputs are bounded by the statement
# budget (fuzz/fuzz_budget.h), far inside their limit.
targets=(
  "basic_fuzz fuzz/seeds 60 4096 fuzz/basic.dict"
  "console_fuzz fuzz/console_seeds 60 4096 fuzz/basic.dict"
  "m4k_fuzz - 10 65536 -"
  "elf_fuzz - 10 65536 -"
  "scenario_fuzz examples/scenarios 10 8192 -"
  "recording_fuzz fuzz/recording_seeds 10 8192 -"
  "rsp_fuzz - 10 20000 -"
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done

source scripts/fuzz-common.sh
fuzz_prepare fuzz-long "${names[*]}" "$seconds"

cores=$(nproc)
# One libFuzzer process is one thread: each target gets an equal share of the
# cores, at least one process; the processes of a target share its corpus.
per_target=$(( cores / ${#targets[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
root=$PWD
long=$build/long
mkdir -p "$long/logs"

run_one() {
  local name=$1 seeds=$2 limit=$3 max_len=$4 dict=$5 k=$6
  local args=(-max_total_time="$seconds" -timeout="$limit" -rss_limit_mb=2048 -max_len="$max_len"
    -print_final_stats=1 -artifact_prefix="$root/$build/findings/$name-")
  [ "$dict" = - ] || args+=(-dict="$root/$dict")
  local dirs=("$root/$long/$name" "$root/fuzz/corpus/$name")
  [ "$seeds" = - ] || dirs+=("$root/$seeds")
  (cd "$long/logs" && "$root/$build/fuzz/$name" "${args[@]}" "${dirs[@]}" >"$name.$k.log" 2>&1)
}

started=$long/started
touch "$started"  # the findings of this run are the files newer than it
echo "fuzz-long: ${#targets[@]} targets for $hours h ($seconds s) on $cores cores, $per_target process(es) each"
pids=()
for t in "${targets[@]}"; do
  read -r name seeds limit max_len dict <<<"$t"
  mkdir -p "$long/$name" "fuzz/corpus/$name"
  for ((k = 0; k < per_target; ++k)); do
    run_one "$name" "$seeds" "$limit" "$max_len" "$dict" "$k" & pids+=("$!")
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

# The figures, from libFuzzer's final statistics in each process's log.
total_runs=0 total_corpus=0 total_findings=0
for name in "${names[@]}"; do
  runs=0
  for log in "$long/logs/$name".*.log; do
    n=$(fuzz_stat number_of_executed_units "$log")
    if [ -z "$n" ]; then
      echo "fuzz-long: $name did not finish its run (see $log)" >&2
      failed=1
      n=0
    fi
    runs=$((runs + n))
  done
  # What reached code nothing before it did is kept in the tree: edges only,
  # not their hit counts, so that the tree's corpus stays small.
  (cd "$long/logs" && "$root/$build/fuzz/$name" -merge=1 -use_counters=0 -use_value_profile=0 \
    "$root/fuzz/corpus/$name" "$root/$long/$name" \
    >"$name.merge.log" 2>&1) || { echo "fuzz-long: $name: the merge failed (see $long/logs/$name.merge.log)" >&2; failed=1; }
  corpus=$(find "$long/$name" -type f | wc -l)
  findings=$(find "$build/findings" -maxdepth 1 -type f -name "$name-*" -newer "$started" | wc -l)
  printf '%-14s %12d inputs %9d/s  corpus %6d  findings %d\n' "$name" "$runs" $((runs / seconds)) "$corpus" "$findings"
  total_runs=$((total_runs + runs)) total_corpus=$((total_corpus + corpus)) total_findings=$((total_findings + findings))
done
printf '%-14s %12d inputs %9d/s  corpus %6d  findings %d  (%s h on %d cores)\n' total "$total_runs" \
  $((total_runs / seconds)) "$total_corpus" "$total_findings" "$hours" "$cores"
[ "$total_findings" -eq 0 ] && [ "$failed" -eq 0 ]
