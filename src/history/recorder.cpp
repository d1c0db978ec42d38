// SPDX-License-Identifier: ISC
#include "history/recorder.h"

#include "base/byte_buffer.h"
#include "base/civil_time.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace quillmoor::history {
namespace {

constexpr std::int64_t kDayMs = 86400000;

// A 64-bit hash taken a word at a time (each word mixed in with a multiply and a rotation),
// finished with a strong mixer so that near keys spread. Not for adversaries: for telling
// records apart.
class Hash {
public:
    void Add(std::uint64_t word)
    {
        value_ = std::rotl((value_ ^ word) * 0x9E3779B97F4A7C15ULL, 29) + 0x632BE59BD9B4E019ULL;
    }
    void Add(std::string_view bytes)
    {
        Add(static_cast<std::uint64_t>(bytes.size()));
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            Add(word);
        }
        if (at < bytes.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, bytes.size() - at);
            Add(word);
        }
    }
    // The state so far, to go on from later (a source's name hashed once for all its records).
    std::uint64_t state() const { return value_; }
    static Hash Resume(std::uint64_t state)
    {
        Hash hash;
        hash.value_ = state;
        return hash;
    }
    std::uint64_t Finish() const
    {
        std::uint64_t z = value_ + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

std::uint64_t ContentHash(
    model::Store store, std::string_view timestamp, std::span<const double> values)
{
    Hash hash;
    hash.Add(static_cast<std::uint64_t>(store));
    hash.Add(timestamp);
    for (const double value : values)
        hash.Add(std::bit_cast<std::uint64_t>(value));
    return hash.Finish();
}

using base::ReadFixedDigits;

// "hh:mm" or "hh:mm:ss" at `at`: milliseconds into the day.
std::optional<std::int64_t> TimeOfDay(std::string_view text, std::size_t at)
{
    int hours = 0, minutes = 0, seconds = 0;
    if (!ReadFixedDigits(text, at, 2, hours) || text.size() < at + 5 || text[at + 2] != ':'
        || !ReadFixedDigits(text, at + 3, 2, minutes))
        return std::nullopt;
    if (text.size() >= at + 8 && text[at + 5] == ':' && !ReadFixedDigits(text, at + 6, 2, seconds))
        return std::nullopt;
    if (hours > 23 || minutes > 59 || seconds > 60)
        return std::nullopt;
    return ((hours * 60 + minutes) * 60 + seconds) * std::int64_t {1000};
}

} // namespace

std::optional<std::int64_t> ReceiveTime(
    std::string_view timestamp, std::optional<std::int64_t> knownDayMs, std::int64_t lastMs)
{
    int year = 0, month = 0, day = 0;
    if (ReadFixedDigits(timestamp, 0, 4, year) && timestamp.size() >= 10
        && (timestamp[4] == '-' || timestamp[4] == '/') && timestamp[7] == timestamp[4]
        && ReadFixedDigits(timestamp, 5, 2, month) && ReadFixedDigits(timestamp, 8, 2, day)
        && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
        const std::int64_t midnight = base::DaysFromCivil(year, month, day) * kDayMs;
        if (timestamp.size() > 11 && (timestamp[10] == ' ' || timestamp[10] == 'T'))
            if (const std::optional<std::int64_t> time = TimeOfDay(timestamp, 11))
                return midnight + *time;
        return std::nullopt;
    }
    const std::optional<std::int64_t> time = TimeOfDay(timestamp, 0);
    if (!time || !knownDayMs)
        return std::nullopt;
    std::int64_t at = *knownDayMs + *time;
    if (at < lastMs - kDayMs / 2)
        at += kDayMs; // past midnight since the date was named
    return at;
}

namespace {

// A record's key from its source's hash state (its name hashed), its content's hash and its
// occurrence.
std::uint64_t KeyOf(std::uint64_t sourceState, std::uint64_t content, std::uint32_t occurrence)
{
    Hash hash = Hash::Resume(sourceState);
    hash.Add(content);
    hash.Add(static_cast<std::uint64_t>(occurrence));
    return hash.Finish();
}

std::uint64_t SourceState(std::string_view source)
{
    Hash hash;
    hash.Add(source);
    return hash.state();
}

} // namespace

std::uint64_t RecordKey(std::string_view source, model::Store store, std::string_view timestamp,
    std::span<const double> values, std::uint32_t occurrence)
{
    return KeyOf(SourceState(source), ContentHash(store, timestamp, values), occurrence);
}

std::uint64_t FrameRecordKey(model::Store store, std::span<const double> values)
{
    Hash hash;
    hash.Add(std::string_view("frame record"));
    hash.Add(static_cast<std::uint64_t>(store));
    for (const double value : values)
        hash.Add(std::bit_cast<std::uint64_t>(value));
    return hash.Finish();
}

std::string LogSourceName(const std::string& path)
{
    if (path == "-")
        return "standard input";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::int64_t NowUtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Recorder::Recorder(std::function<std::int64_t()> clockMs)
    : clockMs_(clockMs ? std::move(clockMs) : std::function<std::int64_t()>(NowUtcMs))
{
    Start(log_, {}, {});
    Start(beacon_, {}, {});
}

std::uint32_t Recorder::Seen::Count(std::uint64_t hash)
{
    hash |= hash == 0; // 0 marks an empty slot
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<std::uint64_t> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        for (const std::uint64_t key : old) {
            if (key == 0)
                continue;
            std::size_t at = key & (slots_.size() - 1);
            while (slots_[at] != 0)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = key;
        }
    }
    std::size_t at = hash & (slots_.size() - 1);
    while (slots_[at] != 0 && slots_[at] != hash)
        at = (at + 1) & (slots_.size() - 1);
    if (slots_[at] == 0) {
        slots_[at] = hash;
        ++used_;
        return 0;
    }
    return ++again_[hash];
}

void Recorder::Start(Reading& reading, std::string name, std::string station,
    std::optional<std::int64_t> lastWrittenMs)
{
    reading = Reading {};
    reading.name = std::move(name);
    reading.station = std::move(station);
    reading.lastWrittenMs = lastWrittenMs;
    reading.sourceState = SourceState(reading.name);
}

void Recorder::SetLogSource(
    std::string name, std::string station, std::optional<std::int64_t> lastWrittenMs)
{
    parked_.erase({false, name});
    Start(log_, std::move(name), std::move(station), lastWrittenMs);
}

void Recorder::SetBeaconSource(
    std::string name, std::string station, std::optional<std::int64_t> lastWrittenMs)
{
    parked_.erase({true, name});
    Start(beacon_, std::move(name), std::move(station), lastWrittenMs);
}

void Recorder::UseLogSource(const std::string& name, const std::string& station)
{
    Use(log_, name, station);
}

void Recorder::UseBeaconSource(const std::string& name, const std::string& station)
{
    Use(beacon_, name, station);
}

void Recorder::Use(Reading& reading, const std::string& name, const std::string& station)
{
    if (reading.name == name)
        return;
    const bool beacon = &reading == &beacon_;
    parked_[{beacon, reading.name}] = std::move(reading);
    const auto parked = parked_.find({beacon, name});
    if (parked != parked_.end()) {
        reading = std::move(parked->second);
        parked_.erase(parked);
    } else {
        Start(reading, name, station);
    }
}

void Recorder::RecordFinished(const model::FinishedRecord& finished)
{
    // Kept already, under the file it came from.
    if (finished.toldBefore)
        return;
    Reading& reading = finished.store == model::Store::kBeacon ? beacon_ : log_;
    HistoryRecord record;
    record.store = finished.store;
    record.timestamp.assign(finished.timestamp);
    record.source = reading.name;
    // The stations the record names itself (a frame's, a beacon report's), else the reading's.
    if (finished.stations.empty()) {
        record.station = reading.station;
    } else {
        record.station = finished.stations.front();
        record.moreStations.assign(finished.stations.begin() + 1, finished.stations.end());
    }
    record.values.assign(finished.values.begin(), finished.values.end());
    record.fromFrame = finished.fromFrame;
    if (finished.fromFrame) {
        record.key = FrameRecordKey(finished.store, finished.values);
    } else {
        const std::uint64_t content
            = ContentHash(finished.store, finished.timestamp, finished.values);
        record.key = KeyOf(reading.sourceState, content, reading.seen.Count(content));
    }

    const std::optional<std::int64_t> time
        = ReceiveTime(finished.timestamp, reading.dayMs, reading.lastMs);
    const bool dated = finished.timestamp.size() >= 10
        && (finished.timestamp[4] == '-' || finished.timestamp[4] == '/');
    if (time) {
        record.utcMs = *time;
        record.dateInferred = !dated;
        reading.lastMs = *time;
    } else {
        record.utcMs = clockMs_();
        record.readTime = true;
    }
    if (time && dated) {
        // A date named in the text is the day later times of day belong to, and the day of
        // the times of day met before it (the day before, for one more than 12 hours later).
        reading.dayMs = *time - ((*time % kDayMs) + kDayMs) % kDayMs;
        for (const auto& [at, timeOfDay] : reading.undated) {
            std::int64_t utc = *reading.dayMs + timeOfDay;
            if (utc > *time + kDayMs / 2)
                utc -= kDayMs;
            pending_[at].utcMs = utc;
            pending_[at].readTime = false;
            pending_[at].dateInferred = true;
        }
        reading.undated.clear();
    } else if (!time && !reading.dayMs) {
        if (const std::optional<std::int64_t> timeOfDay
            = ReceiveTime(finished.timestamp, std::int64_t {0}, 0)) {
            reading.undated.emplace_back(pending_.size(), *timeOfDay);
            // Until the source names a date: the 24 hours before it was last written.
            constexpr std::int64_t kGraceMs = 3600000;
            const std::int64_t until = reading.lastWrittenMs.value_or(record.utcMs);
            std::int64_t at = until - ((until % kDayMs) + kDayMs) % kDayMs + *timeOfDay;
            if (at > until + kGraceMs)
                at -= kDayMs;
            record.utcMs = at;
            record.readTime = false;
            record.dateInferred = true;
        }
    }
    if (pending_.size() == pending_.capacity())
        GrowPending();
    pending_.push_back(std::move(record));
}

void Recorder::GrowPending()
{
    // The list is grown fourfold into memory that asks for huge pages before anything is
    // moved in: while the model is marked (a large log read on a guess of its line ends) it
    // holds every record of the log, every growth moves all of them, and a fresh page costs a
    // fault at every 4 kB otherwise. Room not yet used costs no memory.
    std::vector<HistoryRecord> grown;
    grown.reserve(std::max<std::size_t>(64, pending_.capacity() * 4));
    base::AdviseHugePages(
        reinterpret_cast<char*>(grown.data()), grown.capacity() * sizeof(HistoryRecord));
    std::move(pending_.begin(), pending_.end(), std::back_inserter(grown));
    pending_.swap(grown);
}

void Recorder::Marked()
{
    mark_ = Mark {pending_.size(), log_, beacon_};
}

void Recorder::RestoredToMark()
{
    if (!mark_)
        return;
    pending_.resize(mark_->records);
    log_ = mark_->log;
    beacon_ = mark_->beacon;
}

void Recorder::Unmarked()
{
    mark_.reset();
}

std::vector<HistoryRecord> Recorder::Take()
{
    const std::size_t count = ready();
    std::vector<HistoryRecord> taken;
    if (count == pending_.size()) {
        taken.swap(pending_);
    } else {
        taken.assign(std::make_move_iterator(pending_.begin()),
            std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(count)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (mark_)
        mark_->records -= count;
    // What was handed over keeps the time it has; the places of those still waiting move up.
    const auto moveUp = [count](Reading& reading) {
        std::erase_if(
            reading.undated, [count](const auto& undated) { return undated.first < count; });
        for (auto& undated : reading.undated)
            undated.first -= count;
    };
    moveUp(log_);
    moveUp(beacon_);
    for (auto& [name, reading] : parked_)
        moveUp(reading);
    return taken;
}

} // namespace quillmoor::history
