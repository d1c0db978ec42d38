// SPDX-License-Identifier: ISC
#include "present/chart_data.h"

#include <algorithm>

namespace quillmoor::present {

int ChartLabelStep(std::int64_t rows)
{
    if (rows <= 40)
        return 0;
    // rows / 40 to the nearest integer, a tie (remainder 20) to the even neighbour.
    const std::int64_t quotient = rows / 40;
    const std::int64_t remainder = rows % 40;
    // For example 820 rows give quotient 20, remainder 20 and an even quotient, so 20; 860 rows
    // give 21 remainder 20, odd, so 22; 850 give 21 remainder 10, so 21.
    const bool up = remainder > 20 || (remainder == 20 && quotient % 2 == 1);
    return static_cast<int>(up ? quotient + 1 : quotient);
}

std::string ChartRowLabel(model::Store store, const std::string& timestamp)
{
    if (store == model::Store::kBeacon)
        return timestamp;
    // Eb/N0 stamps shorter than 11 characters stay whole, while one of exactly 11 characters falls
    // through and yields an empty label.
    if (store == model::Store::kEbN0 && timestamp.size() < 11)
        return timestamp;
    // Characters 12 to 19, or what there is of them.
    return timestamp.size() >= 12 ? timestamp.substr(11, 8) : std::string();
}

ChartData BuildChartData(const model::Model& model, int channel)
{
    ChartData data;
    if (channel < 0 || channel >= model::kChannelCount)
        return data;
    const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
    data.caption = std::string(row.caption);
    if (!row.unit.empty())
        data.caption += " (" + std::string(row.unit) + ")";
    data.unit = std::string(row.unit);
    data.format = row.format;
    data.recordCount = model.Count(row.store);

    // Rows stop at 1000 because the store holds no more, while recordCount still carries the full
    // counter.
    const std::uint64_t rows = std::min<std::uint64_t>(data.recordCount, model::kStoreCapacity);
    data.labelStep = ChartLabelStep(static_cast<std::int64_t>(rows));
    data.values.reserve(rows);
    data.labels.reserve(rows);
    // Rows start at index 1 since record 0 is never written; a missing value plots as 0 and a
    // missing stamp as an empty label.
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(rows); ++i) {
        const double* value = model.Value(channel, i);
        const std::string* timestamp = model.Timestamp(row.store, i);
        data.values.push_back(value ? *value : 0.0);
        data.labels.push_back(timestamp ? ChartRowLabel(row.store, *timestamp) : std::string());
    }
    return data;
}

} // namespace quillmoor::present
