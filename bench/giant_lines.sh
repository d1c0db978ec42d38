#!/usr/bin/env bash
# Times `quillmoor-cli dump` on logs whose lines are not what they seem, each as large as the
# given size, and prints per case the median wall time of RUNS runs and the largest peak
# resident memory:
#   normal      a synthetic receiver log (LF line ends, as the receiver prints them)
#   one-line    the same bytes without a single line end (tr -d '\n')
#   all-x       nothing but the letter x
#   stray-crlf  the normal log with one CR LF pair in its middle, so its lone LFs end no line
#               and it reads as two lines of half the size each
#   crlf-first  the normal log after one CR LF line, so the rest is one giant line full of
#               lone LFs
#   pipe-normal, pipe-stray-crlf   the normal and stray-crlf logs read from a pipe
#               (cat LOG | quillmoor-cli dump -): a stream without CR LF in its first block
#               is copied while it is read, and the stray pair makes it read again
# Run by hand after a build (RelWithDebInfo or Release):
#   bash bench/giant_lines.sh [BUILD] [SIZE_MB] [RUNS] [CASE ...]
# (defaults: build, 200, 3, every case). CLI=PATH times another quillmoor-cli with the same
# logs. The logs are made in ${TMPDIR:-/tmp} and removed at the end; check the free space
# first (about twice SIZE_MB is needed).
set -euo pipefail
build=${1:-build}
size_mb=${2:-200}
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
cases=("$@")
if ((${#cases[@]} == 0)); then
  cases=(normal one-line all-x stray-crlf crlf-first pipe-normal pipe-stray-crlf)
fi
cli=${CLI:-$build/src/quillmoor-cli}
loggen="$build/tools/loggen/loggen"
folder=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-giant-XXXXXX")
trap 'rm -rf "$folder"' EXIT
bytes=$((size_mb * 1024 * 1024))

# The normal log: one round of this mix is about 125 kB (see bench/cli_parse.sh); cut to the
# size so every case has the same bytes.
# (loggen ends on a broken pipe once head has its bytes.)
{ "$loggen" --wod 20 --transceiver 20 --ebn0 60 --frames 40 --noise 200 \
  --repeat $((size_mb * 9)) || true; } | head -c "$bytes" >"$folder/normal.txt"

log_of() {
  case $1 in
    normal | pipe-normal) echo "$folder/normal.txt" ;;
    one-line) echo "$folder/one-line.txt" ;;
    all-x) echo "$folder/all-x.txt" ;;
    stray-crlf | pipe-stray-crlf) echo "$folder/stray-crlf.txt" ;;
    crlf-first) echo "$folder/crlf-first.txt" ;;
  esac
}
make_log() {
  local log
  log=$(log_of "$1")
  [[ -s $log ]] && return
  case $1 in
    one-line) tr -d '\n' <"$folder/normal.txt" >"$log" ;;
    all-x) head -c "$bytes" /dev/zero | tr '\0' x >"$log" ;;
    crlf-first) { printf '2018-10-10 12:00:00\r\n'; cat "$folder/normal.txt"; } >"$log" ;;
    stray-crlf | pipe-stray-crlf)
      local half=$((bytes / 2))
      { head -c "$half" "$folder/normal.txt"; printf '\r\n'; tail -c +$((half + 1)) "$folder/normal.txt"; } >"$log"
      ;;
  esac
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# "seconds peak_kB" of one run of the CLI alone (GNU time measures only the command it runs).
measure() {
  local log=$1 pipe=$2
  if ((pipe)); then
    cat "$log" | /usr/bin/time -f '%e %M' "$cli" dump - 2>&1 >/dev/null | tail -1
  else
    /usr/bin/time -f '%e %M' "$cli" dump "$log" 2>&1 >/dev/null | tail -1
  fi
}

# Every log is made before any is timed, and written out: the writeback of fresh files would
# otherwise slow the first runs.
for name in "${cases[@]}"; do
  make_log "$name"
done
sync
echo "quillmoor-cli: $cli; ${size_mb} MB logs; median of $runs runs"
printf '%-16s %10s %8s %12s  %s\n' case bytes lines "median s" "peak MB (runs in s)"
for name in "${cases[@]}"; do
  log=$(log_of "$name")
  pipe=0
  [[ $name == pipe-* ]] && pipe=1
  cat "$log" >/dev/null # warm the page cache
  times=() peak=0
  for _ in $(seq "$runs"); do
    read -r t kb < <(measure "$log" "$pipe")
    times+=("$t")
    ((kb > peak)) && peak=$kb
  done
  printf '%-16s %10s %8s %12s  %s\n' "$name" "$(stat -c %s "$log")" "$(tr -cd '\n' <"$log" | wc -c)" \
    "$(printf '%s\n' "${times[@]}" | median)" "$((peak / 1024)) (${times[*]})"
done
