#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Following a log in the window: append-to-panel latency (median of 20), CPU while nothing
# arrives (10 s), and a 2-hour pass at 20x speed (about 100 MB appended in 6 minutes; give a
# shorter time as the first argument for a quicker, faster run).
#   bash bench/follow.sh [PASS_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-360}"
cmake --build build -j2 --target follow_bench loggen >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
build/bench/follow_bench latency
build/bench/follow_bench idle
source="$(mktemp /tmp/quillmoor-pass-XXXXXX.txt)"
trap 'rm -f "$source"' EXIT
# About 100 MB of receiver output: WOD and transceiver blocks, Eb/N0 readings, frame dumps.
build/tools/loggen/loggen --repeat 8100 --seed 3 >"$source"
echo "pass source: $(stat -c %s "$source") bytes"
build/bench/follow_bench pass "$source" "$seconds"
