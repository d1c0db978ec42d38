// SPDX-License-Identifier: ISC
#pragma once

// What every container reader must do with any bytes: the same frames, text, beacon lines and
// notices however the bytes are cut into pieces; every receive time a real moment in the one
// form; no empty frame.

#include "frames/container.h"
#include "frames/date_time.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::frames::fuzz {

struct Content {
    std::vector<Frame> frames;
    std::string text;
    std::vector<BeaconRow> beacons;
    std::vector<std::string> notices;
};

inline Content ReadInPieces(ContainerKind kind, std::string_view bytes, std::size_t piece)
{
    Content content;
    ContainerOutput output;
    output.frame = [&](Frame&& frame) { content.frames.push_back(std::move(frame)); };
    output.text = [&](std::string_view text) { content.text += text; };
    output.beacon = [&](BeaconRow&& row) { content.beacons.push_back(std::move(row)); };
    const auto reader = MakeContainerReader(kind, output);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader->Feed(bytes.substr(at, piece));
    reader->Finish();
    content.notices = reader->Notices();
    return content;
}

inline void CheckTime(const std::string& time)
{
    if (time.empty())
        return;
    const auto moment = ReadDateTime(time);
    FUZZ_CHECK(moment && DateTimeText(*moment) == time, "not a time in the one form: " + time);
}

// Reads `data` (the first byte chooses the piece size) whole and in pieces; returns the whole
// reading after checking that both agree.
inline Content FuzzContainer(ContainerKind kind, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Content whole = ReadInPieces(kind, bytes, bytes.size() + 1);
    const Content pieces = ReadInPieces(kind, bytes, piece);
    FUZZ_CHECK(whole.text == pieces.text, "the text depends on the pieces");
    FUZZ_CHECK(whole.notices == pieces.notices, "the notices depend on the pieces");
    FUZZ_CHECK(whole.frames.size() == pieces.frames.size(), "the frames depend on the pieces");
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        const Frame& a = whole.frames[i];
        const Frame& b = pieces.frames[i];
        FUZZ_CHECK(a.bytes == b.bytes && a.receiveTime == b.receiveTime && a.stations == b.stations
                && a.offset == b.offset && a.line == b.line,
            "frame " + std::to_string(i) + " depends on the pieces");
        FUZZ_CHECK(!a.bytes.empty(), "an empty frame");
        FUZZ_CHECK(a.offset < bytes.size(), "a frame beyond the input");
        CheckTime(a.receiveTime);
    }
    FUZZ_CHECK(whole.beacons.size() == pieces.beacons.size(), "the beacons depend on the pieces");
    for (std::size_t i = 0; i < whole.beacons.size(); ++i) {
        FUZZ_CHECK(whole.beacons[i].line == pieces.beacons[i].line, "beacon line differs");
        FUZZ_CHECK(whole.beacons[i].line.find("BJ1SN") != std::string::npos, "no call sign");
        CheckTime(whole.beacons[i].receiveTime);
    }
    return whole;
}

} // namespace quillmoor::frames::fuzz
