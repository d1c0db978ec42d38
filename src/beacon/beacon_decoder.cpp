// SPDX-License-Identifier: ISC
#include "beacon/beacon_decoder.h"

#include "base/numbers.h"
#include "model/catalogue.h"

#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <vector>

namespace quillmoor::beacon {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMessageLength = 13;

// a mod b with the quotient rounded toward minus infinity.
double Mod(double a, double b)
{
    return a - b * std::floor(a / b);
}

// A beacon channel computed from one payload character of the message; `position`
// counts from 1 at the "B" of the call sign.
struct MessageSlot {
    int channel;
    std::size_t position;
    double (*value)(double);
};

// The payload channels in channel order. Channel 146 keeps the whole value of the
// sixth character; 154..157 split the same value into its low bits.
constexpr std::array<MessageSlot, 12> kMessageSlots = {{
    {146, 6, [](double p) { return p; }},
    {147, 7, [](double p) { return p; }},
    {148, 8, [](double p) { return p / 6; }},
    {149, 9, [](double p) { return p - 135; }},
    {150, 10, [](double p) { return p; }},
    {151, 11, [](double p) { return (p - 18) * 5; }},
    {152, 12, [](double p) { return p * 25; }},
    {153, 13, [](double p) { return p; }},
    {154, 6, [](double p) { return std::floor(Mod(p, 32) / 16); }},
    {155, 6, [](double p) { return std::floor(Mod(p, 16) / 8); }},
    {156, 6, [](double p) { return std::floor(Mod(p, 8) / 4); }},
    {157, 6, [](double p) { return Mod(p, 4); }},
}};

// Channels 158..162 are the leading numbers of fields 1..5 (Sync, dB, DT, DF, W).
constexpr int kFirstFieldChannel = 158;
constexpr std::size_t kFieldChannelCount = 5;

// Replaces each pair of blanks by one blank in a single left-to-right pass, so a run of
// n blanks keeps ceil(n / 2) of them: the decoder program pads its columns with blanks,
// and what is left of wide gaps becomes empty fields.
std::string HalveBlankPairs(std::string_view line)
{
    std::string halved;
    halved.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        halved.push_back(line[i]);
        if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ')
            ++i;
    }
    return halved;
}

// Splits at every blank; two blanks in a row give an empty field between them.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos)
            return fields;
        start = blank + 1;
    }
}

// "hh:mm" from the decode time "hhmm"; a shorter field gives what there is.
std::string BeaconTimestamp(std::string_view time)
{
    std::string timestamp(time.substr(0, 2));
    timestamp += ':';
    if (time.size() > 2)
        timestamp += time.substr(2, 2);
    return timestamp;
}

// Fills the record from one beacon line. Every slot stands alone: a character past the
// end of the message or a missing field leaves its slot as it is.
void FillBeaconRecord(std::string_view line, model::TelemetryRecord& record)
{
    const std::string normalised = HalveBlankPairs(line);
    const std::string_view text = normalised;
    const std::vector<std::string_view> fields = SplitFields(text);
    record.timestamp = BeaconTimestamp(fields.front());

    const std::string_view message = text.substr(text.find(kBeaconCallSign), kMessageLength);
    for (const MessageSlot& slot : kMessageSlots) {
        if (slot.position > message.size())
            continue;
        if (const std::optional<std::int16_t> p = GetVal(message.substr(slot.position - 1, 1)))
            record.slots[static_cast<std::size_t>(slot.channel)] = slot.value(*p);
    }
    for (std::size_t i = 0; i < kFieldChannelCount && i + 1 < fields.size(); ++i) {
        if (const std::optional<double> value = base::LeadingNumber(fields[i + 1]))
            record.slots[static_cast<std::size_t>(kFirstFieldChannel) + i] = *value;
    }
}

// After every line the window shows the beacon store: scroll range, counter, channel 147.
void FollowUp(const model::Model& model, present::WindowPort& window)
{
    window.SetScrollMaximum(model.beaconCount());
    window.ShowRecordCounter();
    window.SelectChannel(kBeaconFollowUpChannel);
}

} // namespace

void DecodeBeaconLine(std::string_view line, model::Model& model, present::WindowPort& window,
    const ReportOrigin* origin)
{
    if (line.find(kBeaconCallSign) != std::string_view::npos) {
        const auto fill = [&](model::TelemetryRecord& record) {
            FillBeaconRecord(line, record);
            if (origin && !origin->receiveTime.empty()) {
                record.timestamp = origin->receiveTime;
                record.stations = origin->stations;
            }
        };
        // Past index 1000 the counter still counts the line while nothing is stored.
        model.beaconStore.Open({});
        if (model::TelemetryRecord* record = model.beaconStore.Current())
            fill(*record);
        if (model.recordTap) {
            // The tap sees every line's record, past the store's capacity too.
            model::TelemetryRecord pastCapacity;
            const model::TelemetryRecord* record = model.beaconStore.Current();
            if (!record) {
                fill(pastCapacity);
                record = &pastCapacity;
            }
            model.recordTap->RecordFinished({model::Store::kBeacon, record->timestamp,
                std::span<const double>(record->slots).subspan(model::kFirstBeaconChannel),
                record->stations, false, origin && origin->told});
        }
    }
    FollowUp(model, window);
}

void DecodeBeaconText(std::string_view text, model::Model& model, present::WindowPort& window)
{
    for (const std::string_view line : BeaconTextLines(text))
        DecodeBeaconLine(line, model, window);
}

void MirrorBeaconText(std::string_view text, model::Model& model, present::WindowPort& window)
{
    // The reports among the lines so far, by their text, each text's in the order they stood.
    std::unordered_map<std::string, std::deque<model::BeaconLineOrigin>> reports;
    for (std::size_t i = 0; i < model.beaconLines.size() && i < model.beaconOrigins.size(); ++i) {
        if (!model.beaconOrigins[i].receiveTime.empty() || model.beaconOrigins[i].told)
            reports[model.beaconLines[i]].push_back(std::move(model.beaconOrigins[i]));
    }
    model.beaconLines.clear();
    model.beaconOrigins.clear();
    for (const std::string_view line : BeaconTextLines(text)) {
        model.beaconLines.emplace_back(line);
        model::BeaconLineOrigin origin;
        if (!reports.empty()) {
            const auto report = reports.find(model.beaconLines.back());
            if (report != reports.end() && !report->second.empty()) {
                origin = std::move(report->second.front());
                report->second.pop_front();
            }
        }
        model.beaconOrigins.push_back(std::move(origin));
    }
    model.beaconStore.RollBack({});
    for (std::size_t i = 0; i < model.beaconLines.size(); ++i)
        DecodeBeaconLine(model.beaconLines[i], model, window, &model.beaconOrigins[i]);
}

void AppendBeaconLines(
    const std::vector<std::string>& lines, model::Model& model, present::WindowPort& window)
{
    for (const std::string& line : lines) {
        model.beaconLines.push_back(line);
        model.beaconOrigins.resize(model.beaconLines.size());
        DecodeBeaconLine(line, model, window);
        model.beaconOrigins.back().told = true;
    }
}

void AppendBeaconReport(const std::string& line, const ReportOrigin& origin, model::Model& model,
    present::WindowPort& window)
{
    model.beaconLines.push_back(line);
    model.beaconOrigins.resize(model.beaconLines.size() - 1);
    model.beaconOrigins.push_back(origin);
    DecodeBeaconLine(line, model, window, &origin);
    model.beaconOrigins.back().told = true;
}

std::vector<std::string_view> BeaconTextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(kLineEnd, start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + kLineEnd.size();
    }
}

std::optional<std::int16_t> GetVal(std::string_view character)
{
    if (character.empty())
        return std::nullopt;
    const int code = static_cast<unsigned char>(character.front());
    if (code > '9')
        return static_cast<std::int16_t>(code - 55);
    // A one-character text is a digit or no number at all, so this is 0..9.
    const double value = base::LeadingNumber(character.substr(0, 1)).value_or(0);
    return static_cast<std::int16_t>(base::RoundHalfEven(value));
}

std::string BeaconBoxText(std::string_view shownText)
{
    std::string text;
    text.reserve(shownText.size() + shownText.size() / 16);
    // The text between two line breaks is copied in one piece: a pasted box holds thousands
    // of lines, and a character at a time cost more than finding the breaks.
    const char* start = shownText.data();
    const char* const end = start + shownText.size();
    while (start < end) {
        const char* lineEnd = start;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        text.append(start, static_cast<std::size_t>(lineEnd - start));
        if (lineEnd == end)
            break;
        text += kLineEnd;
        start = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    }
    return text;
}

} // namespace quillmoor::beacon
