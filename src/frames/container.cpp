// SPDX-License-Identifier: ISC
#include "frames/container.h"

#include "base/text.h"
#include "frames/archive_csv.h"
#include "frames/kiss_file.h"
#include "frames/proxy_log.h"
#include "frames/receiver_dumps.h"
#include "frames/satnogs_export.h"

#include <algorithm>

namespace quillmoor::frames {
namespace {

// Returns everything before the first LF, or the whole text when there is none, with a trailing CR
// dropped.
std::string_view FirstLine(std::string_view text)
{
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// The first line of `text` that is not blank, without its leading blanks, and the text after it.
std::string_view FirstFilledLine(std::string_view text, std::string_view* rest = nullptr)
{
    // `rest` is set only when a filled line is found; if every line is blank, the result is empty
    // and `rest` is left as it was. Trailing blanks stay on the returned line.
    while (!text.empty()) {
        const std::string_view line = FirstLine(text);
        const std::size_t lf = text.find('\n');
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!IsBlankLine(line)) {
            if (rest)
                *rest = text;
            return TrimLeadingBlanks(line);
        }
    }
    return {};
}

// Whether a head, past its leading blank bytes, begins a KISS capture.
bool StartsKiss(std::string_view head)
{
    // The first non-blank byte must be 0xC0, the KISS FEND; an all-blank head is not KISS.
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && static_cast<unsigned char>(head[first]) == 0xC0;
}

std::string_view WithoutMark(std::string_view head)
{
    if (head.starts_with(kUtf8Mark))
        head.remove_prefix(kUtf8Mark.size());
    return head;
}

// Matches only when the value after the prefix and its spaces is exactly 223 followed by `suffix`.
// Example: "pdu_length = 223\n" matches, but "pdu_length = 2230\n" does not, since "0" is not the
// suffix. Every occurrence of the prefix is tried.
bool HoldsLength(std::string_view text, std::string_view prefix, std::string_view suffix)
{
    for (std::size_t at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        std::string_view rest = text.substr(at + prefix.size());
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        if (rest.starts_with("223") && rest.substr(3).starts_with(suffix))
            return true;
    }
    return false;
}

// Whether a line is an archive's header: CSV fields, one of them raw_data.
bool IsArchiveHeader(std::string_view line)
{
    // At least two fields are needed, so a lone "raw_data" line is not a header. The field is
    // compared case-sensitively after trimming.
    const std::vector<std::string> header = SplitCsvLine(line);
    return header.size() > 1
        && std::any_of(header.begin(), header.end(),
            [](const std::string& field) { return base::TrimSpaces(field) == "raw_data"; });
}

} // namespace

// Spaces are skipped only between pairs, and tabs not at all. An odd number of digits fails. Empty
// or all-space text succeeds with no bytes, so callers must check emptiness.
bool ReadHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        if (at + 1 >= text.size())
            return false;
        const int high = base::HexDigitValue(text[at]);
        const int low = base::HexDigitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        at += 2;
    }
    return true;
}

bool HoldsFrameDumps(std::string_view text)
{
    return text.find("***** VERBOSE PDU DEBUG PRINT ******") != std::string_view::npos
        || HoldsLength(text, "pdu_length = ", "\n") || HoldsLength(text, "pdu_length = ", "\r")
        || HoldsLength(text, "pdu length =", " bytes");
}

// Checked in this order: KISS by its first byte, an archive header, a SatNOGS line, a proxy
// record; anything else is a receiver log, with or without dumps.
ContainerKind RecogniseContainer(std::string_view head, std::string_view name)
{
    if (StartsKiss(head))
        return ContainerKind::kKissFile;
    const std::string_view text = WithoutMark(head);
    std::string_view rest;
    const std::string_view first = FirstFilledLine(text, &rest);
    if (IsArchiveHeader(first)) {
        // A frame archive's raw_data is hexadecimal; a beacon archive's is a JT4G message.
        const std::vector<std::string> header = SplitCsvLine(first);
        const auto column = std::find_if(header.begin(), header.end(),
            [](const std::string& field) { return base::TrimSpaces(field) == "raw_data"; });
        // The archive kind is decided by the first row's raw_data. Example: "0A1B" is hex and
        // means a frame archive; a JT4G message, or an empty field, means a beacon archive.
        const std::vector<std::string> row = SplitCsvLine(FirstFilledLine(rest));
        const std::size_t index = static_cast<std::size_t>(column - header.begin());
        std::vector<std::uint8_t> bytes;
        if (index < row.size())
            return ReadHexBytes(base::TrimSpaces(row[index]), bytes) && !bytes.empty()
                ? ContainerKind::kFrameArchive
                : ContainerKind::kBeaconArchive;
        // Without a row long enough to hold raw_data, only the file name decides: a name
        // containing "jt4g" in any case is a beacon archive.
        std::string lowerName(name);
        std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), base::FoldAsciiCase);
        return lowerName.find("jt4g") != std::string::npos ? ContainerKind::kBeaconArchive
                                                           : ContainerKind::kFrameArchive;
    }
    if (SatnogsExportReader::IsExportLine(first))
        return ContainerKind::kSatnogsExport;
    if (first.starts_with("Timestamp: ") && text.find("\nData: ") != std::string_view::npos)
        return ContainerKind::kProxyLog;
    if (first.starts_with("Timestamp: ")
        && TrimLeadingBlanks(FirstLine(rest)).starts_with("Nickname: "))
        return ContainerKind::kProxyLog;
    // Dumps are searched in the whole head, byte order mark included.
    return HoldsFrameDumps(head) ? ContainerKind::kReceiverDumps : ContainerKind::kReceiverLog;
}

std::optional<ContainerKind> RecogniseStart(
    std::string_view head, std::string_view name, bool complete)
{
    // A head that has grown to kRecogniseHeadBytes counts as complete, so a stream whose lines
    // never settle the kind still gets one.
    complete = complete || head.size() >= kRecogniseHeadBytes;
    if (StartsKiss(head))
        return ContainerKind::kKissFile;
    if (complete)
        return RecogniseContainer(head, name);
    // The first filled line, complete, and the complete lines after it.
    const std::string_view text = WithoutMark(head);
    std::string_view rest;
    // Only whole lines are considered. With no LF yet, rfind gives npos, npos + 1 wraps to 0, the
    // text is empty and nothing is told.
    const std::string_view first = FirstFilledLine(text.substr(0, text.rfind('\n') + 1), &rest);
    if (first.empty())
        return std::nullopt;
    // An archive's header waits for its first row; a proxy record's time for the station on
    // the very next line, or for a Data line further on. A header is told as the whole head
    // tells it, by its CSV fields (a quoted "raw""_data" is one).
    if (IsArchiveHeader(first) && FirstFilledLine(rest).empty())
        return std::nullopt;
    // The next line counts only once its LF has arrived, so a partly written "Nickname: " line
    // cannot decide too early.
    if (first.starts_with("Timestamp: ") && text.find("\nData: ") == std::string_view::npos
        && !(rest.find('\n') != std::string_view::npos
            && TrimLeadingBlanks(FirstLine(rest)).starts_with("Nickname: ")))
        return std::nullopt;
    return RecogniseContainer(head, name);
}

bool SortedAsAWhole(ContainerKind kind)
{
    return kind == ContainerKind::kFrameArchive || kind == ContainerKind::kSatnogsExport;
}

// Falls through to "file" for a value outside the enumerators.
std::string_view ContainerName(ContainerKind kind)
{
    switch (kind) {
    case ContainerKind::kReceiverLog:
        return "receiver log";
    case ContainerKind::kReceiverDumps:
        return "receiver log with frame dumps";
    case ContainerKind::kKissFile:
        return "KISS capture";
    case ContainerKind::kFrameArchive:
        return "frame archive";
    case ContainerKind::kBeaconArchive:
        return "beacon archive";
    case ContainerKind::kSatnogsExport:
        return "SatNOGS export";
    case ContainerKind::kProxyLog:
        return "downlink proxy log";
    }
    return "file";
}

void ContainerReader::CountNotice(std::uint64_t count, std::string_view one, std::string_view many)
{
    // Example: a count of 3 with the many form gives "3 rows hold no frame ...".
    if (count > 0)
        Notice(std::to_string(count) + " " + std::string(count == 1 ? one : many));
}

// Returns null for a receiver log, which has no container reader; callers must check for it.
std::unique_ptr<ContainerReader> MakeContainerReader(
    ContainerKind kind, const ContainerOutput& output)
{
    switch (kind) {
    case ContainerKind::kReceiverDumps:
        return std::make_unique<ReceiverDumpReader>(output);
    case ContainerKind::kKissFile:
        return std::make_unique<KissFileReader>(output);
    case ContainerKind::kFrameArchive:
        return std::make_unique<FrameArchiveReader>(output);
    case ContainerKind::kBeaconArchive:
        return std::make_unique<BeaconArchiveReader>(output);
    case ContainerKind::kSatnogsExport:
        return std::make_unique<SatnogsExportReader>(output);
    case ContainerKind::kProxyLog:
        return std::make_unique<ProxyLogReader>(output);
    case ContainerKind::kReceiverLog:
        break;
    }
    return nullptr;
}

} // namespace quillmoor::frames
