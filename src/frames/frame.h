// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::frames {

// One downlink frame as a container delivered it.
struct Frame {
    std::vector<std::uint8_t> bytes;
    // When it was received, "YYYY-MM-DD HH:MM:SS" in UTC; empty when the container has no time.
    std::string receiveTime;
    // Every station that delivered these bytes, in the order they did.
    std::vector<std::string> stations;
    // Which demod received it, where one source brings the frames of several (an archive's
    // satellite and channel, a listener's connection); empty where a source is one demod's.
    // The frames of one demod share its packet decoders, one per virtual channel, whatever
    // spacecraft id their headers claim.
    std::string demod;
    // Where it stood in its source: the byte offset of its first byte (of its line, for a text
    // container) and the line number from 1 (0 for a binary container).
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
};

// One JT4G beacon report of the beacon archive, as the line a decoder program would print.
struct BeaconRow {
    std::string line; // "HHMM MESSAGE"
    std::string receiveTime;
    std::vector<std::string> stations;
    std::uint64_t offset = 0;
    std::uint64_t lineNumber = 0;
};

// Where a container's content goes, in the order it stands: frames, receiver log text that
// passes through (whole lines with their line ends), and beacon reports. A member left empty
// drops what it would get.
struct ContainerOutput {
    std::function<void(Frame&&)> frame;
    std::function<void(std::string_view lines)> text;
    std::function<void(BeaconRow&&)> beacon;
    // The frames of a demod (their `demod`) have ended: a listener's connection closed. What
    // they left unfinished is to be ended, not continued by the frames of a later connection.
    std::function<void(std::string_view demod)> demodEnded;
};

} // namespace quillmoor::frames
