#!/usr/bin/env bash
# Starts the window on a virtual X screen with a receiver log open and saves a picture of the
# whole screen, for a reviewer to compare with the intended layout.
#
#   tools/window-check.sh [LOG] [OUTPUT.png]
#
# LOG defaults to samples/dslwp_sample.txt, OUTPUT to build/window-check.png. The log is
# copied first, because a log with LF line ends is rewritten with CR LF when the window opens
# it. BUILD_DIR names the build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

log=${1:-samples/dslwp_sample.txt}
output=${2:-${BUILD_DIR:-build}/window-check.png}
program=${BUILD_DIR:-build}/src/app/quillmoor
settle=${SETTLE_SECONDS:-3}

[[ -x $program ]] || { echo "window-check: build first: $program is missing" >&2; exit 1; }
[[ -f $log ]] || { echo "window-check: no log at $log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$log" "$work/"
copy="$work/$(basename "$log")"
output=$(realpath -m "$output")

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    "$1" "$2" &
    pid=$!
    sleep "$4"
    import -window root "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' window-check "$program" "$copy" "$output" "$settle"

echo "window-check: screen saved to $output"
