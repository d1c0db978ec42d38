// SPDX-License-Identifier: ISC
#pragma once

#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/model.h"
#include "present/headless_window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string_view>

namespace quillmoor::frames::test {

// The receiver's text, whose lines end in LF, read by the log parser as a log of it is read
// once its line ends are settled.
inline void ParseReceiverLf(std::string_view text, model::Model& model, present::WindowPort& window)
{
    ingest::ReceiverLogParser parser(model, window);
    ingest::LineSplitter splitter(true);
    const auto onLine = [&parser](std::string_view line, const ingest::LineMarks& marks) {
        parser.ParseLine(line, marks);
    };
    splitter.Feed(text, onLine);
    splitter.Finish(onLine);
    parser.Finish();
}

// Everything a parse leaves: the stores and the window's texts.
struct Outcome {
    model::Model model;
    present::HeadlessWindow window {model};
};

inline void ExpectSameStore(const model::RecordStore<model::TelemetryRecord>& a,
    const model::RecordStore<model::TelemetryRecord>& b, const char* what)
{
    ASSERT_EQ(a.Count(), b.Count()) << what;
    for (std::uint64_t i = 1; i <= a.Stored(); ++i) {
        const model::TelemetryRecord& x = *a.Read(static_cast<std::int64_t>(i));
        const model::TelemetryRecord& y = *b.Read(static_cast<std::int64_t>(i));
        EXPECT_EQ(x.timestamp, y.timestamp) << what << " record " << i;
        for (std::size_t slot = 0; slot < x.slots.size(); ++slot) {
            // Bit for bit, NaN included.
            EXPECT_EQ(std::memcmp(&x.slots[slot], &y.slots[slot], sizeof(double)), 0)
                << what << " record " << i << " slot " << slot << ": " << x.slots[slot] << " vs "
                << y.slots[slot];
        }
    }
}

// The same records, message and hexdump.
inline void ExpectSameOutcome(const Outcome& a, const Outcome& b)
{
    ExpectSameStore(a.model.wodStore, b.model.wodStore, "WOD");
    ExpectSameStore(a.model.transceiverStore, b.model.transceiverStore, "transceiver");
    ExpectSameStore(a.model.beaconStore, b.model.beaconStore, "beacon");
    EXPECT_EQ(a.model.ebn0Count(), b.model.ebn0Count());
    EXPECT_EQ(a.window.message, b.window.message);
    EXPECT_EQ(a.window.Hexdump(), b.window.Hexdump());
}

} // namespace quillmoor::frames::test
