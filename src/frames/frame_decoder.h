// SPDX-License-Identifier: ISC
#pragma once

#include "frames/kiss.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::frames {

// What the frame header's first two bytes say.
struct FrameHeader {
    std::uint32_t version = 0;
    std::uint32_t spacecraftId = 0;
    std::uint32_t virtualChannel = 0;
};

// The header of a frame of 5 bytes or more.
FrameHeader ReadFrameHeader(std::span<const std::uint8_t> frame);

// The virtual channel of image packets: its frames are dumped, never decoded.
inline constexpr std::uint32_t kImageChannel = 1;

// Turns whole downlink frames into what the receiver prints for them: the frame header block,
// then for an image frame the hex dump of its data field, for a telemetry frame (virtual
// channels 0 and 2) the blocks of every packet that ends in it. Each demod has one packet
// decoder per virtual channel that lives as long as the decoder, as the receiver behind one
// demod has: a packet that begins in one frame ends in the next frame of its channel, whatever
// frames of other channels come between. Which decoder a frame feeds is chosen by the demod
// that received it and its virtual channel, never by the spacecraft id its header claims: the
// receiver never looks at the id, so a garbage frame whose header claims another spacecraft on
// VC0 goes into the VC0 stream all the same. Neither counters nor pointers of the header are
// used: a lost frame garbles the packet it cut, as it does in the receiver.
class FrameDecoder {
public:
    struct Options {
        // Whether an image frame's data field is dumped into the text. Off when the caller
        // captures the image frames itself (Decode returns their data field).
        bool dumpImages = true;
        // Whether the frame and packet header blocks and the error lines are printed. None of
        // their lines changes a record, a message or the hexdump when the log parser reads
        // them, so the route from frames to records leaves them out; the texts are otherwise
        // the same.
        bool headerBlocks = true;
    };

    FrameDecoder() = default;
    explicit FrameDecoder(const Options& options)
        : options_(options)
    {
    }

    // Appends the receiver's text for one frame to `text`. Returns the data field of an image
    // frame (a view into `frame`), an empty span otherwise; `isImage` tells an image frame with
    // an empty data field apart. `demod` names the demod that received the frame where one
    // source brings the frames of several (a frame's `demod`); empty for the only one.
    std::span<const std::uint8_t> Decode(std::span<const std::uint8_t> frame, std::string& text,
        bool* isImage = nullptr, std::string_view demod = {});

    // Drops the packet decoders of a demod whose stream has ended, with what they held: a
    // packet left unfinished is lost, not continued by a later stream.
    void Forget(std::string_view demod);

    // Bytes of unfinished packets held across frames, over all channels.
    std::size_t Pending() const;

private:
    Options options_;
    // One demod's decoders, for virtual channels 0 and 2.
    struct Demod {
        PacketKiss vc0, vc2;
    };
    std::map<std::string, Demod, std::less<>> demods_;
};

} // namespace quillmoor::frames
