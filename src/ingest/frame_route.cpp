// SPDX-License-Identifier: ISC
#include "ingest/frame_route.h"

#include "base/files.h"
#include "frames/receiver_text.h"

#include <filesystem>

namespace quillmoor::ingest {

// `parser_` is an optional built in place, so EndDemod can replace it with a fresh one. Container
// text and frame text have separate splitters, so a partial line of one never joins a line of the
// other.
FrameRoute::FrameRoute(model::Model& model, present::WindowPort& window,
    frames::FrameDecoder& decoder, std::function<void(frames::BeaconRow&&)> onBeacon)
    : model_(model)
    , window_(window)
    , decoder_(decoder)
    , parser_(std::in_place, model, window)
    , splitter_(true)
    , textSplitter_(true)
    , onBeacon_(std::move(onBeacon))
{
}

void FrameRoute::SetSourceName(std::string_view name)
{
    // The source number is kept so that a parser made anew after EndDemod gets the same source.
    source_ = model_.captures.Source(name);
    parser_->SetSource(source_);
}

frames::ContainerOutput FrameRoute::Output()
{
    frames::ContainerOutput output;
    output.frame = [this](frames::Frame&& frame) {
        tookSomething_ = true;
        TakeFrame(std::move(frame));
    };
    output.text = [this](std::string_view text) {
        // Empty text does not count as having taken something; any frame or beacon does.
        tookSomething_ = tookSomething_ || !text.empty();
        TakeText(text);
    };
    output.beacon = [this](frames::BeaconRow&& row) {
        tookSomething_ = true;
        TakeBeacon(std::move(row));
    };
    output.demodEnded = [this](std::string_view demod) { EndDemod(demod); };
    return output;
}

void FrameRoute::TakeText(std::string_view text)
{
    textSplitter_.Feed(text,
        [this](std::string_view line, const LineMarks& marks) { parser_->ParseLine(line, marks); });
}

void FrameRoute::TakeFrameText(std::string_view text)
{
    splitter_.Feed(text,
        [this](std::string_view line, const LineMarks& marks) { parser_->ParseLine(line, marks); });
}

void FrameRoute::TakeFrame(frames::Frame&& frame)
{
    // A frame without a receive time keeps the timestamp set by the frame before it.
    if (!frame.receiveTime.empty())
        model_.currentTimestamp = frame.receiveTime;
    text_.clear();
    bool isImage = false;
    // The decoder is the caller's, so its state carries from one frame to the next.
    const auto data = decoder_.Decode(frame.bytes, text_, &isImage, frame.demod);
    // The records this frame's packets open carry its stations, and are its own.
    model_.currentFrame.active = true;
    // The current frame is marked active only while this frame's text is parsed, so only records
    // opened by this frame's lines get its stations.
    model_.currentFrame.stations = frame.stations;
    TakeFrameText(text_);
    model_.currentFrame.active = false;
    model_.currentFrame.stations.clear();
    if (isImage) {
        // The bytes a dump of the frame would have captured. An image frame opens no record,
        // so its stations and time move to the capture.
        parser_->TakeImageDump(data,
            {source_, frame.line != 0 ? frame.line : frame.offset, std::move(frame.stations),
                std::move(frame.receiveTime)});
        window_.Yield();
    }
}

void FrameRoute::TakeBeacon(frames::BeaconRow&& row)
{
    if (onBeacon_)
        onBeacon_(std::move(row));
    else
        ++unreadBeacons_;
}

void FrameRoute::Finish()
{
    const auto onLine = [this](std::string_view line, const LineMarks& marks) {
        parser_->ParseLine(line, marks);
    };
    // One empty line for a file that brought nothing, as for an empty log; otherwise only what
    // waits for a line end.
    if (textSplitter_.LinesCut() == 0 && splitter_.LinesCut() == 0
        && !textSplitter_.HoldsPartialLine() && !splitter_.HoldsPartialLine()) {
        splitter_.Finish(onLine);
    } else {
        // Each splitter is finished only if it holds a partial line, so a file that ends with a
        // line end gets no extra empty line.
        if (textSplitter_.HoldsPartialLine())
            textSplitter_.Finish(onLine);
        if (splitter_.HoldsPartialLine())
            splitter_.Finish(onLine);
    }
    parser_->Finish();
}

void FrameRoute::EndDemod(std::string_view demod)
{
    // A demod's end resets the decoder's state for it and ends the parser as at the end of a file.
    // The cleared section and a fresh parser on the same source keep the next demod's lines from
    // continuing the old records.
    decoder_.Forget(demod);
    Finish();
    model_.currentSection.clear();
    parser_.emplace(model_, window_);
    parser_->SetSource(source_);
}

frames::ContainerKind RecogniseFile(const std::string& path)
{
    constexpr std::size_t kHead = 64 * 1024;
    std::string head;
    std::string error;
    base::BlockReadOptions options;
    options.blockSize = kHead;
    // Only the first 64 KiB block is read, since the callback returns false to stop. If no block
    // comes, `head` stays empty and the error text goes unread.
    base::ReadLogBlocks(
        path,
        [&head](std::string_view block) {
            head.assign(block);
            return false;
        },
        &error, options);
    return frames::RecogniseContainer(head, std::filesystem::path(path).filename().string());
}

frames::FrameDecoder MakeRunDecoder()
{
    // These are the same options as ContainerFollower's frame decoder: no image dumps and no
    // header blocks.
    return frames::FrameDecoder({.dumpImages = false, .headerBlocks = false});
}

} // namespace quillmoor::ingest
