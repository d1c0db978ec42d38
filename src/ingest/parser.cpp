// SPDX-License-Identifier: ISC
#include "ingest/parser.h"

#include "ingest/key_index.h"
#include "ingest/line_splitter.h"
#include "ingest/log_file.h"
#include "ingest/numbers.h"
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

bool Contains(std::string_view line, std::string_view text)
{
    return line.find(text) != std::string_view::npos;
}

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

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string_view TrimSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The line with every occurrence of the key removed, spaces trimmed at both ends. A key
// that stands once, at the start of the line, needs no copy.
std::string_view KeyRest(std::string_view line, std::string_view key, std::string& scratch)
{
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

} // namespace

void ReceiverLogParser::ParseLine(std::string_view line)
{
    // Most lines hold neither "=" nor "*"; the tests that need one are skipped for them.
    const bool hasEquals = line.find('=') != std::string_view::npos;
    const bool hasStar = line.find('*') != std::string_view::npos;

    // Tracking line: the time stamp is the text before the first comma.
    if (line.starts_with("2018"))
        model_.currentTimestamp = line.substr(0, line.find(','));

    // ASM line: the eight characters from the 20th.
    if (Contains(line, kAsmFound))
        model_.currentTimestamp = line.size() > 19 ? line.substr(19, 8) : std::string_view();

    // Eb/N0 line: a reading with the current time stamp; a decimal comma counts as a point
    // for this and every later test of the line.
    if (hasEquals && Contains(line, kEbN0)) {
        model_.ebn0Store.Open(model_.currentTimestamp);
        pointed_.assign(line);
        std::replace(pointed_.begin(), pointed_.end(), ',', '.');
        line = pointed_;
        if (EbN0Record* record = model_.ebn0Store.Current()) {
            if (std::optional<double> value = LeadingNumber(TrimSpaces(RemoveAll(line, kEbN0))))
                record->value = *value;
        }
    }

    // Frame length line: the number from the 14th character, rounded half to even.
    if (Contains(line, kPduLength)) {
        const std::string_view rest = line.size() > 13 ? line.substr(13) : "";
        if (std::optional<double> value = LeadingNumber(rest)) {
            const double rounded = RoundHalfEven(*value);
            if (rounded >= -32768 && rounded <= 32767)
                frameLength_ = static_cast<std::int16_t>(rounded);
        }
    }

    // Time-stamp line: a date with the time of day, "201?-??-?? hh:mm:ss".
    if (line.size() >= 14 && line.starts_with("201") && line[13] == ':')
        model_.currentTimestamp = line;

    // Hex dump line: "00xx: b0 b1 ... b15" fills up to 16 bytes of the frame buffer.
    if (line.starts_with("00"))
        CaptureHexDump(line);

    // Frame end line: the captured frame as one line of hex pairs.
    if (hasStar && Contains(line, kFrameEnd)) {
        dump_.clear();
        const int length = std::min<int>(frameLength_, kFrameBufferSize);
        for (int i = 0; i < length; ++i) {
            const std::uint8_t byte = frameBuffer_[static_cast<std::size_t>(i)];
            dump_ += kHexDigits[byte >> 4];
            dump_ += kHexDigits[byte & 0xF];
            dump_ += ' ';
        }
        dump_ += "\r\n";
        window_.AppendHexdump(dump_);
    }

    window_.Yield();

    const KeyMatches matches = hasEquals ? MatchKeys(line) : KeyMatches {};

    if (hasStar && Contains(line, kWodHeader)) {
        model_.wodStore.Open(model_.currentTimestamp);
        model_.currentSection = kWodSection;
    }
    if (matches.any && model_.currentSection == kWodSection)
        ApplyKeys(line, 0, kFirstTransceiverChannel, matches);

    if (hasStar && Contains(line, kTransceiverHeader)) {
        model_.transceiverStore.Open(model_.currentTimestamp);
        model_.currentSection = kTransceiverSection;
    }
    if (matches.any && model_.currentSection == kTransceiverSection)
        ApplyKeys(line, kFirstTransceiverChannel, kKeyedChannelCount, matches);

    // Message line; the label never shows double quotes.
    if (hasEquals && model_.currentSection == kTransceiverSection && Contains(line, kMessage)) {
        std::string message(TrimSpaces(RemoveAll(line, kMessage)));
        std::erase(message, '"');
        window_.SetMessage(message);
    }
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
    const auto onLine = [&parser](std::string_view line) { parser.ParseLine(line); };
    splitter.Feed(text, onLine);
    splitter.Finish(onLine);
    parser.Finish();
}

bool ParseReceiverLog(
    const std::string& path, Model& model, WindowPort& window, bool lfEndsLine, std::string* error)
{
    ReceiverLogParser parser(model, window);
    LineSplitter splitter(lfEndsLine);
    const auto onLine = [&parser](std::string_view line) { parser.ParseLine(line); };
    const bool ok = ReadLogBlocks(
        path,
        [&](std::string_view block) {
            splitter.Feed(block, onLine);
            return true;
        },
        error);
    splitter.Finish(onLine);
    parser.Finish();
    return ok;
}

} // namespace quillmoor
