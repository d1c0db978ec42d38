// SPDX-License-Identifier: ISC
#pragma once

#include "frames/container.h"
#include "frames/kiss.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmoor::frames {

// A file (or stream) of KISS frames, each a whole downlink frame. Two styles exist: the
// demod's own capture, the frame right between the FENDs, and gr-satellites' files, where a
// command byte 00 precedes each frame and, since 2020, a frame of command 09 with eight bytes
// of milliseconds since 1970 gives the next frame's receive time. Every DSLWP frame begins with
// 09 or 19, so the first byte alone cannot tell them apart: the lengths of the first frames do
// (223 bytes the one, 224 and 9 the other). Frames wait only until the style is known, so a
// capture of any size streams through in constant memory.
class KissFileReader : public ContainerReader {
public:
    // How many frames are looked at before the style is settled.
    static constexpr std::size_t kStyleFrames = 16;

    enum class Style { kUnknown, kPlain, kCommandBytes };

    // `arrivalTime`, when given, stamps each frame of a stream that carries no times of its
    // own with the moment it was read (the demod's live stream).
    explicit KissFileReader(
        const ContainerOutput& output, std::size_t maxFrame = FrameKiss::kDefaultMaxFrame)
        : ContainerReader(output)
        , kiss_(maxFrame)
    {
    }

    void Feed(std::string_view bytes) override;
    void Finish() override;

    // Settles the style at once (a live stream of the demod has no command bytes).
    void SetStyle(Style style) { style_ = style; }
    // Settles the style at the first frame whose length tells it, rather than after the first
    // frames: a capture followed while it is written gets a frame every few seconds, and its
    // frames should not wait for the next ones.
    void SettleEarly() { settleEarly_ = true; }
    Style style() const { return style_; }
    // Frames dropped for their length so far, and bytes of an unfinished frame held.
    std::uint64_t dropped() const { return kiss_.dropped(); }
    std::size_t Pending() const { return kiss_.Pending(); }
    // Called for every frame of a stream without times, for its receive time text.
    void StampWith(std::function<std::string()> now) { now_ = std::move(now); }

private:
    struct Held {
        std::vector<std::uint8_t> bytes;
        std::uint64_t offset;
    };

    void Take(std::span<const std::uint8_t> frame, std::uint64_t offset);
    void Settle();
    void Emit(std::span<const std::uint8_t> frame, std::uint64_t offset);

    FrameKiss kiss_;
    Style style_ = Style::kUnknown;
    std::vector<Held> held_;
    std::optional<std::int64_t> timestamp_; // from the last 09 frame, for the next data frame
    std::function<std::string()> now_;
    std::uint64_t otherCommands_ = 0;
    bool settleEarly_ = false;
    bool started_ = false; // a byte other than a blank has come
};

} // namespace quillmoor::frames
