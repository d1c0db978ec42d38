// SPDX-License-Identifier: ISC
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

inline constexpr int kChannelCount = 163;
// Records occupy indexes 1..kStoreCapacity; index 0 is never written.
inline constexpr std::uint64_t kStoreCapacity = 1000;

// One decoded telemetry record: a slot per channel number and the source's time stamp.
struct TelemetryRecord {
    std::array<double, kChannelCount> slots {};
    std::string timestamp;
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

    std::uint64_t Count() const { return count_; }

    // Records actually held: min(counter, 1000).
    std::uint64_t Stored() const { return count_ < kStoreCapacity ? count_ : kStoreCapacity; }

private:
    std::vector<Record> records_;
    std::uint64_t count_ = 0;
};

enum class Store { kWod, kTransceiver, kEbN0, kBeacon };

// Everything a run decodes, plus the working values the parser, decoder and display share.
// One instance lives for the whole run; nothing in it is ever reset.
struct Model {
    RecordStore<TelemetryRecord> wodStore;
    RecordStore<TelemetryRecord> transceiverStore;
    RecordStore<EbN0Record> ebn0Store;
    RecordStore<TelemetryRecord> beaconStore;

    std::string currentTimestamp;
    std::string currentSection;
    std::string currentLogPath;
    std::string imagePath;
    int selectedChannel = 0;

    std::uint64_t wodCount() const { return wodStore.Count(); }
    std::uint64_t transceiverCount() const { return transceiverStore.Count(); }
    std::uint64_t ebn0Count() const { return ebn0Store.Count(); }
    std::uint64_t beaconCount() const { return beaconStore.Count(); }

    std::uint64_t Count(Store store) const;

    // The value of a channel in record `index` of its own store, or nullptr when the index
    // lies outside 0..1000 or the channel number is not 0..162.
    const double* Value(int channel, std::int64_t index) const;

    // The time stamp of record `index` of a store, or nullptr outside 0..1000.
    const std::string* Timestamp(Store store, std::int64_t index) const;
};

} // namespace quillmoor
