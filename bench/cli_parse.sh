#!/usr/bin/env bash
# Times `quillmoor-cli dump` against `wc -l` on the same large synthetic log, the two taken in
# turn in one run, and prints both medians, the ratio and the CLI's peak resident memory. Run
# by hand after a build (RelWithDebInfo or Release):
#   cmake -S . -B build -G Ninja && cmake --build build -j2
#   bash bench/cli_parse.sh build [SIZE_MB] [RUNS] [OLDER_CLI...]
# Each OLDER_CLI (an earlier build's quillmoor-cli) is timed in the same turns, so a change
# is judged against the same load.
# The log is made once by loggen (LF line ends, as the receiver prints them) and kept in
# ${TMPDIR:-/tmp} for later runs.
set -euo pipefail
build=${1:-build}
size_mb=${2:-200}
runs=${3:-5}
older=("${@:4}")
cli="$build/src/quillmoor-cli"
loggen="$build/tools/loggen/loggen"
timer="$build/bench/window_bench"
log="${TMPDIR:-/tmp}/quillmoor-bench-${size_mb}mb.txt"

if [ ! -s "$log" ]; then
  # One round of this mix is about 125 kB: 20 WOD and 20 transceiver blocks, 60 Eb/N0 readings,
  # 40 frames and 200 noise lines between tracking and time-stamp lines.
  rounds=$(( size_mb * 8 ))
  "$loggen" --wod 20 --transceiver 20 --ebn0 60 --frames 40 --noise 200 --repeat "$rounds" > "$log"
fi
echo "log: $log ($(du -m "$log" | cut -f1) MB, $(wc -l < "$log") lines)"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# "seconds peak_kB" of one run: the bench timer when it was built (millisecond precision),
# else GNU time.
measure() {
  if [ -x "$timer" ]; then
    "$timer" spawn 1 "$@"
  else
    /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
  fi
}

cat "$log" > /dev/null # warm the page cache
wc_times=() cli_times=() cli_peak=0
declare -A older_times=()
for _ in $(seq "$runs"); do
  read -r t _ < <(measure "$(command -v wc)" -l "$log")
  wc_times+=("$t")
  read -r t kb < <(measure "$cli" dump "$log")
  cli_times+=("$t")
  (( kb > cli_peak )) && cli_peak=$kb
  for other in "${older[@]}"; do
    read -r t _ < <(measure "$other" dump "$log")
    older_times[$other]+="$t "
  done
done
wc_median=$(printf '%s\n' "${wc_times[@]}" | median)
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
for other in "${older[@]}"; do
  other_median=$(printf '%s\n' ${older_times[$other]} | median)
  echo "older $other: median ${other_median}s (${older_times[$other]% }), ratio to wc -l:" \
    "$(awk -v a="$other_median" -v b="$wc_median" 'BEGIN {printf "%.2f", a / b}')"
done
hexdump_mb=$("$cli" dump "$log" | tail -1 | wc -c | awk '{printf "%.1f", $1/1048576}')
echo "wc -l:              median ${wc_median}s of ${runs} (${wc_times[*]})"
echo "quillmoor-cli dump: median ${cli_median}s of ${runs} (${cli_times[*]})"
awk -v a="$cli_median" -v b="$wc_median" 'BEGIN {printf "ratio dump / wc -l: %.2f (target <= 3)\n", a / b}'
echo "peak memory of dump: $(( cli_peak / 1024 )) MB (hexdump text ~${hexdump_mb} MB)"
