#!/usr/bin/env bash
# Runs every benchmark of bench/README.md, each beside its reference in the same run, and
# prints medians and ratios. Run by hand after a build with the window (QUILLMOOR_GUI=ON):
#   cmake -S . -B build -G Ninja && cmake --build build -j2
#   bash bench/window.sh [BUILD] [RUNS]
# QUILLMOOR_BENCH_SKIP_1GB=1 leaves out the 1 GB memory run of the CLI (it needs ~1 GB in
# ${TMPDIR:-/tmp} for a minute; the log is deleted afterwards).
set -euo pipefail
build=${1:-build}
runs=${2:-7}
bench="$build/bench/window_bench"
cli="$build/src/quillmoor-cli"
loggen="$build/tools/loggen/loggen"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-bench-XXXXXX")
big="${TMPDIR:-/tmp}/quillmoor-bench-1gb-$$.txt"
trap 'rm -rf "$work" "$big"' EXIT
quiet() { "$@" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2); }

# The night of the open benchmark: 1000 WOD and 1000 transceiver blocks, 5000 Eb/N0 readings
# and 2000 frames, spread over noise lines to about 20 MB. With --crlf the log needs no rewrite
# (the open command rewrites LF-only logs with CR LF and an fsync before parsing them).
night=(--wod 1000 --transceiver 1000 --ebn0 5000 --frames 2000 --noise 150000)
"$loggen" "${night[@]}" --crlf > "$work/night-crlf.txt"
"$loggen" "${night[@]}" > "$work/night-lf.txt"
echo "open log: $(du -m "$work/night-crlf.txt" | cut -f1) MB CR LF, $(du -m "$work/night-lf.txt" | cut -f1) MB LF only"

echo; echo "== 1. open (target <= 1.5) =="
quiet "$bench" open "$work/night-crlf.txt" "$cli" "$runs"
quiet "$bench" open "$work/night-lf.txt" "$cli" "$runs" --lf

echo; echo "== 2. paste 1000 beacon lines (target < 100 ms and <= 5) =="
quiet "$bench" paste "$runs"

echo; echo "== 3. keystroke into 1000 beacon lines (target < 50 ms) =="
quiet "$bench" keystroke 20

echo; echo "== 4. start-up (target <= 3) =="
quiet "$bench" startup "$runs"

echo; echo "== 5. memory =="
for _ in 1 2 3; do quiet "$bench" memory "$work/night-crlf.txt"; done
if [ "${QUILLMOOR_BENCH_SKIP_1GB:-0}" != 1 ]; then
  # 8 rounds of the cli_parse mix make about 1 MB.
  "$loggen" --wod 20 --transceiver 20 --ebn0 60 --frames 40 --noise 200 --repeat 8200 > "$big"
  read -r seconds peak < <("$bench" spawn 1 "$cli" dump "$big")
  hexdump_mb=$("$cli" dump "$big" | tail -1 | wc -c | awk '{printf "%.0f", $1/1048576}')
  echo "quillmoor-cli dump of $(du -m "$big" | cut -f1) MB: peak memory $(( peak / 1024 )) MB in ${seconds}s;" \
    "hexdump text ~${hexdump_mb} MB (target < 64 MB + hexdump)"
  rm -f "$big"
fi

echo; echo "== 6. CLI parse vs wc -l (target <= 3) =="
bash "$(dirname "$0")/cli_parse.sh" "$build" 200 "$runs"
