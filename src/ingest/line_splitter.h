// SPDX-License-Identifier: ISC
#pragma once

#include <string>
#include <string_view>

namespace quillmoor {

// Cuts a byte stream, handed over in blocks of any size, into the receiver log's lines.
// A line ends at CR or at a CR LF pair; a lone LF stays inside the line unless
// `lfEndsLine` is set (a text without any CR LF, read as if every LF were CR LF).
// A line end split across two blocks is handled, and an empty stream yields one empty line,
// as the log reader has always made one pass even over an empty file.
class LineSplitter {
public:
    explicit LineSplitter(bool lfEndsLine)
        : lfEndsLine_(lfEndsLine)
    {
    }

    // Calls onLine(std::string_view) for every line completed by this block. A line that lies
    // within one block is handed over in place, without a copy.
    template <typename OnLine> void Feed(std::string_view block, OnLine&& onLine)
    {
        std::size_t start = 0;
        if (pendingCr_ && !block.empty()) {
            pendingCr_ = false;
            if (block.front() == '\n') {
                if (lfEndsLine_)
                    sawCrLf_ = true;
                else
                    start = 1; // the LF of a CR LF pair cut between two blocks
            }
        }
        std::size_t pos = start;
        while (pos < block.size()) {
            const std::size_t end = FindLineEnd(block, pos);
            if (end == std::string_view::npos) {
                line_.append(block.substr(start));
                return;
            }
            if (line_.empty()) {
                ++lines_;
                onLine(block.substr(start, end - start));
            } else {
                line_.append(block.substr(start, end - start));
                Emit(onLine);
            }
            pos = end + 1;
            if (block[end] == '\r') {
                if (pos < block.size()) {
                    if (block[pos] == '\n') {
                        if (lfEndsLine_)
                            sawCrLf_ = true;
                        else
                            ++pos;
                    }
                } else {
                    pendingCr_ = true;
                }
            }
            start = pos;
        }
    }

    // Delivers the last line, if the stream did not end with a line end (or was empty).
    template <typename OnLine> void Finish(OnLine&& onLine)
    {
        if (!line_.empty() || lines_ == 0)
            Emit(onLine);
        pendingCr_ = false;
    }

    // Whether a CR LF pair went by while every LF ended a line: the text was then not one
    // without CR LF, and reading it so was wrong.
    bool SawCrLf() const { return sawCrLf_; }

private:
    std::size_t FindLineEnd(std::string_view block, std::size_t from) const;

    template <typename OnLine> void Emit(OnLine& onLine)
    {
        ++lines_;
        onLine(std::string_view(line_));
        line_.clear();
    }

    bool lfEndsLine_;
    bool pendingCr_ = false;
    bool sawCrLf_ = false;
    std::size_t lines_ = 0;
    std::string line_;
};

} // namespace quillmoor
