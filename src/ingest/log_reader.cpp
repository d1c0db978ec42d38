// SPDX-License-Identifier: ISC
#include "ingest/log_reader.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::ingest {
namespace {

// Lets the parser ask for a stop inside a long line while a block is parsed.
class StopCheckDuring {
public:
    StopCheckDuring(ReceiverLogParser& parser, const std::function<bool()>& stopRequested)
        : parser_(parser)
    {
        // The parser keeps the address of the caller's function, so that function must outlive
        // this guard. An empty function installs no check at all.
        parser_.SetStopCheck(stopRequested ? &stopRequested : nullptr);
    }
    // Clearing the check on destruction keeps the parser from holding a pointer to a function that
    // goes away once the block or Finish returns.
    ~StopCheckDuring() { parser_.SetStopCheck(nullptr); }
    StopCheckDuring(const StopCheckDuring&) = delete;
    StopCheckDuring& operator=(const StopCheckDuring&) = delete;

private:
    ReceiverLogParser& parser_;
};

} // namespace

void LogReader::SetMaxLine(
    std::uint64_t maxLine, std::function<void(const std::string& text)> notice)
{
    splitter_.SetMaxLine(
        maxLine, [this, maxLine, notice = std::move(notice)](const LongLine& line) {
            if (notice)
                notice(sourceName_ + ": line " + std::to_string(line.number) + " (from byte "
                    + std::to_string(line.start) + ") is longer than " + std::to_string(maxLine)
                    + " bytes and was skipped to its end");
        });
}

// Carries the last byte across blocks in scanLastWasCr_. The loop ends at the first lone LF,
// because sawLoneLf_ never turns false again.
void LogReader::LookForLoneLf(std::string_view block)
{
    if (block.empty())
        return;
    for (std::size_t at = 0; !sawLoneLf_;) {
        const void* lf = std::memchr(block.data() + at, '\n', block.size() - at);
        if (!lf)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - block.data());
        // At index 0 the byte before is the last one of the previous block. For example, a block
        // ending in "\r" followed by one starting with "\n" is a pair, not a lone LF.
        sawLoneLf_ = at == 0 ? !scanLastWasCr_ : block[at - 1] != '\r';
        ++at;
    }
    // The block is not empty here, so back() is valid.
    scanLastWasCr_ = block.back() == '\r';
}

template <typename OnLine> void LogReader::FeedPiece(std::string_view piece, OnLine& onLine)
{
    if (piece.empty())
        return;
    if (untilCrLf_ && splitter_.LfEndsLine()) {
        // The bytes up to the CR of the first pair go in as they are (a CR ends a line either
        // way); the pair's LF then meets the new rule and is taken as the end of that CR LF.
        std::size_t lf = std::string_view::npos;
        // A CR that ended the previous piece and an LF that starts this one form a split pair, so
        // lf is 0. For the piece "ab\r\ncd" the pair is at 2 and lf is 3: "ab\r" goes in under LF
        // rules and "\ncd" under CR LF rules.
        if (lastWasCr_ && piece.front() == '\n')
            lf = 0;
        else if (const std::size_t pair = piece.find("\r\n"); pair != std::string_view::npos)
            lf = pair + 1;
        if (lf != std::string_view::npos) {
            splitter_.Feed(piece.substr(0, lf), onLine);
            splitter_.SetLfEndsLine(false);
            piece.remove_prefix(lf);
        }
    }
    // This is set after any cut, so the next piece can spot a pair split across the boundary.
    lastWasCr_ = piece.back() == '\r';
    splitter_.Feed(piece, onLine);
}

void LogReader::Feed(std::string_view bytes)
{
    const auto onLine
        = [&](std::string_view line, const LineMarks& marks) { parser_.ParseLine(line, marks); };
    FeedPiece(bytes, onLine);
    // The offset counts every byte handed over, whether or not its line has ended.
    position_.offset += bytes.size();
    position_.partialLine = splitter_.HoldsPartialLine();
}

bool LogReader::FeedBlock(std::string_view block, const ReadOptions& options, bool& stopped)
{
    const StopCheckDuring check(parser_, options.stopRequested);
    const auto onLine = [&](std::string_view line, const LineMarks& marks) {
        // After a stop, the remaining lines of the piece are still split but no longer parsed.
        if (stopped)
            return;
        parser_.ParseLine(line, marks);
        stopped = options.stopRequested && options.stopRequested();
    };
    const auto onLineUnchecked
        = [&](std::string_view line, const LineMarks& marks) { parser_.ParseLine(line, marks); };

    if (options.onBlock)
        options.onBlock(block);
    // This scan only matters while LFs do not end lines, and it is skipped once a lone LF has been
    // found.
    if (!lfEndsLine_ && !sawLoneLf_)
        LookForLoneLf(block);
    if (options.sliceSize == 0) {
        FeedPiece(block, onLineUnchecked);
        position_.offset += block.size();
    } else {
        // For example, a 150 KiB block with 64 KiB slices goes in as 64, 64 and 22 KiB, unless a
        // stop comes first.
        for (std::size_t at = 0; at < block.size() && !stopped; at += options.sliceSize) {
            const std::string_view slice = block.substr(at, options.sliceSize);
            FeedPiece(slice, onLine);
            position_.offset += slice.size();
            if (options.onSlice)
                options.onSlice(slice.size());
        }
    }
    // Returning false asks the block reader to stop while `stopped` stays unset.
    if (options.stopOnCrLf && splitter_.SawCrLf())
        return false;
    return !stopped;
}

LogReader::Status LogReader::Read(
    const std::string& path, const ReadOptions& options, std::string* error)
{
    SetSourceName(path);
    bool stopped = false;
    base::BlockReadOptions blocks = options.blocks;
    // Starting at the offset reached so far makes a second Read of a grown log parse only the
    // appended bytes.
    blocks.offset = position_.offset;
    blocks.identity = &position_.file;
    const bool read = base::ReadLogBlocks(
        path, [&](std::string_view block) { return FeedBlock(block, options, stopped); }, error,
        blocks);
    // This is refreshed because a stop can end reading while a line is still held.
    position_.partialLine = splitter_.HoldsPartialLine();
    // A stop is reported ahead of a failed read.
    if (stopped)
        return Status::kStopped;
    return read ? Status::kRead : Status::kFailed;
}

LogReader::Status LogReader::Feed(std::string_view block, const ReadOptions& options)
{
    bool stopped = false;
    // The CR LF result is ignored here; the caller checks SawCrLf itself.
    FeedBlock(block, options, stopped);
    position_.partialLine = splitter_.HoldsPartialLine();
    return stopped ? Status::kStopped : Status::kRead;
}

bool LogReader::Finish(const std::function<bool()>& stopRequested)
{
    const StopCheckDuring check(parser_, stopRequested);
    splitter_.Finish(
        [this](std::string_view line, const LineMarks& marks) { parser_.ParseLine(line, marks); });
    position_.partialLine = false;
    // The stop is checked after the last line but before parser_.Finish, so a stopped reader
    // leaves the end-of-file steps undone.
    if (stopRequested && stopRequested())
        return false;
    parser_.Finish();
    return true;
}

} // namespace quillmoor::ingest
