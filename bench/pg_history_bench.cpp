// SPDX-License-Identifier: ISC
// The shared history's figures (bench/pg_history.sh runs it):
//   pg_history_bench archive DIR STATIONS FRAMES  writes STATIONS proxy logs of one pass of
//                                                 FRAMES frames, one station's name in each
//   pg_history_bench channel URI RECORDS          fills the history at URI with RECORDS WOD
//                                                 records and times one channel over them all
#include "frames/container_writers.h"
#include "history/pg_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libpq-fe.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillmoor;

// One stream of KISS-framed telemetry is cut into frames 4 s apart. The same frames are then
// written once for each station, and only the station name differs between the files.
int WriteArchive(const std::string& dir, int stations, int frames)
{
    using namespace frames::test;
    // The fixed seed makes every run write the same archive.
    std::mt19937 random(21);
    Bytes stream;
    // Telemetry packets until the stream fills the frames asked for.
    while (stream.size() < static_cast<std::size_t>(frames) * kDataField) {
        AppendKiss(stream, WodPacket(random));
        AppendKiss(stream, TransceiverPacket(random, 1));
    }
    std::vector<Received> run;
    const std::int64_t start = 1562328000000;
    // The stream can yield more frames than asked for, so the loop stops at `frames`.
    for (const Bytes& frame : CutIntoFrames(stream, kB1, 0)) {
        if (static_cast<int>(run.size()) == frames)
            break;
        // The third frame, at run.size() 2, gets start + 8000 ms.
        const std::int64_t ms = start + static_cast<std::int64_t>(run.size()) * 4000;
        const std::time_t seconds = ms / 1000;
        std::tm utc {};
        gmtime_r(&seconds, &utc);
        char time[32];
        // The text carries whole seconds only; the exact milliseconds go alongside it in the
        // record.
        std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &utc);
        // The station is left empty here and set before each file is written.
        run.push_back({frame, time, ms, ""});
    }
    for (int s = 0; s < stations; ++s) {
        const std::string name = "ST" + std::to_string(s);
        // The same frames are reused, with only the name overwritten for each file.
        for (Received& r : run)
            r.station = name;
        std::ofstream(dir + "/" + name + ".log", std::ios::binary) << ProxyLog(run);
    }
    return 0;
}

// The fill uses a separate libpq connection that issues SQL directly. Channel 7 is then timed
// straight from the server, then from the local cache, and then after two add_record calls that
// change blocks the cache holds.
int TimeChannel(const std::string& uri, long records)
{
    std::string error;
    auto history = history::PgHistory::Open(
        uri, history::HistoryDb::Access::kReadWrite, &error, std::string());
    if (!history) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A raw connection, kept apart from `history`'s own, fills the table directly.
    PGconn* conn = PQconnectdb(uri.c_str());
    // WOD records a second apart with random values, as the program writes them.
    const std::string fill = "INSERT INTO quillmoor.records(key, store, utc, read_time,"
                             " date_inferred, stamp, stations, sources, source_utc,"
                             " source_read, source_inferred, vals)"
                             " SELECT i, 'wod', timestamptz '2019-01-01' + i * interval '1 s',"
                             " false, false, '', '{ST0,ST1}', '{bench}',"
                             " ARRAY[timestamptz '2019-01-01' + i * interval '1 s'], '{f}', '{f}',"
                             " ARRAY(SELECT random() * 1000 + i * 0 FROM generate_series(1, "
        + std::to_string(history::ChannelCount(model::Store::kWod)) + ")) FROM generate_series(1, "
        + std::to_string(records) + ") i";
    // The clock starts before TRUNCATE, so the printed fill time includes it. Record i is i
    // seconds after the start day. The `i * 0` term refers to the outer row, which makes
    // PostgreSQL evaluate random() again for each record instead of once.
    const auto filled = std::chrono::steady_clock::now();
    PGresult* result = PQexec(conn, "TRUNCATE quillmoor.records");
    PQclear(result);
    result = PQexec(conn, fill.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s", PQresultErrorMessage(result));
        return 1;
    }
    PQclear(result);
    // VACUUM ANALYZE refreshes the table's statistics before anything is timed.
    PQclear(PQexec(conn, "VACUUM ANALYZE quillmoor.records"));
    PQfinish(conn);
    std::printf("filled %ld records in %.1f s\n", records,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - filled).count());
    using Clock = std::chrono::steady_clock;
    // Returns the milliseconds since `start`.
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // Five reads of the channel; the median and the best.
    const auto time = [&](const char* what, std::int64_t from, std::int64_t to, bool cached) {
        std::vector<double> ms;
        std::size_t points = 0;
        // Five runs sorted make ms[2] the median and ms[0] the best.
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            points = cached ? history->QueryChannel(7, from, to).size()
                            : history->QueryChannelUncached(7, from, to).size();
            ms.push_back(since(start));
        }
        std::sort(ms.begin(), ms.end());
        std::printf("one channel, %s: %zu points, median %.0f ms (best %.0f)\n", what, points,
            ms[2], ms[0]);
    };
    // `all` spans from zero to beyond every filled record, and `day` is 86,400,000 ms wide.
    const std::int64_t all[] = {0, 4102444800000};
    const std::int64_t day[] = {1546300800000, 1546387200000};
    time("all, every value fetched from the server", all[0], all[1], false);
    time("one day, every value fetched from the server", day[0], day[1], false);
    // The first cached read, which fills the cache, is timed apart from the cached runs after it.
    auto start = Clock::now();
    std::size_t points = history->QueryChannel(7, all[0], all[1]).size();
    std::printf("one channel, all, first read (fills this machine's cache): %zu points, %.0f ms\n",
        points, since(start));
    time("all, from the cache", all[0], all[1], true);
    time("one day, from the cache", day[0], day[1], true);
    // A station adds a record: the next read fetches that record's block again.
    conn = PQconnectdb(uri.c_str());
    // Key -1 adds a new record. The next read is expected to fetch only that record's block again.
    PQclear(PQexec(conn,
        "SELECT quillmoor.add_record(-1, 'wod', timestamptz '2019-01-02', false, false, '',"
        " '{ST9}', 'bench', ARRAY[1.0::float8])"));
    start = Clock::now();
    points = history->QueryChannel(7, all[0], all[1]).size();
    std::printf("one channel, all, after a station added a record: %zu points, %.0f ms\n", points,
        since(start));
    // A station merges its copy of the first record: its block (of the first records) again.
    PQclear(PQexec(conn,
        "SELECT quillmoor.add_record(1, 'wod', timestamptz '2018-12-31', false, false, '',"
        " '{ST7}', 'bench2', ARRAY[1.0::float8])"));
    PQfinish(conn);
    // This read follows the merge into key 1, the first record, whose block is expected to be
    // fetched again.
    start = Clock::now();
    points = history->QueryChannel(7, all[0], all[1]).size();
    std::printf("one channel, all, after a station merged a copy: %zu points, %.0f ms\n", points,
        since(start));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is dropped, and each mode needs exactly its own count of arguments.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "archive")
        return WriteArchive(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
    if (args.size() == 3 && args[0] == "channel")
        return TimeChannel(args[1], std::atol(args[2].c_str()));
    std::fprintf(
        stderr, "usage: pg_history_bench archive DIR STATIONS FRAMES | channel URI RECORDS\n");
    return 2;
}
