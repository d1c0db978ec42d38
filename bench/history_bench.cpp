// SPDX-License-Identifier: ISC
// The history's own figures, run by bench/history.sh:
//   history_bench size HISTORY            the file's size against 8 bytes a value it holds
//   history_bench query HISTORY N [RUNS]  fills HISTORY with N WOD records (when it holds
//                                         fewer), then times QueryChannel over all of them
#include "history/history_db.h"
#include "history/history_query.h"
#include "history/sqlite_statement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::history;

namespace {

// Steady-clock seconds: intervals are unaffected by changes to the system clock.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On failure this prints the reason and returns null, and each caller then exits with 1.
std::unique_ptr<HistoryDb> OpenOrSay(const std::string& path)
{
    std::string error;
    auto db = HistoryDb::Open(path, HistoryDb::Access::kReadWrite, &error);
    if (!db)
        std::fprintf(stderr, "history_bench: %s\n", error.c_str());
    return db;
}

int Size(const std::string& path)
{
    auto db = OpenOrSay(path);
    if (!db)
        return 1;
    // Truncating the write-ahead log folds its pages into the main file, so file_size below sees
    // every record.
    Execute(db->handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
    Statement counts(db->handle(), "SELECT store, sum(count) FROM batches GROUP BY store");
    std::uint64_t records = 0, values = 0;
    // Each row gives one store's record count; its values are records times that store's channel
    // count. For example, 1000 records of 97 channels are 97,000 values, and a 1,164,000-byte file
    // then gives 12 bytes a value, 1.5 times 8.
    while (counts.Step() == SQLITE_ROW) {
        const auto store = static_cast<model::Store>(counts.Int(0));
        records += static_cast<std::uint64_t>(counts.Int64(1));
        values += static_cast<std::uint64_t>(counts.Int64(1))
            * static_cast<std::uint64_t>(ChannelCount(store));
    }
    const auto bytes = std::filesystem::file_size(path);
    std::printf("history: %llu records, %llu values; file %.1f MB = %.2f bytes a value, "
                "%.2f x 8 bytes a value (target < 2)\n",
        static_cast<unsigned long long>(records), static_cast<unsigned long long>(values),
        static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / static_cast<double>(values),
        static_cast<double>(bytes) / (8.0 * static_cast<double>(values)));
    return 0;
}

int Query(const std::string& path, std::int64_t count, int runs)
{
    auto db = OpenOrSay(path);
    if (!db)
        return 1;
    const auto span = TimeSpan(*db);
    std::int64_t held = 0;
    {
        // Records of store 0 already held are counted, so that filling resumes after them and a
        // rerun with the same N writes nothing.
        Statement held_(
            db->handle(), "SELECT coalesce(sum(count), 0) FROM batches WHERE store = 0");
        if (held_.Step() == SQLITE_ROW)
            held = held_.Int64(0);
    }
    // A pass a minute apart, records 4 s apart, values as a WOD block gives them.
    std::mt19937_64 random(1);
    const std::int64_t start = 1539172800000;
    // Writes go in batches of at most 8192: N 20,000 from empty gives 8192, 8192 and 3616.
    for (std::int64_t i = held; i < count;) {
        std::vector<HistoryRecord> batch;
        for (; i < count && batch.size() < 8192; ++i) {
            HistoryRecord record;
            record.store = model::Store::kWod;
            // Because `i` continues from `held`, new records follow the earlier ones 4 s apart
            // without overlapping them.
            record.utcMs = start + i * 4000;
            record.source = "bench";
            record.key = random();
            record.values.resize(97);
            // Each third value is a raw count from 0 to 4095, the next a scaled reading from 0 to
            // about 13.5, and the third is zero.
            for (std::size_t c = 0; c < 97; ++c)
                record.values[c] = c % 3 == 0 ? static_cast<double>(random() % 4096)
                    : c % 3 == 1              ? (random() % 4096) / 1000.0 * 3.3
                                              : 0.0;
            batch.push_back(std::move(record));
        }
        std::string error;
        // A failed batch stops the fill; batches written before it stay in the file.
        if (!db->WriteBatch(batch, nullptr, &error)) {
            std::fprintf(stderr, "history_bench: %s\n", error.c_str());
            return 1;
        }
    }
    (void)span;
    // As a history is between two programs' runs: the write-ahead log folded into the file.
    Execute(db->handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
    std::vector<double> times;
    std::size_t points = 0;
    for (int run = 0; run < runs; ++run) {
        const double begin = Now();
        // The range from 0 to 2^62 ms covers every record, so the result holds one point per
        // record.
        points = QueryChannel(*db, 13, 0, std::int64_t {1} << 62).size();
        times.push_back(Now() - begin);
    }
    std::sort(times.begin(), times.end());
    // With RUNS 5 this is the third of the sorted times, the median.
    std::printf("query: channel 13 over %zu records: %.1f ms (median of %d; target < 100 ms)\n",
        points, times[times.size() / 2] * 1000, runs);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A mode is read only when a path follows it, so argv[2] exists for both branches.
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "size")
        return Size(argv[2]);
    // N defaults to 1,000,000 records and RUNS to 5.
    if (mode == "query")
        return Query(
            argv[2], argc > 3 ? std::atoll(argv[3]) : 1000000, argc > 4 ? std::atoi(argv[4]) : 5);
    std::fprintf(stderr, "usage: history_bench size HISTORY | query HISTORY [N] [RUNS]\n");
    return 2;
}
