// SPDX-License-Identifier: ISC
#pragma once

#include "base/byte_buffer.h"
#include "ingest/line_marks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillmoor::ingest {

// The longest line a log may have before it is skipped rather than held: far beyond any line
// the receiver writes, short of what a text with no line ends at all (a file of NULs, a
// device) would take of memory.
inline constexpr std::uint64_t kDefaultMaxLine = std::uint64_t {2} << 30;

// A line longer than the limit, skipped: where it began.
struct LongLine {
    std::uint64_t number = 0; // counted from 1, as the splitter cut the lines
    std::uint64_t start = 0; // the offset of its first byte among the bytes fed
};

// Cuts a byte stream, handed over in blocks of any size, into the receiver log's lines.
// A line ends at CR or at a CR LF pair; a lone LF stays inside the line unless
// `lfEndsLine` is set (a text without any CR LF, read as if every LF were CR LF).
// A line end split across two blocks is handled, and an empty stream yields one empty line,
// as the log reader has always made one pass even over an empty file.
//
// The block is looked at 64 bytes at a time for the line ends and, in the same pass, for the
// places where a text the parser tests for may begin. A consumer that takes (line, marks) gets
// with each line either its marks or, for the most lines, word that it is quiet: it holds none
// of those texts.
//
// A line longer than the limit (SetMaxLine) is not handed over: its bytes are dropped up to
// its end and the line reported, so memory stays bounded whatever the stream holds.
class LineSplitter {
public:
    explicit LineSplitter(bool lfEndsLine)
        : lfEndsLine_(lfEndsLine)
    {
    }

    // Calls onLine(std::string_view) or onLine(std::string_view, const LineMarks&) for every
    // line completed by this block. A line that lies within one block is handed over in
    // place, without a copy.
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
        // The last place before the current window where a tested text may begin.
        std::size_t lastCandidate = kNone;
        // The windows are scanned a batch at a time, which keeps the scan's constants in
        // registers and its masks in the cache.
        std::array<ByteMasks, kBatch> batch;
        for (std::size_t base = 0; base < block.size(); base += kWindowBytes) {
            const std::size_t index = base / kWindowBytes % kBatch;
            if (index == 0) {
                const std::size_t windows = (block.size() - base + kWindowBytes - 1) / kWindowBytes;
                ScanWindows(block.data() + base, block.size() - base, lfEndsLine_,
                    std::span<ByteMasks>(batch.data(), std::min(windows, kBatch)));
            }
            const ByteMasks& current = batch[index];
            for (std::uint64_t ends = current.ends; ends; ends &= ends - 1) {
                const std::size_t bit = static_cast<std::size_t>(std::countr_zero(ends));
                const std::size_t end = base + bit;
                if (end < start)
                    continue;
                const std::string_view line = block.substr(start, end - start);
                if (line_.empty() && (skipping_ || line.size() > maxLine_)) [[unlikely]] {
                    if (!skipping_)
                        Skip(fed_ + start);
                    skipping_ = false;
                } else if (line_.empty()) {
                    ++lines_;
                    // A line is quiet when the last candidate before its end lies before it.
                    const std::uint64_t before
                        = current.candidates & ((std::uint64_t {1} << bit) - 1);
                    const std::size_t candidate = before
                        ? base + 63 - static_cast<std::size_t>(std::countl_zero(before))
                        : lastCandidate;
                    const bool quiet = candidate == kNone || candidate < start;
                    if (quiet)
                        Deliver(onLine, line, []() -> const LineMarks& { return kQuiet; });
                    else
                        Deliver(onLine, line, [line] { return ScanLineMarks(line); });
                } else if (line.size() > maxLine_ - line_.size()) [[unlikely]] {
                    Skip(lineStart_);
                    line_.clear();
                } else {
                    line_.append(line);
                    Emit(onLine);
                }
                std::size_t pos = end + 1;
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
            if (current.candidates)
                lastCandidate
                    = base + 63 - static_cast<std::size_t>(std::countl_zero(current.candidates));
        }
        if (start < block.size() && !skipping_) {
            const std::string_view rest = block.substr(start);
            if (line_.empty())
                lineStart_ = fed_ + start;
            if (rest.size() > maxLine_ - line_.size()) [[unlikely]] {
                Skip(lineStart_);
                line_.clear();
                skipping_ = true;
            } else {
                line_.append(rest);
            }
        }
        fed_ += block.size();
    }

    // Delivers the last line, if the stream did not end with a line end (or was empty).
    template <typename OnLine> void Finish(OnLine&& onLine)
    {
        if (!skipping_ && (!line_.empty() || lines_ == 0))
            Emit(onLine);
        pendingCr_ = false;
        skipping_ = false;
    }

    // Lines longer than `maxLine` bytes are skipped from now on, each told to `onLongLine`.
    void SetMaxLine(std::uint64_t maxLine, std::function<void(const LongLine&)> onLongLine)
    {
        maxLine_ = static_cast<std::size_t>(std::min<std::uint64_t>(maxLine, SIZE_MAX));
        onLongLine_ = std::move(onLongLine);
    }

    // Whether a CR LF pair went by while every LF ended a line: the text was then not one
    // without CR LF, and reading it so was wrong.
    bool SawCrLf() const { return sawCrLf_; }

    // The lines cut so far, skipped ones included.
    std::size_t LinesCut() const { return lines_; }

    // Whether the stream so far ended inside a line, which waits for its line end.
    bool HoldsPartialLine() const { return !line_.empty() || skipping_; }

    // Changes whether a lone LF ends a line, for the bytes fed from now on. A CR that ended
    // the last block still pairs with an LF that starts the next one as the new rule says.
    void SetLfEndsLine(bool lfEndsLine) { lfEndsLine_ = lfEndsLine; }
    bool LfEndsLine() const { return lfEndsLine_; }

private:
    static constexpr std::size_t kWindowBytes = 64;
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kNone = ~std::size_t {0};
    static constexpr LineMarks kQuiet = [] {
        LineMarks marks;
        marks.quiet = true;
        return marks;
    }();

    template <typename OnLine, typename Marks>
    static void Deliver(OnLine& onLine, std::string_view line, const Marks& marks)
    {
        if constexpr (std::is_invocable_v<OnLine&, std::string_view, const LineMarks&>)
            onLine(line, marks());
        else
            onLine(line);
    }

    // A line too long to hold, starting at byte `start`, is counted and told, not handed over.
    void Skip(std::uint64_t start)
    {
        ++lines_;
        if (onLongLine_)
            onLongLine_(LongLine {lines_, start});
    }

    template <typename OnLine> void Emit(OnLine& onLine)
    {
        ++lines_;
        const std::string_view line = line_.view();
        Deliver(onLine, line, [line] { return ScanLineMarks(line); });
        line_.clear();
    }

    bool lfEndsLine_;
    bool pendingCr_ = false;
    bool sawCrLf_ = false;
    std::size_t lines_ = 0;
    base::ByteBuffer line_;
    std::size_t maxLine_
        = static_cast<std::size_t>(std::min<std::uint64_t>(kDefaultMaxLine, SIZE_MAX));
    std::function<void(const LongLine&)> onLongLine_;
    bool skipping_ = false; // inside a line too long to hold, dropped up to its end
    std::uint64_t fed_ = 0; // the bytes fed before this block
    std::uint64_t lineStart_ = 0; // where the line held in line_ began
};

} // namespace quillmoor::ingest
