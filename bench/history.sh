#!/usr/bin/env bash
# The history's figures: `quillmoor-cli import` of a large synthetic log against
# `quillmoor-cli dump` of the same log (each run in turn, medians and their ratio), the size
# of the history file against 8 bytes a value it holds, and one channel queried over a
# million records. Run by hand after a build (RelWithDebInfo or Release):
#   cmake -S . -B build && cmake --build build -j2 --target quillmoor-cli loggen history_bench
#   bash bench/history.sh build [SIZE_MB] [RUNS]
# The log is the one bench/cli_parse.sh makes, kept in ${TMPDIR:-/tmp} for later runs.
set -euo pipefail
build=${1:-build}
size_mb=${2:-200}
runs=${3:-3}
cli="$build/src/quillmoor-cli"
loggen="$build/tools/loggen/loggen"
bench="$build/bench/history_bench"
log="${TMPDIR:-/tmp}/quillmoor-bench-${size_mb}mb.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -s "$log" ]; then
  rounds=$(( size_mb * 8 ))
  "$loggen" --wod 20 --transceiver 20 --ebn0 60 --frames 40 --noise 200 --repeat "$rounds" > "$log"
fi
echo "log: $log ($(du -m "$log" | cut -f1) MB)"
cat "$log" > /dev/null # warm the page cache

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }

dump_times=() import_times=()
for _ in $(seq "$runs"); do
  dump_times+=("$(seconds "$cli" dump "$log")")
  rm -f "$work"/history.sqlite*
  import_times+=("$(seconds "$cli" import --history "$work/history.sqlite" "$log")")
done
dump=$(printf '%s\n' "${dump_times[@]}" | median)
import=$(printf '%s\n' "${import_times[@]}" | median)
echo "dump:   ${dump} s (median of $runs)"
echo "import: ${import} s (median of $runs), ratio $(echo "scale=2; $import / $dump" | bc) (target <= 2)"
echo "import again (every record known): $(seconds "$cli" import --history "$work/history.sqlite" "$log") s"
"$bench" size "$work/history.sqlite"
"$bench" query "$work/query.sqlite" 1000000 "$runs"
