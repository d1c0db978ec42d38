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
# "wall cpu" seconds of one run (cpu = user + system): on a shared machine the processor time
# is the steadier figure.
measure() { /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1, $2 + $3}'; }

dump_wall=() dump_cpu=() import_wall=() import_cpu=()
for _ in $(seq "$runs"); do
  read -r wall cpu < <(measure "$cli" dump "$log")
  dump_wall+=("$wall") dump_cpu+=("$cpu")
  rm -f "$work"/history.sqlite*
  read -r wall cpu < <(measure "$cli" import --history "$work/history.sqlite" "$log")
  import_wall+=("$wall") import_cpu+=("$cpu")
done
for what in dump_wall dump_cpu import_wall import_cpu; do
  declare -n list=$what
  declare "${what}_median=$(printf '%s\n' "${list[@]}" | median)"
done
echo "dump:   ${dump_wall_median} s wall, ${dump_cpu_median} s processor (medians of $runs)"
echo "import: ${import_wall_median} s wall, ${import_cpu_median} s processor (medians of $runs)"
echo "ratio import / dump: wall $(echo "scale=2; $import_wall_median / $dump_wall_median" | bc)," \
  "processor $(echo "scale=2; $import_cpu_median / $dump_cpu_median" | bc) (target <= 2)"
read -r wall cpu < <(measure "$cli" import --history "$work/history.sqlite" "$log")
echo "import again (every record known): ${wall} s wall, ${cpu} s processor"
"$bench" size "$work/history.sqlite"
"$bench" query "$work/query.sqlite" 1000000 9
