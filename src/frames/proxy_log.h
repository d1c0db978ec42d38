// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"

#include <string>

namespace quillmoor::frames {

// The downlink proxy's log (logs/PortNDownLink.log): per forwarded frame a record of lines
// "Timestamp: YYYY-MM-DD HH:MM:SS", "Nickname: ...", the satellite and the station's place,
// and "Data: XX XX ..." with the frame in hexadecimal. Each Data line is one frame, with the
// time and station of its record. Read as it comes, so a log of any length streams through.
class ProxyLogReader : public ContainerReader {
public:
    using ContainerReader::ContainerReader;
    void Feed(std::string_view bytes) override;
    void Finish() override;

private:
    void TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset);

    LineReader lines_;
    std::string time_;
    std::string station_;
    std::uint64_t badData_ = 0;
};

} // namespace quillmoor::frames
