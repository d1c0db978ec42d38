// SPDX-License-Identifier: ISC
#pragma once

#include "frames/frame.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::frames {

// The kinds of file that bring frames or receiver text, each told by its content.
enum class ContainerKind {
    kReceiverLog, // the receiver's own text, read by the log parser as it is
    kReceiverDumps, // a receiver log with hex dumps in later GNU Radio texts or of whole frames
    kKissFile, // KISS frames, the demod's own capture or gr-satellites' with command bytes
    kFrameArchive, // the mission archive's raw_frame.csv
    kBeaconArchive, // the mission archive's jt4g.csv
    kSatnogsExport, // a SatNOGS DB export, "time|HEX" per line
    kProxyLog, // the downlink proxy's PortNDownLink.log
};

// What kind of file starts with `head` (its first few kilobytes, or all of it) and is named
// `name` (its file name, for the few cases the content leaves open). A receiver log's first
// frame dump may stand anywhere in it: given a head only, a receiver log is told from one with
// dumps of the frame route only by the dumps in that head (HoldsFrameDumps on the whole text
// tells it for sure).
ContainerKind RecogniseContainer(std::string_view head, std::string_view name);

// What kind of stream starts with `head`, told as early as its first bytes allow, for a file
// followed while it is written and for standard input or a pipe: nothing while the head cannot
// tell yet. A KISS capture shows at its first byte; a text once its first filled line is
// complete, or its second where the first leaves two kinds open (an archive's header; a proxy
// record's time, then its station or its Data line). Whatever it tells is what the whole head
// would tell, except that a receiver log may turn out to hold dumps. With `complete` (the stream
// ended, or `head` is as long as it will be let grow) the kind is told from what there is. A
// receiver log is told from one with dumps only by the dumps in the head: a reader of a growing log
// translates dumps wherever they come.
std::optional<ContainerKind> RecogniseStart(
    std::string_view head, std::string_view name, bool complete);

// The most bytes RecogniseStart is given: beyond it a head is taken as complete.
inline constexpr std::size_t kRecogniseHeadBytes = 64 * 1024;

// Whether a container is sorted as a whole before its frames are read (an archive sorted by
// server time, a SatNOGS export newest first), so that rows appended later cannot be read in
// their place: such a file is read once when followed.
bool SortedAsAWhole(ContainerKind kind);

// A name for each kind, as messages give it ("KISS capture", "frame archive", ...).
std::string_view ContainerName(ContainerKind kind);

// Whether a receiver log's text holds hex dumps that only the frame route reads: those of GNU
// Radio 3.9 and later, and dumps of whole 223-byte frames.
bool HoldsFrameDumps(std::string_view text);

// Reads one container from its bytes, handed over in pieces of any size, and hands its content
// to the output in the order it is to be read. Finish hands over what waited for the end (the
// archives, which are sorted first).
class ContainerReader {
public:
    explicit ContainerReader(const ContainerOutput& output)
        : output_(output)
    {
    }
    virtual ~ContainerReader() = default;

    virtual void Feed(std::string_view bytes) = 0;
    virtual void Finish() = 0;

    // Sentences on what was skipped, each whole ("2 rows hold no frame."), for a notice that
    // names the file.
    const std::vector<std::string>& Notices() const { return notices_; }

protected:
    void Notice(std::string text) { notices_.push_back(std::move(text)); }
    // "N " and the rest of the sentence for one or for many, when N > 0.
    void CountNotice(std::uint64_t count, std::string_view one, std::string_view many);

    ContainerOutput output_;

private:
    std::vector<std::string> notices_;
};

std::unique_ptr<ContainerReader> MakeContainerReader(
    ContainerKind kind, const ContainerOutput& output);

// Splits bytes given in pieces into lines at LF (a CR before it is dropped), counting lines
// from 1. A line longer than `maxLine` bytes is skipped whole and counted, so memory stays
// bounded. The last line needs no line end: Finish hands it over.
class LineReader {
public:
    static constexpr std::size_t kDefaultMaxLine = std::size_t {1} << 20;

    explicit LineReader(std::size_t maxLine = kDefaultMaxLine)
        : maxLine_(maxLine)
    {
    }

    // `onLine(std::string_view line, std::uint64_t number, std::uint64_t offset,
    // std::string_view ending)` gets each line without its end, and the end it had.
    template <typename OnLine> void Feed(std::string_view bytes, OnLine&& onLine)
    {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, lf);
            if (!overlong_) {
                if (line_.size() + piece.size() > maxLine_) {
                    overlong_ = true;
                    line_.clear();
                } else {
                    line_.append(piece);
                }
            }
            if (lf == std::string_view::npos) {
                consumed_ += bytes.size();
                return;
            }
            consumed_ += lf + 1;
            Hand(onLine, true);
            bytes.remove_prefix(lf + 1);
        }
    }

    template <typename OnLine> void Finish(OnLine&& onLine)
    {
        if (!line_.empty() || overlong_)
            Hand(onLine, false);
    }

    std::uint64_t overlongLines() const { return overlongLines_; }

private:
    template <typename OnLine> void Hand(OnLine& onLine, bool lf)
    {
        ++number_;
        if (overlong_) {
            ++overlongLines_;
        } else {
            const bool cr = !line_.empty() && line_.back() == '\r';
            std::string_view line(line_);
            if (cr)
                line.remove_suffix(1);
            onLine(line, number_, start_, lf ? (cr ? std::string_view("\r\n") : "\n") : "");
        }
        overlong_ = false;
        line_.clear();
        start_ = consumed_;
    }

    std::size_t maxLine_;
    std::string line_;
    bool overlong_ = false;
    std::uint64_t number_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t overlongLines_ = 0;
};

// What recognition looks past before a container's content, and every reader skips alike, so
// that a file told a container is read as one: a UTF-8 byte order mark at the start of a text
// container, blank lines (spaces, tabs and CRs only), and the blanks before a line's first
// word; before the first FEND of a KISS capture, blank bytes (LF, CR, space, tab).
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
constexpr bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}
constexpr std::string_view TrimLeadingBlanks(std::string_view line)
{
    line.remove_prefix(std::min(line.find_first_not_of(" \t\r"), line.size()));
    return line;
}
// A text container's line as its reader takes it: line 1 without a byte order mark, and every
// line without the blanks before its first word.
constexpr std::string_view ContainerLine(std::string_view line, std::uint64_t number)
{
    if (number == 1 && line.starts_with(kUtf8Mark))
        line.remove_prefix(kUtf8Mark.size());
    return TrimLeadingBlanks(line);
}

// The bytes of a hexadecimal text, pairs of digits of either case, with or without blanks
// between the pairs; false for anything else.
bool ReadHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

} // namespace quillmoor::frames
