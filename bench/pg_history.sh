#!/usr/bin/env bash
# The shared history's figures: STATIONS stations importing the same pass of FRAMES frames
# into one PostgreSQL history at once, against one station importing it into an SQLite file;
# then one channel read over RECORDS records from the server. Run by hand after a build, on a
# throwaway server:
#   cmake --build build -j2 --target quillmoor-cli pg_history_bench
#   pg_virtualenv -t bash bench/pg_history.sh build [STATIONS] [FRAMES] [RECORDS]
set -euo pipefail
build=${1:-build}
stations=${2:-30}
frames=${3:-21000}
records=${4:-1000000}
cli="$build/src/quillmoor-cli"
bench="$build/bench/pg_history_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
db=quillmoor_bench_$$
psql -q -c "CREATE DATABASE $db"
trap 'psql -q -c "DROP DATABASE IF EXISTS $db WITH (FORCE)"; rm -rf "$work"' EXIT
uri="postgresql:///$db"

"$bench" archive "$work" "$stations" "$frames"
echo "archive: $frames frames, $stations station files of $(du -k "$work/ST0.log" | cut -f1) kB"

start=$(date +%s.%N)
"$cli" import --history "$work/one.sqlite" "$work/ST0.log" > /dev/null
end=$(date +%s.%N)
echo "one station into SQLite: $(echo "$end - $start" | bc) s"

start=$(date +%s.%N)
"$cli" import --history "$uri" "$work/ST0.log" > /dev/null
end=$(date +%s.%N)
echo "one station into PostgreSQL: $(echo "$end - $start" | bc) s"
psql -q -d "$db" -c "TRUNCATE quillmoor.records"

start=$(date +%s.%N)
pids=()
for ((s = 0; s < stations; s++)); do
  "$cli" import --history "$uri" "$work/ST$s.log" > /dev/null &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
end=$(date +%s.%N)
echo "$stations stations at once into PostgreSQL: $(echo "$end - $start" | bc) s"
psql -d "$db" -At -c "SELECT count(*) || ' records, ' || min(cardinality(stations)) || '..' \
  || max(cardinality(stations)) || ' stations each' FROM quillmoor.records"

"$bench" channel "$uri" "$records"
