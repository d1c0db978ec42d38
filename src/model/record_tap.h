// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"

#include <span>
#include <string>
#include <string_view>

namespace quillmoor::model {

// One record as its producer finished it: the store it went to (or would have gone to, past
// the store's capacity), its time stamp, the values of the store's channels, from the
// store's first channel on, and the ground stations that received it, when its source
// names them.
struct FinishedRecord {
    Store store = Store::kWod;
    std::string_view timestamp;
    std::span<const double> values;
    std::span<const std::string> stations = {};
    bool fromFrame = false;
    // Told before, by the reading of the file it came from: the beacon box decoded again
    // decodes the lines files brought as well as those typed.
    bool toldBefore = false;
};

// Told of every record the parser and the beacon decoder finish, the ones past a store's
// 1000 records included, so that something besides the stores (the history) can keep them.
// The stores themselves behave the same with or without a tap.
class RecordTap {
public:
    virtual ~RecordTap() = default;
    virtual void RecordFinished(const FinishedRecord& record) = 0;

    // A run marked the model to undo a guess about a log's line ends should it prove wrong
    // (ModelMark): records finished from now on may be taken back, until the mark goes.
    virtual void Marked() { }
    // The guess was wrong: the records finished since the mark are void.
    virtual void RestoredToMark() { }
    // The mark is gone: what was finished since it stands.
    virtual void Unmarked() { }
};

} // namespace quillmoor::model
