#!/usr/bin/env bash
# Times `quillmoor-cli dump` against `wc -l` on the same large synthetic log, in one run, and
# prints the ratio and the CLI's peak resident memory. Run by hand after a Release build:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j2
#   bash bench/cli_parse.sh build-release [SIZE_MB] [RUNS]
set -euo pipefail
build=${1:-build-release}
size_mb=${2:-200}
runs=${3:-5}
cli="$build/src/quillmoor-cli"
loggen="$build/tools/loggen/loggen"
log="${TMPDIR:-/tmp}/quillmoor-bench-${size_mb}mb.txt"

if [ ! -s "$log" ]; then
  # One round of this mix is about 125 kB: 20 WOD and 20 transceiver blocks, 60 Eb/N0 readings,
  # 40 frames and 200 noise lines between tracking and time-stamp lines.
  rounds=$(( size_mb * 8 ))
  "$loggen" --wod 20 --transceiver 20 --ebn0 60 --frames 40 --noise 200 --repeat "$rounds" > "$log"
fi
echo "log: $log ($(du -m "$log" | cut -f1) MB, $(wc -l < "$log") lines)"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }

cat "$log" > /dev/null # warm the page cache
wc_times=() cli_times=() cli_peak=0
for _ in $(seq "$runs"); do
  read -r t _ < <(seconds wc -l "$log")
  wc_times+=("$t")
  read -r t kb < <(seconds "$cli" dump "$log")
  cli_times+=("$t")
  (( kb > cli_peak )) && cli_peak=$kb
done
wc_median=$(printf '%s\n' "${wc_times[@]}" | median)
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
hexdump_mb=$("$cli" dump "$log" | tail -1 | wc -c | awk '{printf "%.1f", $1/1048576}')
echo "wc -l:            median ${wc_median}s of ${runs} (${wc_times[*]})"
echo "quillmoor-cli dump: median ${cli_median}s of ${runs} (${cli_times[*]})"
awk -v a="$cli_median" -v b="$wc_median" 'BEGIN {printf "ratio dump / wc -l: %.2f\n", a / b}'
echo "peak memory of dump: $(( cli_peak / 1024 )) MB (hexdump text ~${hexdump_mb} MB)"
