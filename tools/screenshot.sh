#!/usr/bin/env bash
# Makes the README's picture of the window: the program runs on a virtual X screen with the
# sample log open, and the window alone is saved as docs/screenshot.png.
#
#   tools/screenshot.sh [LOG] [OUTPUT.png]
#
# The log is copied first, because a log with LF line ends is rewritten with CR LF when the
# window opens it. BUILD_DIR names the build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

log=${1:-samples/dslwp_sample.txt}
output=${2:-docs/screenshot.png}
program=${BUILD_DIR:-build}/src/app/quillmoor
settle=${SETTLE_SECONDS:-3}

[[ -x $program ]] || { echo "screenshot: build first: $program is missing" >&2; exit 1; }
[[ -f $log ]] || { echo "screenshot: no log at $log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$log" "$work/"
copy="$work/$(basename "$log")"
mkdir -p "$(dirname "$output")"
output=$(realpath -m "$output")

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    "$1" "$2" &
    pid=$!
    sleep "$4"
    window=$(xwininfo -root -tree | awk "/\"Quillmoor \\(Kestrow\\)\"/ { print \$1; exit }")
    [[ -n $window ]] || { echo "screenshot: the window did not appear" >&2; kill "$pid"; exit 1; }
    import -window "$window" "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' screenshot "$program" "$copy" "$output" "$settle"

echo "screenshot: saved $output"
