// SPDX-License-Identifier: ISC
// The frame decoder over any run of frames: the input is cut into frames, each a length byte
// and that many bytes, so frames of every size and content come in any order. The decoder's
// text must be the plain reading's (the packet decoders' state carried across frames, one per
// virtual channel whatever spacecraft id a frame claims), the image frames' data fields are
// handed back whole, and no packet decoder ever holds more than its 1024 bytes.
#include "frames/frame_decoder.h"
#include "frames/receiver_model.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace quillmoor::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FrameDecoder decoder;
    FrameDecoder capturing({.dumpImages = false});
    plain::Receiver receiver;
    std::string text, captured, expected;
    std::size_t channels = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const std::vector<std::uint8_t> frame(data + at + 1, data + at + 1 + length);
        at += 1 + length;
        bool isImage = false;
        const auto field = decoder.Decode(frame, text, &isImage);
        FUZZ_CHECK(isImage == (frame.size() >= 5 && ((frame[1] >> 1) & 7) == 1), "image flag");
        FUZZ_CHECK(field.size() == (isImage ? frame.size() - 5 : 0), "image data field");
        capturing.Decode(frame, captured);
        receiver.Frame(frame, expected);
        channels = receiver.channels.size();
        FUZZ_CHECK(decoder.Pending() <= channels * 1024, "a packet decoder holds too much");
    }
    FUZZ_CHECK(text == expected, "the text differs from the plain reading's");
    FUZZ_CHECK(captured.size() <= text.size(), "capturing printed more than dumping");
    return 0;
}
