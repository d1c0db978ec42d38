#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# A generated KISS capture piped through `quillmoor-cli dump -` and `follow -`: wall time and
# peak resident memory (GNU time), for telemetry frames only (nothing is kept but the records,
# up to the stores' capacity) and for the mission's share of image frames (kept for pictures).
#   bash bench/frames_stream.sh [MB]        (1024 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes="${1:-1024}"
cmake --build build -j2 --target frames_bench quillmoor-cli >/dev/null
for percent in 0 70; do
    for command in dump follow; do
        build/bench/frames_bench capture "$megabytes" "$percent" \
            | /usr/bin/time -f "$command - of $megabytes MB, $percent% image frames: %e s wall, %U s user, peak %M kB" \
                build/src/quillmoor-cli "$command" - >/dev/null
    done
done
