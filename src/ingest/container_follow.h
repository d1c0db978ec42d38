// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"
#include "frames/frame.h"
#include "frames/frame_decoder.h"
#include "ingest/frame_route.h"
#include "ingest/log_follow.h"
#include "ingest/log_reader.h"
#include "model/model.h"
#include "present/window_port.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ingest {

// A followed file, or standard input, of any kind Quillmoor opens, read as it grows. Its kind
// is told by its first bytes, as soon as they tell it (frames::RecogniseStart); until then the
// bytes wait, which costs a receiver log nothing since its first line waits for its line end
// anyway.
//
// A receiver log is read as LogFollower reads it, through one LogReader, with one step in
// front: dumps the log parser cannot read as they stand (GNU Radio 3.9 and later, whole
// 223-byte frames) are made readable wherever in the log they come, so a log that starts
// without them and dumps later is read as one that had them from its first line. A file of
// frames (a KISS capture, a proxy log, a beacon archive) goes through the frame route as it
// comes: the KISS and packet decoders keep their state from one read to the next, so a frame
// cut between two reads is completed by the next one. A KISS capture without times of its
// own stamps each frame with the moment it was read. A container sorted as a whole (the
// frame archive, a SatNOGS export) is read once, to the end it has when it is first read
// through, and then followed no further, which a notice says.
//
// After a truncation or replacement the new content is told anew from its first bytes;
// records already stored stay, the packet decoders carry on as one receiver's would.
class ContainerFollower {
public:
    ContainerFollower(model::Model& model, present::WindowPort& window, std::string path,
        int inputDescriptor = STDIN_FILENO, std::function<void(frames::BeaconRow&&)> onBeacon = {});
    ~ContainerFollower();

    TailStep Read(std::size_t most = kFollowReadLimit);

    // Ends the follow as the end of a file: a partial line or frame is read as it stands where
    // its kind allows, the end-of-file steps run, and what the readers skipped is said.
    void Finish();

    const FileTail& tail() const { return tail_; }
    // The kind of what is followed, once its first bytes told it.
    std::optional<frames::ContainerKind> kind() const { return kind_; }
    // Whether a container sorted as a whole was read to its end and is followed no further.
    bool readOnce() const { return readOnce_; }

    // Whole sentences for the user gathered since the last call, each naming the path: what a
    // reader skipped, and that a file was read once.
    std::vector<std::string> TakeNotices();

    // Names the source of the captured frames again, in a model that was replaced (the
    // window's Clear Records): the old model's source numbers mean nothing in the new one.
    void NameSourceAgain();

    // Lines of a receiver log longer than `maxLine` bytes are skipped past their end, each
    // told in the notices (kDefaultMaxLine unless set). Set before the first read.
    void SetMaxLine(std::uint64_t maxLine) { maxLine_ = maxLine; }

    // The receive time given to frames of a stream without times of their own (the moment
    // they are read, by default).
    void SetClock(std::function<std::string()> clock) { clock_ = std::move(clock); }

private:
    void Take(std::string_view bytes);
    void Decide(bool complete);
    void Start(frames::ContainerKind kind);
    void Feed(std::string_view bytes);
    // Ends the reading of the content in hand; `finish` hands over what waits for the end.
    void End(bool finish);
    void TakeDumpedFrame(frames::Frame&& frame);
    void Restart(FollowRestart restart);

    model::Model& model_;
    present::WindowPort& window_;
    FileTail tail_;
    std::string name_; // the file name, for kinds told by it
    std::function<void(frames::BeaconRow&&)> onBeacon_;
    std::function<std::string()> clock_;

    std::string head_; // the first bytes, while they do not tell the kind
    std::optional<frames::ContainerKind> kind_;
    bool readOnce_ = false;
    bool finished_ = false;

    // A receiver log: its dumps made readable, then the one reader of its text.
    std::unique_ptr<frames::ContainerReader> dumps_;
    std::unique_ptr<LogReader> log_;
    frames::FrameDecoder textDecoder_ {{.dumpImages = true, .headerBlocks = false}};
    std::string frameText_;

    // A file of frames: its reader and the route into the model.
    frames::FrameDecoder frameDecoder_ {{.dumpImages = false, .headerBlocks = false}};
    std::unique_ptr<FrameRoute> route_;
    std::unique_ptr<frames::ContainerReader> reader_;

    std::vector<std::string> notices_;
    std::uint64_t maxLine_ = kDefaultMaxLine;
};

} // namespace quillmoor::ingest
