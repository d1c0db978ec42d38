// SPDX-License-Identifier: ISC
#include "ingest/parser.h"

#include "base/byte_buffer.h"
#include "base/numbers.h"
#include "base/text.h"
#include "ingest/key_index.h"
#include "ingest/line_fields.h"
#include "ingest/line_marks.h"
#include "ingest/line_splitter.h"
#include "model/catalogue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace quillmoor::ingest {
namespace {

constexpr std::string_view kWodSection = "T1";
constexpr std::string_view kTransceiverSection = "T2";

// The keyed channels a block of `store` fills: [first, end).
std::pair<int, int> KeyedChannels(model::Store store)
{
    return store == model::Store::kWod
        ? std::pair<int, int> {0, model::kFirstTransceiverChannel}
        : std::pair<int, int> {model::kFirstTransceiverChannel, model::kKeyedChannelCount};
}

// The time stamp taken from a line, cut to kMaxTimestampLength characters: every record
// opened under it keeps a copy, so one long line would otherwise cost its length thousands
// of times over.
std::string_view TimestampText(std::string_view text)
{
    return text.substr(0, ReceiverLogParser::kMaxTimestampLength);
}

} // namespace

void ReceiverLogParser::ParseLine(std::string_view line)
{
    ParseLine(line, ScanLineMarks(line));
}

// Which of the tested texts a line holds. Every text is looked for in the line as it was
// read: none holds a comma or a point, so turning an Eb/N0 line's commas into points changes
// none of the answers.
struct ReceiverLogParser::LineTests {
    bool asmFound = false;
    bool ebn0 = false;
    bool pduLength = false;
    bool frameEnd = false;
    bool wodHeader = false;
    bool transceiverHeader = false;
    bool message = false;
    // The first comma, looked for on a long line and wherever a test needs it.
    std::size_t firstComma = std::string_view::npos;
    // The keys, found up front on a long line, on demand on a short one.
    std::optional<KeyMatches> keys;
};

void ReceiverLogParser::ParseMarkedLine(std::string_view line, const LineMarks& marks)
{
    ++line_;
    // Everything the line holds is found first, and the message built, before the model is
    // touched: a stop asked for meanwhile drops the line whole.
    LineTests tests;
    const bool hasEquals = !marks.complete || marks.equals != 0;
    const bool inPieces = line.size() > longLines_.piece;
    if (inPieces) {
        if (!SearchInPieces(line, tests))
            return;
    } else {
        // The marks give the places of "=", "*", "A" and "p"; every text tested below begins
        // or ends with one of them, so the tests compare only there.
        const bool hasStar = !marks.complete || marks.stars != 0;
        const std::uint64_t starRuns = RunsOfFour(marks.stars);
        tests.asmFound = HoldsText(line, marks, marks.capitalA, kAsmFound, 0);
        tests.ebn0 = hasEquals && HoldsText(line, marks, marks.equals, kEbN0, kEbN0.size() - 1);
        tests.pduLength = HoldsText(line, marks, marks.lowerP, kPduLength, 0);
        tests.frameEnd = hasStar && HoldsText(line, marks, starRuns, kFrameEnd, 0);
        tests.wodHeader = hasStar && HoldsText(line, marks, starRuns, kWodHeader, 0);
        tests.transceiverHeader
            = hasStar && HoldsText(line, marks, starRuns, kTransceiverHeader, 0);
        tests.message
            = hasEquals && HoldsText(line, marks, marks.equals, kMessage, kMessage.size() - 1);
        if (tests.ebn0 || line.starts_with("2018"))
            tests.firstComma = line.find(',');
    }

    // A decimal comma of an Eb/N0 line counts as a point for that reading and every later one
    // of the line.
    const bool commas = tests.ebn0 && tests.firstComma != std::string_view::npos;
    const std::string_view section = tests.transceiverHeader ? kTransceiverSection
        : tests.wodHeader                                    ? kWodSection
                                                             : model_.currentSection;
    std::optional<std::string> message;
    if (tests.message && section == kTransceiverSection) {
        // The message this one replaces is let go first: after a giant message line, the next
        // one would otherwise hold its line and two giant messages at once.
        message.emplace(inPieces ? window_.ReleaseMessage() : std::string());
        if (!BuildMessage(line, commas, *message))
            return;
    }

    // Tracking line: the time stamp is the text before the first comma.
    if (line.starts_with("2018"))
        model_.currentTimestamp = TimestampText(line.substr(0, tests.firstComma));

    // ASM line: the eight characters from the 20th.
    if (tests.asmFound)
        model_.currentTimestamp = line.size() > 19 ? line.substr(19, 8) : std::string_view();

    // Eb/N0 line: a reading with the current time stamp. A short line is copied with its
    // commas turned into points; a long one is read with its commas taken as points.
    bool pointCommas = false;
    if (tests.ebn0) {
        model_.ebn0Store.Open(model_.currentTimestamp);
        if (commas && line.size() <= longLines_.copyUpTo) {
            pointed_.assign(line);
            std::replace(pointed_.begin(), pointed_.end(), ',', '.');
            line = pointed_;
        } else {
            pointCommas = commas;
        }
        // Past the store's capacity the reading is still taken for the record tap.
        model::EbN0Record pastCapacity;
        model::EbN0Record* record = model_.ebn0Store.Current();
        if (!record && model_.recordTap) {
            pastCapacity.timestamp = model_.currentTimestamp;
            record = &pastCapacity;
        }
        if (record) {
            if (std::optional<double> value
                = base::LeadingNumber(NumberText(line, kEbN0, pointCommas, scratch_)))
                record->value = *value;
            if (model_.recordTap)
                model_.recordTap->RecordFinished({model::Store::kEbN0, record->timestamp,
                    std::span<const double>(&record->value, 1)});
        }
    }

    // Frame length line: the number from the 14th character, rounded half to even.
    if (tests.pduLength) {
        const std::string_view rest = line.size() > 13 ? line.substr(13) : "";
        if (std::optional<double> value
            = base::LeadingNumber(NumberText(rest, {}, pointCommas, scratch_))) {
            const double rounded = base::RoundHalfEven(*value);
            if (rounded >= -32768 && rounded <= 32767)
                frameLength_ = static_cast<std::int16_t>(rounded);
        }
    }

    // Time-stamp line: a date with the time of day, "201?-??-?? hh:mm:ss".
    if (line.size() >= 14 && line.starts_with("201") && line[13] == ':') {
        model_.currentTimestamp = TimestampText(line);
        if (pointCommas)
            std::replace(model_.currentTimestamp.begin(), model_.currentTimestamp.end(), ',', '.');
    }

    // Hex dump line: "00xx: b0 b1 ... b15" fills up to 16 bytes of the frame buffer. A comma
    // and a point end a hexadecimal field alike, so a long line's commas need no turning.
    if (line.starts_with("00") && !ReadHexPairsLine(line, frameBuffer_))
        ReadHexDumpLine(line, frameBuffer_);

    // Frame end line: the frame buffer, up to the frame length, becomes a captured frame.
    if (tests.frameEnd) {
        const std::size_t length
            = static_cast<std::size_t>(std::clamp<int>(frameLength_, 0, kFrameBufferSize));
        const std::span<const std::uint8_t> frame(frameBuffer_.data(), length);
        model_.captures.Add(frame, {source_, line_, {}, {}});
        window_.AppendFrame(frame);
    }

    if (takesYields_)
        window_.Yield();

    if (tests.wodHeader) {
        FinishOpenRecord();
        model_.wodStore.Open(model_.currentTimestamp);
        OpenedRecord(model::Store::kWod, model_.wodStore);
        model_.currentSection = kWodSection;
    }
    if (hasEquals && model_.currentSection == kWodSection)
        ApplySectionKeys(model::Store::kWod, line, marks, pointCommas, tests.keys);

    if (tests.transceiverHeader) {
        FinishOpenRecord();
        model_.transceiverStore.Open(model_.currentTimestamp);
        OpenedRecord(model::Store::kTransceiver, model_.transceiverStore);
        model_.currentSection = kTransceiverSection;
    }
    if (hasEquals && model_.currentSection == kTransceiverSection)
        ApplySectionKeys(model::Store::kTransceiver, line, marks, pointCommas, tests.keys);

    // Message line; the label never shows double quotes.
    if (message)
        window_.TakeMessage(std::move(*message));
}

void ReceiverLogParser::ParseQuietLine(std::string_view line)
{
    ++line_;
    // The line holds none of the tested texts, so what is left to do follows from its first
    // byte: a tracking or time-stamp line sets the time stamp, a hex dump line fills the
    // frame buffer, and a key line of an open block fills its record.
    const char first = line.empty() ? '\0' : line.front();
    if (first == '2' || first == '0')
        ParseQuietLineStart(line);
    if (takesYields_)
        window_.Yield();
    // Once a store is full, the key lines of its blocks are skipped without a search.
    if (model_.currentSection == kWodSection) {
        if (model::TelemetryRecord* record = Filling(model::Store::kWod, model_.wodStore))
            ApplyQuietKeys(model::Store::kWod, line, *record);
    } else if (model_.currentSection == kTransceiverSection) {
        if (model::TelemetryRecord* record
            = Filling(model::Store::kTransceiver, model_.transceiverStore))
            ApplyQuietKeys(model::Store::kTransceiver, line, *record);
    }
}

void ReceiverLogParser::ParseQuietLineStart(std::string_view line)
{
    if (line.starts_with("2018"))
        model_.currentTimestamp = TimestampText(line.substr(0, line.find(',')));
    if (line.size() >= 14 && line.starts_with("201") && line[13] == ':')
        model_.currentTimestamp = TimestampText(line);
    if (line.starts_with("00") && !ReadHexPairsLine(line, frameBuffer_))
        ReadHexDumpLine(line, frameBuffer_);
}

void ReceiverLogParser::ApplyQuietKeys(
    model::Store store, std::string_view line, model::TelemetryRecord& record)
{
    if (const KeyMatches keys = MatchKeys(line); keys.any)
        ApplyKeys(store, line, false, keys, record);
}

void ReceiverLogParser::ApplySectionKeys(model::Store store, std::string_view line,
    const LineMarks& marks, bool pointCommas, std::optional<KeyMatches>& keys)
{
    // The keys are looked for only where a record can take them: once a store is full, the
    // key lines of its blocks are skipped without a search.
    model::TelemetryRecord* record
        = Filling(store, store == model::Store::kWod ? model_.wodStore : model_.transceiverStore);
    if (!record)
        return;
    if (!keys)
        keys = MatchKeys(line, marks);
    if (keys->any)
        ApplyKeys(store, line, pointCommas, *keys, *record);
}

bool ReceiverLogParser::Pause()
{
    window_.YieldIfDue();
    return !(stopRequested_ && *stopRequested_ && (*stopRequested_)());
}

bool ReceiverLogParser::SearchInPieces(std::string_view line, LineTests& tests)
{
    struct Wanted {
        std::string_view text;
        bool& found;
    };
    const std::array<Wanted, 7> wanted = {{
        {kAsmFound, tests.asmFound},
        {kEbN0, tests.ebn0},
        {kPduLength, tests.pduLength},
        {kFrameEnd, tests.frameEnd},
        {kWodHeader, tests.wodHeader},
        {kTransceiverHeader, tests.transceiverHeader},
        {kMessage, tests.message},
    }};
    tests.keys.emplace();
    const std::size_t piece = std::max<std::size_t>(longLines_.piece, 1);
    for (std::size_t from = 0; from < line.size(); from += piece) {
        const std::size_t end = std::min(line.size(), from + piece);
        // A text that begins in this piece may reach into the next.
        for (const Wanted& text : wanted) {
            if (!text.found)
                text.found = line.substr(from, end - from + text.text.size() - 1).find(text.text)
                    != std::string_view::npos;
        }
        if (tests.firstComma == std::string_view::npos) {
            if (const void* comma = std::memchr(line.data() + from, ',', end - from))
                tests.firstComma
                    = static_cast<std::size_t>(static_cast<const char*>(comma) - line.data());
        }
        MatchKeysBetween(line, from, end, *tests.keys);
        if (!Pause())
            return false;
    }
    return true;
}

bool ReceiverLogParser::BuildMessage(std::string_view line, bool pointCommas, std::string& message)
{
    MessageBuilder builder(message, pointCommas, line.size());
    const std::size_t piece
        = line.size() > longLines_.piece ? std::max<std::size_t>(longLines_.piece, 1) : line.size();
    std::size_t from = 0;
    while (from < line.size()) {
        // Every key that begins in this piece; one may end in the next.
        const std::size_t pieceEnd = std::min(line.size(), from + piece);
        const std::string_view window = line.substr(0, pieceEnd + kMessage.size() - 1);
        for (std::size_t at; (at = window.find(kMessage, from)) != std::string_view::npos;) {
            builder.Add(line.substr(from, at - from));
            from = at + kMessage.size();
        }
        if (from < pieceEnd) {
            builder.Add(line.substr(from, pieceEnd - from));
            from = pieceEnd;
        }
        if (from < line.size() && !Pause())
            return false;
    }
    builder.Finish();
    return true;
}

void ReceiverLogParser::OpenedRecord(
    model::Store store, model::RecordStore<model::TelemetryRecord>& records)
{
    // A frame's records carry where they came from from the moment they open.
    if (model_.currentFrame.active) {
        if (model::TelemetryRecord* record = records.Current()) {
            record->stations = model_.currentFrame.stations;
            record->fromFrame = true;
        }
    }
    if (!model_.recordTap)
        return;
    openRecord_ = store;
    openPastCapacity_ = !records.Current();
    if (openPastCapacity_) {
        pastCapacity_ = model::TelemetryRecord {};
        pastCapacity_.timestamp = model_.currentTimestamp;
        pastCapacity_.stations = model_.currentFrame.stations;
        pastCapacity_.fromFrame = model_.currentFrame.active;
    }
}

model::TelemetryRecord* ReceiverLogParser::Filling(
    model::Store store, model::RecordStore<model::TelemetryRecord>& records)
{
    if (model::TelemetryRecord* record = records.Current())
        return record;
    return model_.recordTap && openPastCapacity_ && openRecord_ == store ? &pastCapacity_ : nullptr;
}

void ReceiverLogParser::FinishOpenRecord()
{
    if (!openRecord_ || !model_.recordTap)
        return;
    const model::Store store = *openRecord_;
    openRecord_.reset();
    const model::TelemetryRecord* record = openPastCapacity_ ? &pastCapacity_
        : store == model::Store::kWod                        ? model_.wodStore.Current()
                                                             : model_.transceiverStore.Current();
    if (!record)
        return;
    const auto [first, end] = KeyedChannels(store);
    model_.recordTap->RecordFinished({store, record->timestamp,
        std::span<const double>(record->slots)
            .subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)),
        record->stations, record->fromFrame});
}

void ReceiverLogParser::ApplyKeys(model::Store store, std::string_view line, bool pointCommas,
    const KeyMatches& matches, model::TelemetryRecord& recordToFill)
{
    const auto [firstChannel, endChannel] = KeyedChannels(store);
    const auto channels = model::Catalogue();
    model::TelemetryRecord* record = &recordToFill;
    for (int channel = firstChannel; channel < endChannel; ++channel) {
        const std::uint64_t word
            = matches.bits[static_cast<std::size_t>(channel) / 64] >> (channel % 64);
        if (!word) {
            channel |= 63; // no key of this word's remaining channels
            continue;
        }
        channel += std::countr_zero(word);
        if (channel >= endChannel)
            break;
        const model::Channel& row = channels[static_cast<std::size_t>(channel)];
        // On a plain key line the channel whose key is the line's own reads the rest of it;
        // a key the line's key ends with is read the general way.
        const std::optional<double> raw = matches.valueAt != std::string_view::npos
                && matches.valueAt - matches.leadingKeyAt == row.key.size()
            ? PlainKeyValue(line.substr(matches.valueAt), pointCommas, scratch_)
            : RawKeyValue(NumberText(line, row.key, pointCommas, scratch_));
        if (!raw)
            continue;
        if (const std::optional<double> value = model::Convert(row.conversion, *raw))
            record->slots[static_cast<std::size_t>(channel)] = *value;
    }
}

void ReceiverLogParser::Finish()
{
    FinishOpenRecord();
    window_.SetScrollMaximum(model_.wodCount());
    window_.ShowRecordCounter();
    window_.SelectChannel(0);
}

void ParseReceiverText(std::string_view text, model::Model& model, present::WindowPort& window,
    const ReceiverLogParser::LongLines& longLines)
{
    ReceiverLogParser parser(model, window);
    parser.SetLongLines(longLines);
    LineSplitter splitter(false);
    const auto onLine = [&parser](std::string_view line, const LineMarks& marks) {
        parser.ParseLine(line, marks);
    };
    splitter.Feed(text, onLine);
    splitter.Finish(onLine);
    parser.Finish();
}

void ReceiverLogParser::TakeImageDump(std::span<const std::uint8_t> data, model::FrameOrigin origin)
{
    if (data.size() <= 32767)
        frameLength_ = static_cast<std::int16_t>(data.size());
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 256), frameBuffer_.begin());
    const std::size_t length
        = static_cast<std::size_t>(std::clamp<int>(frameLength_, 0, kFrameBufferSize));
    const std::span<const std::uint8_t> frame(frameBuffer_.data(), length);
    model_.captures.Add(frame, std::move(origin));
    window_.AppendFrame(frame);
}

} // namespace quillmoor::ingest
