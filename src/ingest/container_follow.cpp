// SPDX-License-Identifier: ISC
#include "ingest/container_follow.h"

#include "frames/date_time.h"
#include "frames/kiss_file.h"
#include "frames/receiver_dumps.h"

#include <algorithm>
#include <filesystem>

namespace quillmoor::ingest {

// Members are built in their order in the class: `tail_` comes before `name_`, so the path `name_`
// reads is already set. By default `clock_` stamps frames with the current date and time as text.
ContainerFollower::ContainerFollower(model::Model& model, present::WindowPort& window,
    std::string path, int inputDescriptor, std::function<void(frames::BeaconRow&&)> onBeacon)
    : model_(model)
    , window_(window)
    , tail_(std::move(path), inputDescriptor)
    , name_(std::filesystem::path(tail_.path()).filename().string())
    , onBeacon_(std::move(onBeacon))
    , clock_([] { return frames::DateTimeText(frames::NowMilliseconds()); })
{
}

ContainerFollower::~ContainerFollower() = default;

TailStep ContainerFollower::Read(std::size_t most)
{
    // Once read whole or finished, Read takes no more bytes and returns an empty step.
    if (readOnce_ || finished_)
        return {};
    // Up to `most` bytes go to Take. A truncation or replacement seen on the way goes to Restart
    // before the new content's bytes.
    TailStep step = tail_.Read([this](std::string_view bytes) { Take(bytes); },
        [this](FollowRestart restart) { Restart(restart); }, most);
    if (!kind_ && tail_.ended())
        Decide(true); // standard input ended before its first bytes told its kind
    // A container sorted as a whole is read to the end it has now, and no further.
    const bool atEnd = tail_.standardInput() ? tail_.ended() : !step.more && !step.missing;
    if (kind_ && frames::SortedAsAWhole(*kind_) && atEnd) {
        // Finishing here flushes the reader's last rows and gives its notices, since this content
        // is never read again.
        End(true);
        readOnce_ = true;
        notices_.push_back(tail_.path() + " (" + std::string(frames::ContainerName(*kind_))
            + ") was read once: its rows are sorted as a whole, so rows added later are not"
              " followed");
    }
    return step;
}

void ContainerFollower::Take(std::string_view bytes)
{
    if (!kind_) {
        // The head takes at most kRecogniseHeadBytes. Bytes past that room stay in `bytes` and are
        // fed once the kind is known.
        const std::size_t room
            = frames::kRecogniseHeadBytes - std::min(head_.size(), frames::kRecogniseHeadBytes);
        head_.append(bytes.substr(0, room));
        bytes.remove_prefix(std::min(room, bytes.size()));
        Decide(false);
        // Decide(false) can settle the kind before the head is full. It then feeds the head, and
        // the rest of this read follows it in order.
        if (!kind_)
            return; // the head is not full yet, so nothing was left over
    }
    Feed(bytes);
}

void ContainerFollower::Decide(bool complete)
{
    // With `complete`, the recogniser must decide from a head that will not grow, such as a file
    // shorter than the head.
    const std::optional<frames::ContainerKind> kind
        = frames::RecogniseStart(head_, name_, complete);
    if (!kind)
        return;
    Start(*kind);
    // The head is moved out and cleared first, because a moved-from string's contents are
    // unspecified and the head must be empty for the next content.
    const std::string head = std::move(head_);
    head_.clear();
    Feed(head);
}

void ContainerFollower::Start(frames::ContainerKind kind)
{
    kind_ = kind;
    if (kind == frames::ContainerKind::kReceiverLog
        || kind == frames::ContainerKind::kReceiverDumps) {
        // Both receiver kinds are read as text through one LogReader. The dumps reader in front
        // hands its text straight on, and turns its frames into text.
        log_ = std::make_unique<LogReader>(model_, window_, true);
        log_->SwitchToCrLfAtFirstPair();
        log_->SetSourceName(tail_.path());
        log_->SetMaxLine(maxLine_, [this](const std::string& text) { notices_.push_back(text); });
        frames::ContainerOutput output;
        output.text = [this](std::string_view text) { log_->Feed(text); };
        output.frame = [this](frames::Frame&& frame) { TakeDumpedFrame(std::move(frame)); };
        dumps_ = frames::MakeContainerReader(frames::ContainerKind::kReceiverDumps, output);
        // The static_cast relies on MakeContainerReader returning a ReceiverDumpReader for
        // kReceiverDumps.
        static_cast<frames::ReceiverDumpReader&>(*dumps_).SwitchToCrLfAtFirstPair();
        return;
    }
    // The route is made before the reader, because the reader is built from the route's outputs.
    route_ = std::make_unique<FrameRoute>(model_, window_, frameDecoder_, onBeacon_);
    route_->SetSourceName(tail_.path());
    reader_ = frames::MakeContainerReader(kind, route_->Output());
    if (kind == frames::ContainerKind::kKissFile) {
        auto& kiss = static_cast<frames::KissFileReader&>(*reader_);
        kiss.SettleEarly();
        // The lambda calls `clock_` at each stamp, so a SetClock made after Start still takes
        // effect.
        kiss.StampWith([this] { return clock_(); });
    }
}

void ContainerFollower::Feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // When both are null (the kind is not yet known) the bytes are dropped; Take keeps such bytes
    // in the head instead.
    if (dumps_)
        dumps_->Feed(bytes);
    else if (reader_)
        reader_->Feed(bytes);
}

void ContainerFollower::TakeDumpedFrame(frames::Frame&& frame)
{
    // The receiver's text for the frame, its image dump included, read with the log's lines;
    // once the log's lines end in CR LF, so do the frame's.
    frameText_.clear();
    // This decoder writes image dumps too, so the log reader sees the frame as the receiver would
    // have printed it.
    textDecoder_.Decode(frame.bytes, frameText_);
    if (log_->SawCrLf()) {
        std::string crlf;
        // The extra sixteenth is room for the added CRs, so most frames need no reallocation.
        crlf.reserve(frameText_.size() + frameText_.size() / 16);
        for (const char c : frameText_) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        frameText_ = std::move(crlf);
    }
    log_->Feed(frameText_);
}

void ContainerFollower::End(bool finish)
{
    const std::string prefix = tail_.path() + " ("
        + std::string(frames::ContainerName(kind_.value_or(frames::ContainerKind::kReceiverLog)))
        + "): ";
    if (dumps_) {
        if (finish) {
            // The dumps reader finishes first, so its last frame's text reaches the log before the
            // log's own end runs.
            dumps_->Finish();
            log_->Finish();
            for (const std::string& notice : dumps_->Notices())
                notices_.push_back(prefix + notice);
        }
        dumps_.reset();
        log_.reset();
    }
    if (reader_) {
        if (finish) {
            // The reader finishes before the route, so its last frames are routed before the route
            // flushes its parser.
            reader_->Finish();
            route_->Finish();
            for (const std::string& notice : reader_->Notices())
                notices_.push_back(prefix + notice);
            if (route_->tookNothing())
                notices_.push_back(prefix + "nothing could be read from it.");
            if (const std::uint64_t count = route_->unreadBeacons(); count > 0)
                notices_.push_back(tail_.path() + ": " + std::to_string(count)
                    + (count == 1 ? " beacon report was" : " beacon reports were")
                    + " not read here; the command-line tool reads them");
        }
        reader_.reset();
        route_.reset();
    }
}

void ContainerFollower::Restart(FollowRestart restart)
{
    // The old file's last bytes were read: a replaced file is ended as a file is; a truncated
    // one's partial line or frame is dropped, since the bytes it was made of are gone.
    if (!kind_ && restart == FollowRestart::kReplaced)
        Decide(true);
    // A truncation ends the content without `finish`, dropping what waited, since those bytes are
    // gone.
    End(restart == FollowRestart::kReplaced);
    // The kind is cleared, so the next bytes collect in the head and are recognised anew.
    kind_.reset();
    head_.clear();
}

void ContainerFollower::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    // A read-once container was already ended when it was read through.
    if (readOnce_)
        return;
    // A short file or input whose head never filled is recognised now from what there is.
    if (!kind_)
        Decide(true);
    End(true);
}

void ContainerFollower::NameSourceAgain()
{
    // Only the readers that exist take the new source; the source numbers are looked up again by
    // path.
    if (log_)
        log_->SetSourceName(tail_.path());
    if (route_)
        route_->SetSourceName(tail_.path());
}

std::vector<std::string> ContainerFollower::TakeNotices()
{
    // The moved-from vector is cleared so the next notices start from a known empty state.
    std::vector<std::string> notices = std::move(notices_);
    notices_.clear();
    return notices;
}

} // namespace quillmoor::ingest
