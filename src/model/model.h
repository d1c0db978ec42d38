// SPDX-License-Identifier: ISC
#pragma once

#include "model/capture_list.h"
#include "model/record_store.h"
#include "model/record_tap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::model {

// Where a beacon report came from, when its source says so (the mission's beacon archive):
// its receive time, which becomes the record's time stamp, and the stations that received it.
struct BeaconLineOrigin {
    std::string receiveTime;
    std::vector<std::string> stations;
    // The line came from a file (a beacon archive's report, a followed beacon file's line)
    // whose reading has told its record already: decoding the box again tells it as such.
    bool told = false;
};

// Everything a run decodes, plus the working values the parser and the beacon decoder share.
// One instance lives for the whole run; nothing in it is ever reset.
struct Model {
    RecordStore<TelemetryRecord> wodStore;
    RecordStore<TelemetryRecord> transceiverStore;
    RecordStore<EbN0Record> ebn0Store;
    RecordStore<TelemetryRecord> beaconStore;

    // Every frame captured, with where it came from.
    CaptureList captures;
    // The lines of the beacon box, whose records the beacon store holds.
    std::vector<std::string> beaconLines;
    // Beside each of them, where it came from when its source said so (a beacon archive's
    // report): its receive time and stations; empty for a line typed or read from a
    // decoder's file. A line may be missing here at the end, and then came from no such source.
    std::vector<BeaconLineOrigin> beaconOrigins;

    std::string currentTimestamp;
    std::string currentSection;
    // The frame whose text the parser reads now, if any: the records it opens are marked as
    // decoded from frame bytes and carry the frame's stations.
    struct FrameOrigin {
        bool active = false;
        std::vector<std::string> stations;
    };
    FrameOrigin currentFrame;

    // Told of every finished record when set; not part of what the model holds, so clearing
    // the records keeps it.
    RecordTap* recordTap = nullptr;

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

// What a model holds at one moment, to which it can be returned: the run marks the model
// before it reads a log on a guess about its line ends and returns to the mark when the guess
// proves wrong. Only the counters and the records they point at are kept, not the stores, and
// the number of captured frames.
class ModelMark {
public:
    // The model's record tap, if any, is told of the mark, of a return to it and of its end.
    explicit ModelMark(const Model& model);
    ~ModelMark();
    ModelMark(const ModelMark&) = delete;
    ModelMark& operator=(const ModelMark&) = delete;
    void RestoreTo(Model& model) const;

private:
    RecordStore<TelemetryRecord>::Mark wod_;
    RecordStore<TelemetryRecord>::Mark transceiver_;
    RecordStore<EbN0Record>::Mark ebn0_;
    RecordStore<TelemetryRecord>::Mark beacon_;
    std::size_t captures_;
    std::string currentTimestamp_;
    std::string currentSection_;
    RecordTap* tap_;
};

} // namespace quillmoor::model
