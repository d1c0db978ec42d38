// SPDX-License-Identifier: ISC
#include "present/plot_text.h"

#include "model/catalogue.h"
#include "present/display.h"
#include "present/plot_axes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quillmoor::present {

namespace {

// A CSV cell: quoted where it holds a separator, a quote, a line end or edge spaces; with a
// leading apostrophe where a spreadsheet would take it for a formula.
void AppendField(std::string& row, std::string_view text)
{
    // The guarded copy must outlive the rest of the function, because `text` is pointed at it once
    // an apostrophe is added.
    std::string guarded;
    // A first character of =, +, -, @, tab, CR, LF or NUL gets the apostrophe. The explicit length
    // of 8 keeps the final NUL in the set.
    if (!text.empty()
        && std::string_view("=+-@\t\r\n\0", 8).find(text.front()) != std::string_view::npos) {
        guarded = "'";
        guarded += text;
        text = guarded;
    }
    // The check runs on the guarded text, so "=a,b" first becomes "'=a,b" and is then quoted as a
    // whole.
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos
        || (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        row += text;
        return;
    }
    row += '"';
    // Each quote is doubled inside the surrounding quotes: a"b is written as "a""b".
    for (const char c : text) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

// The shortest text that reads back as the same double; non-numbers as "nan", "inf", "-inf".
void AppendNumber(std::string& row, double value)
{
    // 64 bytes is more than the shortest form of any double needs.
    std::array<char, 64> text {};
    // With no format given, to_chars writes the shortest text that reads back exactly, for example
    // 0.1 as "0.1" and not "0.10000000000000001".
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    row.append(text.data(), result.ptr);
}

} // namespace

std::string StoreName(std::int32_t store)
{
    static constexpr std::array<std::string_view, 4> kNames
        = {"WOD", "Transceiver", "Eb/N0", "Beacon"};
    // Indices 0 to 3 have names; any other number is written plainly, for example 7 as "store 7"
    // and -1 as "store -1".
    if (store >= 0 && store < static_cast<std::int32_t>(kNames.size()))
        return std::string(kNames[static_cast<std::size_t>(store)]);
    return "store " + std::to_string(store);
}

std::string ChannelTitle(int channel)
{
    // A channel outside the catalogue gives an empty title instead of an index past its end.
    if (channel < 0 || channel >= model::kChannelCount)
        return {};
    const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
    std::string title(row.caption);
    // A caption "Voltage" with unit "V" gives "Voltage (V)"; an empty unit adds no brackets.
    if (!row.unit.empty())
        title += " (" + std::string(row.unit) + ")";
    return title;
}

std::string ReadoutText(
    int channel, std::int64_t utcMs, double value, std::int32_t store, const std::string& station)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return {};
    const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
    // The parts are joined by a middle dot (U+00B7) with a space on each side.
    std::string text = FormatUtc(utcMs) + " \u00b7 " + std::string(row.caption) + ": "
        + FormatValue(value, row.format, '.');
    if (!row.unit.empty())
        text += " " + std::string(row.unit);
    text += " \u00b7 " + StoreName(store) + " \u00b7 ";
    // An empty station name reads "station unknown" rather than a bare "station".
    text += station.empty() ? std::string("station unknown") : "station " + station;
    return text;
}

std::string VisibleCsv(const std::vector<CsvTrace>& traces, double fromMs, double toMs,
    const std::function<std::string(std::int32_t)>& stationName)
{
    // The header names the seven cells in the order each row writes them, and every line ends with
    // CR LF.
    std::string text = "time_utc,channel,caption,unit,value,store,station\r\n";
    for (const CsvTrace& trace : traces) {
        // A trace with no series, or with a channel outside the catalogue, writes no rows and
        // reports nothing.
        if (trace.series == nullptr || trace.channel < 0 || trace.channel >= model::kChannelCount)
            continue;
        const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(trace.channel)];
        const PlotSeries& series = *trace.series;
        // VisibleRange gives one contiguous index range of the sorted series, with both bounds
        // included, so each channel's rows come out in time order.
        const IndexRange range = VisibleRange(series, fromMs, toMs);
        for (std::size_t i = range.begin; i < range.end; ++i) {
            text += FormatIsoUtc(series.utcMs[i]);
            text += ',';
            // The channel has been checked to be 0 or more, so its number is plain digits and
            // needs no quoting.
            text += std::to_string(trace.channel);
            text += ',';
            AppendField(text, row.caption);
            text += ',';
            AppendField(text, row.unit);
            text += ',';
            AppendNumber(text, series.values[i]);
            text += ',';
            AppendField(text, StoreName(series.stores[i]));
            text += ',';
            // With no station-name function the station cell stays empty.
            AppendField(text, stationName ? stationName(series.stationIds[i]) : std::string());
            text += "\r\n";
        }
    }
    return text;
}

} // namespace quillmoor::present
