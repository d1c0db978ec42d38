// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"
#include "frames/frame_decoder.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/model.h"
#include "present/window_port.h"

#include <functional>
#include <optional>
#include <string>

namespace quillmoor::ingest {

// The road of a file of frames into the model: each frame's text, as the receiver would have
// printed it, goes through the log parser under the frame's receive time as the current time
// stamp; an image frame's bytes go to the hexdump as its dump would have put them; text a
// container passes through (a receiver log with later dumps) is parsed as it stands; a beacon
// report goes to `onBeacon` (the beacon decoder's floor is not this one), or is counted when
// there is none. One parser per file, as for a log; the frame decoder is the caller's, so that
// a packet cut between two files of one run is still read whole.
class FrameRoute {
public:
    FrameRoute(model::Model& model, present::WindowPort& window, frames::FrameDecoder& decoder,
        std::function<void(frames::BeaconRow&&)> onBeacon = {});

    // The name the captured frames give as their source (the file's path, the stream's address).
    void SetSourceName(std::string_view name);

    // How the lines of text a container passes through end (a receiver log's own lines): with
    // `lfEndsLine` (the default) every LF ends one, as in an LF-only log; without it only CR and
    // CR LF do, as in a log that holds CR LF pairs. The frames' own texts always end in LF.
    void SetTextLfEndsLine(bool lfEndsLine) { textSplitter_.SetLfEndsLine(lfEndsLine); }

    // Beacon reports that had nowhere to go.
    std::uint64_t unreadBeacons() const { return unreadBeacons_; }
    // Whether the container gave nothing at all: no frame, no text, no beacon report.
    bool tookNothing() const { return !tookSomething_; }

    // Where a container reader hands its content.
    frames::ContainerOutput Output();

    // The end-of-file steps of the parser: scroll range, counter, channel 0 selected.
    void Finish();

private:
    void TakeFrame(frames::Frame&& frame);
    // A demod's frames ended (a listener's connection closed): its packet decoders go, the
    // record its text left open is finished, the section closed, and the parser starts afresh,
    // so that the next connection's lines fill nothing of it.
    void EndDemod(std::string_view demod);
    void TakeText(std::string_view text);
    void TakeFrameText(std::string_view text);
    void TakeBeacon(frames::BeaconRow&& row);

    model::Model& model_;
    present::WindowPort& window_;
    frames::FrameDecoder& decoder_;
    std::optional<ReceiverLogParser> parser_;
    LineSplitter splitter_; // the frames' texts
    LineSplitter textSplitter_; // the text passed through
    std::string text_;
    std::uint32_t source_ = 0;
    std::function<void(frames::BeaconRow&&)> onBeacon_;
    std::uint64_t unreadBeacons_ = 0;
    bool tookSomething_ = false;
};

// What a file holds, by its first 64 kB and its name: a receiver log unless it is a container
// of frames (or a receiver log with dumps only the frame route reads). A file that cannot be
// read is left to the log's own reading, which says why.
frames::ContainerKind RecogniseFile(const std::string& path);

// The decoder every image frame of a run's files shares with the rest of them.
frames::FrameDecoder MakeRunDecoder();

} // namespace quillmoor::ingest
