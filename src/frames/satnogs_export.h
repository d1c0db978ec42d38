// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"

#include <cstdint>
#include <vector>

namespace quillmoor::frames {

// A SatNOGS DB export: one "YYYY-MM-DD HH:MM:SS|HEX" line per stored frame (a comma instead of
// the bar in the oldest exports), newest first. The frames are read oldest first; lines of the
// same second keep the order they were stored in, which is the reverse of the file's, and a
// frame uploaded by a second station within ten minutes of the first is read once.
class SatnogsExportReader : public ContainerReader {
public:
    using ContainerReader::ContainerReader;
    void Feed(std::string_view bytes) override;
    void Finish() override;

    // Whether a line has the export's form.
    static bool IsExportLine(std::string_view line);

private:
    struct Row {
        Frame frame;
        std::int64_t time;
    };
    void TakeLine(std::string_view line, std::uint64_t number, std::uint64_t offset);

    LineReader lines_;
    std::vector<Row> rows_;
    std::uint64_t badLines_ = 0;
};

} // namespace quillmoor::frames
