// SPDX-License-Identifier: ISC
#pragma once

// The receiver log's rules read the plain way: every line copied, every text searched for
// anew, every key of the open section removed from the line and the rest read by the number
// reader. Slow and obviously right, it is what the parser's fast paths are compared with.
// It shares with the parser only the number readers and the channel table.

#include "base/numbers.h"
#include "model/catalogue.h"
#include "model/model.h"
#include "present/window_port.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::testing_support {

// The lines of a text: a line ends at CR or at a CR LF pair, and with `lfEndsLine` at a lone
// LF too (a text without any CR LF pair, read as if every LF were CR LF). An empty text is one
// empty line; the last line needs no line end.
inline std::vector<std::string> ReferenceLines(std::string_view text, bool lfEndsLine)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r' || (lfEndsLine && c == '\n')) {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        } else {
            line += c;
        }
    }
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

class ReferenceParser {
public:
    // The longest time stamp the program keeps: a line of megabytes is not copied into every
    // record opened under it.
    static constexpr std::size_t kMaxTimestampLength = 256;

    ReferenceParser(model::Model& model, present::WindowPort& window)
        : model_(model)
        , window_(window)
    {
    }

    void ParseLine(std::string line)
    {
        if (line.starts_with("2018"))
            SetTimestamp(line.substr(0, line.find(',')));

        if (Contains(line, "ASM found at"))
            SetTimestamp(line.size() >= 20 ? line.substr(19, 8) : std::string());

        if (Contains(line, "Estimated Eb/N0 =")) {
            model_.ebn0Store.Open(model_.currentTimestamp);
            std::replace(line.begin(), line.end(), ',', '.');
            if (model::EbN0Record* record = model_.ebn0Store.Current()) {
                if (const std::optional<double> value
                    = base::LeadingNumber(Trim(RemoveAll(line, "Estimated Eb/N0 ="))))
                    record->value = *value;
            }
        }

        if (Contains(line, "pdu_length")) {
            const std::string rest = line.size() > 13 ? line.substr(13) : std::string();
            if (const std::optional<double> value = base::LeadingNumber(rest)) {
                const double rounded = base::RoundHalfEven(*value);
                if (rounded >= -32768 && rounded <= 32767)
                    frameLength_ = static_cast<std::int16_t>(rounded);
            }
        }

        if (line.size() >= 14 && line.starts_with("201") && line[13] == ':')
            SetTimestamp(line);

        if (line.starts_with("00"))
            ReadHexDumpLine(line);

        if (Contains(line, "*********************************")) {
            const int length = std::clamp<int>(frameLength_, 0, kFrameBufferSize);
            const std::span<const std::uint8_t> frame(
                frameBuffer_.data(), static_cast<std::size_t>(length));
            model_.captures.Add(frame, {0, 0, {}, {}});
            window_.AppendFrame(frame);
        }

        window_.Yield();

        if (Contains(line, "**** DSLWP WOD")) {
            model_.wodStore.Open(model_.currentTimestamp);
            model_.currentSection = "T1";
        }
        ApplyKeys(line, "T1", 0, model::kFirstTransceiverChannel, model_.wodStore);

        if (Contains(line, "**** DSLWP V/U Transceiver 1 Telemetry")) {
            model_.transceiverStore.Open(model_.currentTimestamp);
            model_.currentSection = "T2";
        }
        ApplyKeys(line, "T2", model::kFirstTransceiverChannel, model::kKeyedChannelCount,
            model_.transceiverStore);

        if (model_.currentSection == "T2" && Contains(line, "message =")) {
            std::string message = Trim(RemoveAll(line, "message ="));
            std::erase(message, '"');
            window_.SetMessage(message);
        }
    }

    void Finish()
    {
        window_.SetScrollMaximum(model_.wodCount());
        window_.ShowRecordCounter();
        window_.SelectChannel(0);
    }

private:
    static constexpr int kFrameBufferSize = 513;

    static bool Contains(std::string_view line, std::string_view text)
    {
        return line.find(text) != std::string_view::npos;
    }

    static std::string RemoveAll(std::string_view line, std::string_view text)
    {
        std::string rest;
        std::size_t from = 0;
        for (std::size_t at; (at = line.find(text, from)) != std::string_view::npos;
             from = at + text.size())
            rest.append(line.substr(from, at - from));
        rest.append(line.substr(from));
        return rest;
    }

    static std::string Trim(std::string_view text)
    {
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return {};
        return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
    }

    void SetTimestamp(std::string_view text)
    {
        model_.currentTimestamp = std::string(text.substr(0, kMaxTimestampLength));
    }

    // Split at every single blank; the first field without its colons is the offset.
    void ReadHexDumpLine(std::string_view line)
    {
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ' ')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        std::string offsetText = fields[0];
        std::erase(offsetText, ':');
        const std::int64_t offset = base::HexTextValue(offsetText);
        for (std::size_t k = 0; k < 16 && k + 1 < fields.size(); ++k) {
            const std::int32_t value = base::HexTextValue(fields[k + 1]);
            const std::int64_t index = offset + static_cast<std::int64_t>(k);
            if (value >= 0 && value <= 255 && index >= 0 && index < kFrameBufferSize)
                frameBuffer_[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        }
    }

    // A key's raw number: the C hexadecimal form the receiver prints for many fields, read as
    // 32 bits, else the leading number.
    static std::optional<double> RawValue(const std::string& rest)
    {
        bool failed = false;
        if (const std::optional<double> hex = base::CHexNumber(rest, failed))
            return hex;
        if (failed)
            return std::nullopt;
        return base::LeadingNumber(rest);
    }

    void ApplyKeys(const std::string& line, std::string_view section, int first, int end,
        model::RecordStore<model::TelemetryRecord>& store)
    {
        if (model_.currentSection != section)
            return;
        model::TelemetryRecord* record = store.Current();
        if (!record)
            return;
        for (int channel = first; channel < end; ++channel) {
            const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
            if (!Contains(line, row.key))
                continue;
            const std::optional<double> raw = RawValue(Trim(RemoveAll(line, row.key)));
            if (!raw)
                continue;
            if (const std::optional<double> value = model::Convert(row.conversion, *raw))
                record->slots[static_cast<std::size_t>(channel)] = *value;
        }
    }

    model::Model& model_;
    present::WindowPort& window_;
    std::array<std::uint8_t, kFrameBufferSize> frameBuffer_ {};
    std::int16_t frameLength_ = 0;
};

// One log text read by the rules, end-of-file steps included.
inline void ReferenceParse(
    std::string_view text, bool lfEndsLine, model::Model& model, present::WindowPort& window)
{
    ReferenceParser parser(model, window);
    for (std::string& line : ReferenceLines(text, lfEndsLine))
        parser.ParseLine(std::move(line));
    parser.Finish();
}

} // namespace quillmoor::testing_support
