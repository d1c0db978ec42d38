// SPDX-License-Identifier: ISC
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor::model {

inline constexpr int kChannelCount = 163;
// Records occupy indexes 1..kStoreCapacity; index 0 is never written.
inline constexpr std::uint64_t kStoreCapacity = 1000;

// One decoded telemetry record: a slot per channel number and the source's time stamp.
struct TelemetryRecord {
    std::array<double, kChannelCount> slots {};
    std::string timestamp;
    // The ground stations that delivered the frame the record was decoded from (files of
    // frames only; a receiver log names none).
    std::vector<std::string> stations;
    // Decoded from a frame's bytes, so the same record whatever file, stream or station
    // brought it; a record read from a receiver's printed text is not.
    bool fromFrame = false;
};

// One reception-quality reading of the receiver log.
struct EbN0Record {
    double value = 0.0;
    std::string timestamp;
};

// A fixed array of 1001 records with a counter that only grows. Opening a record bumps the
// counter and uses its new value as the index; past index 1000 nothing is stored while the
// counter goes on counting, so no write can ever land outside the array.
template <typename Record> class RecordStore {
public:
    RecordStore()
        : records_(kStoreCapacity + 1)
    {
    }

    // Opens the next record and gives it the time stamp (dropped when the store is full).
    void Open(std::string_view timestamp)
    {
        ++count_;
        if (Record* record = Current())
            record->timestamp.assign(timestamp);
    }

    // The record at index = counter, or nullptr once the counter has passed 1000.
    Record* Current() { return count_ <= kStoreCapacity ? &records_[count_] : nullptr; }

    // The record at an index, or nullptr outside 0..1000.
    const Record* Read(std::int64_t index) const
    {
        if (index < 0 || static_cast<std::uint64_t>(index) > kStoreCapacity)
            return nullptr;
        return &records_[static_cast<std::size_t>(index)];
    }
    Record* Read(std::int64_t index)
    {
        return const_cast<Record*>(std::as_const(*this).Read(index));
    }

    std::uint64_t Count() const { return count_; }

    // Records actually held: min(counter, 1000).
    std::uint64_t Stored() const { return count_ < kStoreCapacity ? count_ : kStoreCapacity; }

    // The counter and the record it points at, to which RollBack returns the store.
    struct Mark {
        std::uint64_t count = 0;
        Record current {};
    };
    Mark MarkNow() const
    {
        return {count_, count_ <= kStoreCapacity ? records_[count_] : Record {}};
    }

    // Undoes everything since `mark` was taken: records opened since then are blank again, as
    // records never opened are, and the record the counter pointed at is as it was then.
    void RollBack(const Mark& mark)
    {
        for (std::uint64_t index = mark.count + 1; index <= std::min(count_, kStoreCapacity);
             ++index)
            records_[index] = Record {};
        if (mark.count <= kStoreCapacity)
            records_[mark.count] = mark.current;
        count_ = mark.count;
    }

private:
    std::vector<Record> records_;
    std::uint64_t count_ = 0;
};

enum class Store { kWod, kTransceiver, kEbN0, kBeacon };

} // namespace quillmoor::model
