#!/usr/bin/env bash
# Installs what is missing, builds Quillmoor and runs every test: the normal build's suite
# (core tests and the window's tests on Qt's offscreen platform) and the shared history's tests
# on a throwaway PostgreSQL server, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for about 30
# seconds (tools/fuzz.sh; QUILLMOOR_FUZZ_SECONDS changes that, 0 skips them), then the Debian
# package: built, checked, installed, tried and purged again (tools/package-test.sh;
# QUILLMOOR_PACKAGE_TEST=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The tests run with config, data and cache folders of their own: a window test must not meet
# the history, settings or limits a run of the program left in the user's home folder.
test_home=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-test-home-XXXXXX")
trap 'rm -rf "$test_home"' EXIT
export XDG_CONFIG_HOME=$test_home/config XDG_DATA_HOME=$test_home/data
export XDG_CACHE_HOME=$test_home/cache XDG_STATE_HOME=$test_home/state

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE postgres
# The shared history's tests, on a PostgreSQL server of their own that pg_virtualenv makes
# and drops again (its PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE tell them where).
pg_virtualenv -t ctest --test-dir build --output-on-failure -L postgres

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUILLMOOR_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

fuzz_seconds=${QUILLMOOR_FUZZ_SECONDS:-30}
if ((fuzz_seconds > 0)); then
  QUILLMOOR_FUZZ_JOBS=$jobs bash tools/fuzz.sh "$fuzz_seconds"
fi

if [[ ${QUILLMOOR_PACKAGE_TEST:-1} != 0 ]]; then
  bash tools/package-test.sh
fi
