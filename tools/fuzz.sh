#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for a bounded time,
# starting from its seed corpus in tests/fuzz/corpus/NAME. What a run learns stays in
# build-fuzz/corpus/NAME for the next run; an input that breaks a target is saved in
# build-fuzz/findings/NAME/ and makes the script fail once every target has run.
#
#   bash tools/fuzz.sh [SECONDS] [NAME ...]     (default: 60 seconds each, every target)
#
# Environment: QUILLMOOR_FUZZ_BUILD (build folder), QUILLMOOR_FUZZ_JOBS (targets run side by
# side, default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${QUILLMOOR_FUZZ_BUILD:-$root/build-fuzz}
jobs=${QUILLMOOR_FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

if (($#)); then
  names=("$@")
else
  names=()
  for executable in "$build"/tests/fuzz/*_fuzz; do
    name=$(basename "$executable")
    names+=("${name%_fuzz}")
  done
fi

# The longest input each target is given: long enough for its lines, short enough to keep
# thousands of runs a second.
max_len() {
  case $1 in
    numbers) echo 256 ;;
    snapshot_path) echo 1024 ;;
    *) echo 16384 ;;
  esac
}

# Runs one target; its log is build-fuzz/logs/NAME.log.
run_target() {
  local name=$1
  local corpus=$build/corpus/$name findings=$build/findings/$name log=$build/logs/$name.log
  mkdir -p "$corpus" "$findings" "$build/logs"
  local options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048
    -max_len="$(max_len "$name")" -print_final_stats=1 -artifact_prefix="$findings/")
  # The chart's rows come from a parsed log: it shares the parser's words.
  local dict=$root/tests/fuzz/${name/chart_data/parser}.dict
  if [[ -f $dict ]]; then
    options+=(-dict="$dict")
  fi
  local status=0
  "$build/tests/fuzz/${name}_fuzz" "${options[@]}" "$corpus" "$root/tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  # The last status line holds the coverage: "#RUNS DONE cov: N ft: N corp: ...".
  local last runs
  last=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-14s %s runs in %s s, %s\n' "$name" "${runs:-?}" "$seconds" \
    "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last" || echo 'no coverage line')"
  if ((status != 0)); then
    echo "$name FAILED (status $status); see $log and $findings/" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY' "$log" | head -n 5 >&2 || true
    return 1
  fi
}

failed=0
running=0
for name in "${names[@]}"; do
  if [[ ! -x $build/tests/fuzz/${name}_fuzz ]]; then
    echo "no fuzz target named $name" >&2
    failed=1
    continue
  fi
  run_target "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
