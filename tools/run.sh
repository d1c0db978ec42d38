#!/usr/bin/env bash
# Installs what is missing, builds Quillmoor and starts the window. Any arguments are log files
# to open at start, e.g. samples/dslwp_sample.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the programs: the tests and benchmarks are the test command's to build.
cmake --build "$root/build" -j"$(nproc)" --target quillmoor quillmoor-cli nconvert
exec "$root/build/src/app/quillmoor" "$@"
