// SPDX-License-Identifier: ISC
#pragma once

// Each container written from one run of frames, as the programs that make them write it.

#include "frames/frame_builder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quillmoor::frames::test {

struct Received {
    Bytes frame;
    std::string time; // "YYYY-MM-DD HH:MM:SS"
    std::int64_t milliseconds;
    std::string station;
};

// Each byte becomes two hex digits followed by the separator, the last byte included: {0x0A, 0xFF}
// with upper and " " gives "0A FF ".
inline std::string Hex(const Bytes& bytes, bool upper, const char* separator)
{
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", bytes[i]);
        text += pair;
        text += separator;
    }
    return text;
}

inline void AppendEscaped(std::string& out, const Bytes& bytes)
{
    for (const std::uint8_t byte : bytes) {
        // KISS escaping turns FEND 0xC0 into DB DC and FESC 0xDB into DB DD, so no FEND is left
        // inside a frame.
        if (byte == 0xC0)
            out += "\xDB\xDC";
        else if (byte == 0xDB)
            out += "\xDB\xDD";
        else
            out += static_cast<char>(byte);
    }
}

inline std::string PlainKiss(const std::vector<Received>& run)
{
    std::string out;
    for (const Received& r : run) {
        // Each frame gets its own opening and closing FEND, so consecutive frames meet as C0 C0.
        out += '\xC0';
        AppendEscaped(out, r.frame);
        out += '\xC0';
    }
    return out;
}

inline std::string CommandKiss(const std::vector<Received>& run)
{
    std::string out;
    for (const Received& r : run) {
        // A command-9 frame carries the receive time as 8 big-endian bytes: 1000 ms gives 09 00 00
        // 00 00 00 03 E8. It is escaped like data because any of these bytes may be C0 or DB.
        Bytes stamp = {0x09};
        for (int shift = 56; shift >= 0; shift -= 8)
            stamp.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(r.milliseconds) >> shift));
        out += '\xC0';
        AppendEscaped(out, stamp);
        out += "\xC0\xC0";
        // The frame follows in its own KISS data frame, after command byte 0.
        Bytes data = {0x00};
        data.insert(data.end(), r.frame.begin(), r.frame.end());
        AppendEscaped(out, data);
        out += '\xC0';
    }
    return out;
}

inline std::string ProxyLog(const std::vector<Received>& run)
{
    std::string out;
    for (const Received& r : run) {
        out += "Timestamp: " + r.time + "\nNickname: " + r.station
            + "\nSatname: DSLWP-B\nLongitude: 6.396\nAltitude: 25.0\nLatitiude: 52.812\nData: "
            + Hex(r.frame, true, " ") + "\n\n";
    }
    return out;
}

inline std::string SatnogsExport(const std::vector<Received>& run)
{
    std::string out;
    // Frames are written newest first, each as one CRLF-ended line of the time, a bar and
    // upper-case hex with no separators.
    for (auto r = run.rbegin(); r != run.rend(); ++r)
        out += r->time + "|" + Hex(r->frame, true, "") + "\r\n";
    return out;
}

} // namespace quillmoor::frames::test
