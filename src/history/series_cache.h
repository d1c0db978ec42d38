// SPDX-License-Identifier: ISC
#pragma once

#include "history/series_block.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmoor::history {

// A file on this machine that keeps the channels a plot read from a shared history, as
// blocks (SeriesBlock), so that the next read fetches only what changed since. It is a cache:
// it may be deleted at any time, and a file that is not one of ours, or of another format,
// is started afresh.
//
// Each series (one channel of one history) says up to which point of the server's history
// its blocks are complete: every change made by a transaction below `xmin` is in them.
class SeriesCache {
public:
    // Opens (or makes) the cache at `path`; null with a sentence when it cannot be used.
    static std::unique_ptr<SeriesCache> Open(const std::string& path, std::string* error);
    ~SeriesCache();
    SeriesCache(const SeriesCache&) = delete;
    SeriesCache& operator=(const SeriesCache&) = delete;

    // A refresh runs in one transaction of the file, so that two programs reading the same
    // history never mix their blocks: it waits for another's refresh to end.
    bool Begin();
    bool Commit();
    void Rollback();

    struct Series {
        std::uint64_t xmin = 0; // every change below this transaction number is held
        std::int64_t removals = 0; // the history's count of removals when it was filled
    };
    // `history` names the history (the server's and the history's own identity).
    std::optional<Series> Find(const std::string& history, int store, int slot);
    // Forgets the series and its blocks.
    bool Drop(const std::string& history, int store, int slot);
    // Keeps the series' state and marks it as the one used last.
    bool Put(const std::string& history, int store, int slot, const Series& series);
    bool PutBlock(const std::string& history, int store, int slot, std::int64_t number,
        const SeriesBlock& block);
    bool DropBlock(const std::string& history, int store, int slot, std::int64_t number);
    // Gives each block with a value in [fromUtcMs, toUtcMs] to `each`, in the order of their
    // first times (one block's room is used for all, so that a million values are not held
    // twice); false when one cannot be read.
    bool Blocks(const std::string& history, int store, int slot, std::int64_t fromUtcMs,
        std::int64_t toUtcMs, const std::function<void(const SeriesBlock&)>& each);
    // Forgets all but the `keep` series used last.
    bool KeepRecent(int keep);

private:
    explicit SeriesCache(sqlite3* db);
    sqlite3* db_;
};

// Where the cache of the shared histories' series lives: the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), "" when there is none.
std::string DefaultSeriesCachePath();

} // namespace quillmoor::history
