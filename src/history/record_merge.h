// SPDX-License-Identifier: ISC
#pragma once

// What the history file does when a record comes again from another source, and when a
// history written before records were kept once per frame is brought up to date.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillmoor::history {

// Bit `i` of a batch's flags (read times, inferred dates), eight to a byte.
void SetBit(std::string& bits, std::size_t i, bool on);
bool Bit(std::string_view bits, std::size_t i);

// A receive time another source gave a record a batch holds.
struct OtherTime {
    std::int64_t pos;
    std::int64_t utcMs;
    bool readTime;
    bool dateInferred;
};

// A record takes the earliest receive time its sources gave, whatever the order they came in:
// a later source's earlier time replaces the record's (its first source's own time is kept
// with that source), and a time the program read, for want of one, gives way to any time a
// source gave and never replaces one. `others` holds such times by batch. SQLite's code.
int TakeEarlierTimes(sqlite3* db, const std::map<std::int64_t, std::vector<OtherTime>>& others);

// Makes the copies of one frame that several sources brought one record, in a history
// written while every source kept its own (see the definition). SQLite's code.
int MergeFrameCopies(sqlite3* db);

} // namespace quillmoor::history
