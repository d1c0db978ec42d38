// SPDX-License-Identifier: ISC
// The trend chart's rows for any model. The first byte chooses the channel (including numbers
// outside the catalogue), the next three open up to 65535 empty records in one store, so
// counters pass 1000 and 32767 and the log after them may meet a full store; the rest is a
// receiver log parsed into the model.
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/parser.h"
#include "present/chart_data.h"
#include "present/headless_window.h"
#include "support/model_checks.h"

#include <bit>
#include <cmath>
#include <memory>

using namespace quillmoor;
using testing_support::FreshModel;

namespace {

// The stores the second input byte picks from, by its value modulo 4.
constexpr model::Store kStores[]
    = {model::Store::kWod, model::Store::kTransceiver, model::Store::kEbN0, model::Store::kBeacon};

// Opens count default records in the chosen store, so its counter stands that far ahead before the
// log adds anything.
void OpenEmptyRecords(model::Model& model, model::Store store, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        switch (store) {
        case model::Store::kWod:
            model.wodStore.Open({});
            break;
        case model::Store::kTransceiver:
            model.transceiverStore.Open({});
            break;
        case model::Store::kEbN0:
            model.ebn0Store.Open({});
            break;
        case model::Store::kBeacon:
            model.beaconStore.Open({});
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    // Byte 0 modulo 172, less 4, gives -4 to 167, so negative numbers and numbers past the
    // catalogue reach the empty-chart path.
    const int channel = data[0] % 172 - 4;
    const model::Store extraStore = kStores[data[1] % 4];
    // With the high bit of byte 1 set, bytes 2 and 3 form a count of up to 65535; otherwise byte 2
    // alone gives up to 255.
    const unsigned extra = data[1] & 0x80 ? (unsigned {data[2]} << 8 | data[3]) : data[2];
    const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

    model::Model* model = &FreshModel();
    present::HeadlessWindow window(*model);
    OpenEmptyRecords(*model, extraStore, extra);
    ingest::ParseReceiverText(text, *model, window);
    FUZZ_CHECK_EMPTY(testing_support::ModelViolation(*model));
    FUZZ_CHECK_EMPTY(testing_support::WindowViolation(window));

    const present::ChartData chart = present::BuildChartData(*model, channel);
    // A channel outside the catalogue must give a chart with no rows, labels or caption.
    if (channel < 0 || channel >= model::kChannelCount) {
        FUZZ_CHECK(chart.values.empty() && chart.labels.empty() && chart.caption.empty(),
            "a chart for channel " + std::to_string(channel));
        return 0;
    }
    const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
    const std::uint64_t count = model->Count(row.store);
    // One row per stored record: the counter, capped at kStoreCapacity.
    const std::size_t rows
        = static_cast<std::size_t>(std::min<std::uint64_t>(count, model::kStoreCapacity));
    FUZZ_CHECK(chart.recordCount == count, "the chart's counter");
    FUZZ_CHECK(chart.values.size() == rows && chart.labels.size() == rows,
        std::to_string(chart.values.size()) + " rows for a counter of " + std::to_string(count));
    FUZZ_CHECK(rows <= 1000, "more than 1000 rows");

    // Up to 40 rows have no label step; above that the step is within 0.5 of rows / 40, so 1000
    // rows give about 25.
    if (rows <= 40) {
        FUZZ_CHECK(chart.labelStep == 0, "a label step for 40 rows or fewer");
    } else {
        FUZZ_CHECK(chart.labelStep >= 1
                && std::fabs(chart.labelStep - static_cast<double>(rows) / 40) <= 0.5,
            "label step " + std::to_string(chart.labelStep) + " for " + std::to_string(rows));
    }

    std::string caption(row.caption);
    if (!row.unit.empty())
        caption += " (" + std::string(row.unit) + ")";
    FUZZ_CHECK(chart.caption == caption, "caption '" + chart.caption + "'");

    // Each row must be the stored value bit for bit, compared through bit_cast so that -0.0 and
    // 0.0 count as different.
    for (std::size_t i = 0; i < rows; ++i) {
        const double value = chart.values[i];
        FUZZ_CHECK(std::isfinite(value), "row " + std::to_string(i + 1) + " is not finite");
        const double* stored = model->Value(channel, static_cast<std::int64_t>(i + 1));
        FUZZ_CHECK(
            stored && std::bit_cast<std::uint64_t>(*stored) == std::bit_cast<std::uint64_t>(value),
            "row " + std::to_string(i + 1) + " is not the stored value");
        const std::string& label = chart.labels[i];
        // A beacon label is its whole time stamp; any other label is a piece of its stamp of at
        // most 10 characters.
        const std::string& stamp = *model->Timestamp(row.store, static_cast<std::int64_t>(i + 1));
        if (row.store == model::Store::kBeacon)
            FUZZ_CHECK(label == stamp, "a beacon label that is not its time stamp");
        else
            FUZZ_CHECK(label.size() <= 10 && stamp.find(label) != std::string::npos,
                "label '" + label + "' of time stamp '" + stamp + "'");
    }
    return 0;
}
