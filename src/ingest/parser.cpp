// SPDX-License-Identifier: ISC
#include "ingest/parser.h"

#include "base/numbers.h"
#include "base/text.h"
#include "ingest/key_index.h"
#include "ingest/line_marks.h"
#include "ingest/line_splitter.h"
#include "model/catalogue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quillmoor {
namespace {

constexpr std::string_view kAsmFound = "ASM found at";
constexpr std::string_view kEbN0 = "Estimated Eb/N0 =";
constexpr std::string_view kPduLength = "pdu_length";
constexpr std::string_view kFrameEnd = "*********************************";
constexpr std::string_view kWodHeader = "**** DSLWP WOD";
constexpr std::string_view kTransceiverHeader = "**** DSLWP V/U Transceiver 1 Telemetry";
constexpr std::string_view kMessage = "message =";
constexpr std::string_view kWodSection = "T1";
constexpr std::string_view kTransceiverSection = "T2";

std::string RemoveAll(std::string_view line, std::string_view text)
{
    std::string result;
    result.reserve(line.size());
    std::size_t start = 0;
    for (std::size_t at; (at = line.find(text, start)) != std::string_view::npos;
         start = at + text.size())
        result.append(line.substr(start, at - start));
    result.append(line.substr(start));
    return result;
}

// Lines up to this long are searched and copied whole; a longer one (a log whose lone LFs do
// not end lines can hold lines of megabytes) only as far as its numbers reach.
constexpr std::size_t kLongLine = 4096;

// The bytes that can stand inside a number as LeadingNumber or CHexNumber read it (digits, hex
// digits, exponent markers, "&H", "0x", signs, the point, and the blanks they skip). A reading
// stops at the latest at the first other byte, so what follows that byte never matters.
constexpr std::array<bool, 256> kNumberBytes = [] {
    std::array<bool, 256> bytes {};
    for (const unsigned char c : std::string_view("0123456789abcdefABCDEFxXhH&+-. \t\n"))
        bytes[c] = true;
    return bytes;
}();

std::size_t FirstNonNumberByte(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kNumberBytes[static_cast<unsigned char>(text[at])])
            return at;
    }
    return std::string_view::npos;
}

// The start of `line` with every occurrence of `text` removed, built only until it holds a
// byte that ends any number reading (or the line ends): the number read from it is the one
// read from the whole line with `text` removed. The work is in proportion to the part built,
// whatever the line's length.
std::string_view RemoveAllUpToNumberEnd(
    std::string_view line, std::string_view text, std::string& scratch)
{
    constexpr std::size_t kPiece = 4096;
    scratch.clear();
    std::size_t from = 0;
    while (from < line.size()) {
        const std::size_t pieceEnd = std::min(line.size(), from + kPiece);
        // An occurrence that begins inside the piece may reach past it.
        const std::string_view window = line.substr(from, pieceEnd - from + text.size() - 1);
        const std::size_t found = window.find(text);
        const std::size_t keptEnd = found == std::string_view::npos ? pieceEnd : from + found;
        const std::string_view kept = line.substr(from, keptEnd - from);
        scratch.append(kept);
        from = found == std::string_view::npos ? pieceEnd : keptEnd + text.size();
        if (FirstNonNumberByte(kept) != std::string_view::npos)
            break;
    }
    return TrimSpaces(scratch);
}

// The line with every occurrence of the key removed, spaces trimmed at both ends. A key
// that stands once, at the start of the line, needs no copy.
std::string_view KeyRest(std::string_view line, std::string_view key, std::string& scratch)
{
    if (line.size() > kLongLine)
        return RemoveAllUpToNumberEnd(line, key, scratch);
    const std::size_t at = line.find(key);
    const std::size_t after = at + key.size();
    if (line.find(key, after) == std::string_view::npos && line.find_first_not_of(' ') >= at)
        return TrimSpaces(line.substr(after));
    scratch = RemoveAll(line, key);
    return TrimSpaces(scratch);
}

// The same for a key known to stand once, at `at`.
std::string_view SingleKeyRest(
    std::string_view line, std::size_t at, std::size_t length, std::string& scratch)
{
    if (line.find_first_not_of(' ') >= at)
        return TrimSpaces(line.substr(at + length));
    if (line.size() > kLongLine)
        return RemoveAllUpToNumberEnd(line, line.substr(at, length), scratch);
    scratch.assign(line.substr(0, at));
    scratch.append(line.substr(at + length));
    return TrimSpaces(scratch);
}

// The raw number of a key line. Besides the plain numbers the receiver prints many fields
// in C hexadecimal form ("0x0a", "0xffffffe5" for a negative byte), which are read as
// 32-bit two's-complement numbers; everything else is read as a leading number.
std::optional<double> RawKeyValue(std::string_view rest)
{
    bool failed = false;
    if (std::optional<double> hex = CHexNumber(rest, failed))
        return hex;
    if (failed)
        return std::nullopt;
    return LeadingNumber(rest);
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

void ReceiverLogParser::ParseLine(std::string_view line, const LineMarks& marks)
{
    // The marks give the places of "=", "*", "A" and "p"; every text tested below begins or
    // ends with one of them, so the tests compare only there. Turning decimal commas into
    // points (Eb/N0 lines) moves none of these bytes, and no tested text holds a comma or a
    // point, so the places stay true for the changed line.
    const bool hasEquals = !marks.complete || marks.equals != 0;
    const bool hasStar = !marks.complete || marks.stars != 0;

    // Tracking line: the time stamp is the text before the first comma.
    if (line.starts_with("2018"))
        model_.currentTimestamp = TimestampText(line.substr(0, line.find(',')));

    // ASM line: the eight characters from the 20th.
    if (HoldsText(line, marks, marks.capitalA, kAsmFound, 0))
        model_.currentTimestamp = line.size() > 19 ? line.substr(19, 8) : std::string_view();

    // Eb/N0 line: a reading with the current time stamp; a decimal comma counts as a point
    // for this and every later test of the line.
    if (hasEquals && HoldsText(line, marks, marks.equals, kEbN0, kEbN0.size() - 1)) {
        model_.ebn0Store.Open(model_.currentTimestamp);
        if (line.find(',') != std::string_view::npos) {
            pointed_.clear();
            pointed_.append(line);
            std::replace(pointed_.data(), pointed_.data() + pointed_.size(), ',', '.');
            line = pointed_.view();
        }
        if (EbN0Record* record = model_.ebn0Store.Current()) {
            if (std::optional<double> value
                = LeadingNumber(RemoveAllUpToNumberEnd(line, kEbN0, scratch_)))
                record->value = *value;
        }
    }

    // Frame length line: the number from the 14th character, rounded half to even.
    if (HoldsText(line, marks, marks.lowerP, kPduLength, 0)) {
        const std::string_view rest = line.size() > 13 ? line.substr(13) : "";
        if (std::optional<double> value = LeadingNumber(rest)) {
            const double rounded = RoundHalfEven(*value);
            if (rounded >= -32768 && rounded <= 32767)
                frameLength_ = static_cast<std::int16_t>(rounded);
        }
    }

    // Time-stamp line: a date with the time of day, "201?-??-?? hh:mm:ss".
    if (line.size() >= 14 && line.starts_with("201") && line[13] == ':')
        model_.currentTimestamp = TimestampText(line);

    // Hex dump line: "00xx: b0 b1 ... b15" fills up to 16 bytes of the frame buffer.
    if (line.starts_with("00") && !CaptureHexPairs(line))
        CaptureHexDump(line);

    // Frame end line: the captured frame as one line of hex pairs.
    const std::uint64_t starRuns = RunsOfFour(marks.stars);
    if (hasStar && HoldsText(line, marks, starRuns, kFrameEnd, 0)) {
        const std::size_t length
            = static_cast<std::size_t>(std::clamp<int>(frameLength_, 0, kFrameBufferSize));
        dump_.resize(length * 3 + 2);
        char* out = dump_.data();
        for (std::size_t i = 0; i < length; ++i, out += 3) {
            const std::uint8_t byte = frameBuffer_[i];
            out[0] = kUpperHexDigits[byte >> 4];
            out[1] = kUpperHexDigits[byte & 0xF];
            out[2] = ' ';
        }
        out[0] = '\r';
        out[1] = '\n';
        window_.AppendHexdump(dump_);
    }

    window_.Yield();

    // The keys are looked for only where a record can take them: once a store is full, the
    // key lines of its blocks are skipped without a search.
    std::optional<KeyMatches> matches;
    const auto applyKeys = [&](RecordStore<TelemetryRecord>& store, int first, int end) {
        if (!hasEquals || !store.Current())
            return;
        if (!matches)
            matches = MatchKeys(line, marks);
        if (matches->any)
            ApplyKeys(line, first, end, *matches);
    };

    if (hasStar && HoldsText(line, marks, starRuns, kWodHeader, 0)) {
        model_.wodStore.Open(model_.currentTimestamp);
        model_.currentSection = kWodSection;
    }
    if (model_.currentSection == kWodSection)
        applyKeys(model_.wodStore, 0, kFirstTransceiverChannel);

    if (hasStar && HoldsText(line, marks, starRuns, kTransceiverHeader, 0)) {
        model_.transceiverStore.Open(model_.currentTimestamp);
        model_.currentSection = kTransceiverSection;
    }
    if (model_.currentSection == kTransceiverSection)
        applyKeys(model_.transceiverStore, kFirstTransceiverChannel, kKeyedChannelCount);

    // Message line; the label never shows double quotes.
    if (hasEquals && model_.currentSection == kTransceiverSection
        && HoldsText(line, marks, marks.equals, kMessage, kMessage.size() - 1)) {
        std::string message = RemoveAll(line, kMessage);
        // Trimmed in place: the message may be as long as a giant line.
        const std::size_t first = message.find_first_not_of(' ');
        message.resize(first == std::string::npos ? 0 : message.find_last_not_of(' ') + 1);
        message.erase(0, std::min(first, message.size()));
        std::erase(message, '"');
        window_.SetMessage(message);
    }
}

bool ReceiverLogParser::CaptureHexPairs(std::string_view line)
{
    // The receiver's own form, "0010: 08 c0 ... 2c ": a four-digit offset and a colon, then
    // two-digit fields one blank apart. Anything else is left to the general reading, which
    // gives the same bytes for this form.
    const std::size_t size = line.size();
    if (size < 5 || line[4] != ':' || (size > 5 && line[5] != ' '))
        return false;
    const int high = HexDigitValue(line[2]);
    const int low = HexDigitValue(line[3]);
    if (high < 0 || low < 0)
        return false;
    const std::size_t offset = static_cast<std::size_t>(high * 16 + low);
    std::array<std::uint8_t, 16> bytes {};
    // A full line of sixteen fields, the usual case, in one straight run.
    if (size >= 53 && (size == 53 || line[53] == ' ')) {
        int invalid = 0;
        bool blanks = true;
        for (std::size_t k = 0; k < 16; ++k) {
            const char* field = line.data() + 5 + 3 * k;
            const int first = HexDigitValue(field[1]);
            const int second = HexDigitValue(field[2]);
            invalid |= first | second;
            blanks &= field[0] == ' ';
            bytes[k] = static_cast<std::uint8_t>(first * 16 + second);
        }
        if (invalid >= 0 && blanks) {
            std::copy_n(
                bytes.begin(), 16, frameBuffer_.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        }
        bytes = {};
    }
    std::size_t count = 0;
    for (std::size_t at = 5; count < 16 && at < size; ++count) {
        ++at; // the blank before the field
        if (at == size) {
            bytes[count++] = 0; // an empty last field reads as 0
            break;
        }
        const int first = HexDigitValue(line[at]);
        const int second = at + 1 < size ? HexDigitValue(line[at + 1]) : -1;
        if ((first | second) < 0 || (at + 2 < size && line[at + 2] != ' '))
            return false;
        bytes[count] = static_cast<std::uint8_t>(first * 16 + second);
        at += 2;
    }
    // Offsets 0x00..0xFF plus 16 always lie inside the buffer.
    std::copy_n(bytes.begin(), count, frameBuffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

void ReceiverLogParser::CaptureHexDump(std::string_view line)
{
    const std::size_t firstBlank = line.find(' ');
    std::string offsetText(line.substr(0, firstBlank));
    std::erase(offsetText, ':');
    const std::int64_t offset = HexTextValue(offsetText);
    std::string_view rest
        = firstBlank == std::string_view::npos ? std::string_view() : line.substr(firstBlank);
    for (int k = 0; k < 16 && !rest.empty(); ++k) {
        rest.remove_prefix(1); // the blank before field k + 1
        const std::size_t blank = rest.find(' ');
        const std::string_view field = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
        const std::int32_t value = HexTextValue(field);
        const std::int64_t index = offset + k;
        if (value >= 0 && value <= 255 && index >= 0
            && index < static_cast<std::int64_t>(kFrameBufferSize))
            frameBuffer_[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
    }
}

void ReceiverLogParser::ApplyKeys(
    std::string_view line, int firstChannel, int endChannel, const KeyMatches& matches)
{
    const auto channels = Catalogue();
    RecordStore<TelemetryRecord>& store
        = firstChannel == 0 ? model_.wodStore : model_.transceiverStore;
    TelemetryRecord* record = store.Current();
    if (!record)
        return;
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
        const Channel& row = channels[static_cast<std::size_t>(channel)];
        const std::optional<double> raw
            = RawKeyValue(matches.equalsCount == 1 ? SingleKeyRest(line,
                              matches.lastEquals + 1 - row.key.size(), row.key.size(), scratch_)
                                                   : KeyRest(line, row.key, scratch_));
        if (!raw)
            continue;
        if (const std::optional<double> value = Convert(row.conversion, *raw))
            record->slots[static_cast<std::size_t>(channel)] = *value;
    }
}

void ReceiverLogParser::Finish()
{
    window_.SetScrollMaximum(model_.wodCount());
    window_.ShowRecordCounter();
    window_.SelectChannel(0);
}

void ParseReceiverText(std::string_view text, Model& model, WindowPort& window)
{
    ReceiverLogParser parser(model, window);
    LineSplitter splitter(false);
    const auto onLine = [&parser](std::string_view line, const LineMarks& marks) {
        parser.ParseLine(line, marks);
    };
    splitter.Feed(text, onLine);
    splitter.Finish(onLine);
    parser.Finish();
}

} // namespace quillmoor
