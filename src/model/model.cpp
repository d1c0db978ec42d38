// SPDX-License-Identifier: ISC
#include "model/model.h"

#include "model/catalogue.h"

namespace quillmoor::model {

// Gives each store's counter, not the records held, so a result above 1000 means the later records
// were counted but not stored.
std::uint64_t Model::Count(Store store) const
{
    switch (store) {
    case Store::kWod:
        return wodCount();
    case Store::kTransceiver:
        return transceiverCount();
    case Store::kEbN0:
        return ebn0Count();
    case Store::kBeacon:
        return beaconCount();
    }
    // Reached only for a Store value outside the four enumerators, since each case returns.
    return 0;
}

const double* Model::Value(int channel, std::int64_t index) const
{
    if (channel < 0 || channel >= kChannelCount)
        return nullptr;
    // The catalogue decides which store a channel reads from; Eb/N0 channels take the record's
    // single value, the others the slot numbered like the channel.
    const Store store = Catalogue()[channel].store;
    if (store == Store::kEbN0) {
        const EbN0Record* record = ebn0Store.Read(index);
        return record ? &record->value : nullptr;
    }
    // Eb/N0 has returned above, so any store other than WOD or transceiver is read as the beacon
    // store.
    const RecordStore<TelemetryRecord>& telemetry = store == Store::kWod ? wodStore
        : store == Store::kTransceiver                                   ? transceiverStore
                                                                         : beaconStore;
    const TelemetryRecord* record = telemetry.Read(index);
    // Read limits the index to 0..1000; index 0 gives the never-opened blank record, so it yields
    // a zero value rather than nullptr.
    return record ? &record->slots[static_cast<std::size_t>(channel)] : nullptr;
}

const std::string* Model::Timestamp(Store store, std::int64_t index) const
{
    switch (store) {
    case Store::kEbN0: {
        const EbN0Record* record = ebn0Store.Read(index);
        return record ? &record->timestamp : nullptr;
    }
    case Store::kWod:
    case Store::kTransceiver:
    case Store::kBeacon: {
        const RecordStore<TelemetryRecord>& telemetry = store == Store::kWod ? wodStore
            : store == Store::kTransceiver                                   ? transceiverStore
                                                                             : beaconStore;
        const TelemetryRecord* record = telemetry.Read(index);
        return record ? &record->timestamp : nullptr;
    }
    }
    return nullptr;
}

// Copies each store's counter and current record, the capture count and the parser's working
// strings, and only then tells the tap.
ModelMark::ModelMark(const Model& model)
    : wod_(model.wodStore.MarkNow())
    , transceiver_(model.transceiverStore.MarkNow())
    , ebn0_(model.ebn0Store.MarkNow())
    , beacon_(model.beaconStore.MarkNow())
    , captures_(model.captures.size())
    , currentTimestamp_(model.currentTimestamp)
    , currentSection_(model.currentSection)
    , tap_(model.recordTap)
{
    if (tap_)
        tap_->Marked();
}

ModelMark::~ModelMark()
{
    if (tap_)
        tap_->Unmarked();
}

// Rolls back every store, cuts the capture list and restores the parser's strings before telling
// the tap, so the tap sees the model already returned to the mark.
void ModelMark::RestoreTo(Model& model) const
{
    model.wodStore.RollBack(wod_);
    model.transceiverStore.RollBack(transceiver_);
    model.ebn0Store.RollBack(ebn0_);
    model.beaconStore.RollBack(beacon_);
    model.captures.CutTo(captures_);
    model.currentTimestamp = currentTimestamp_;
    model.currentSection = currentSection_;
    if (tap_)
        tap_->RestoredToMark();
}

} // namespace quillmoor::model
