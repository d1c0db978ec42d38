// SPDX-License-Identifier: ISC
// The frames path against the text path: a run of frames read as a file of frames is read (the
// frame route: each frame's text without its header blocks, an image frame's dump taken without
// its text) gives the records, working values, message, hexdump, counter and captured frames
// of reading, as a log, the text the receiver prints for the same frames (the decoder's whole
// text: frame and packet header blocks, error lines and dumps). The input is cut into frames,
// each a length byte and that many bytes (a length byte above 223 stands for a longer frame, up
// to 1407 bytes), so frames of every size and content come in any order.
#include "frames/frame_decoder.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "ingest/frame_route.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "support/model_checks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace quillmoor;
using namespace quillmoor::testing_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at < size;) {
        const std::size_t wanted = data[at] <= 223 ? data[at] : 223 + (data[at] - 223u) * 37;
        const std::size_t length = std::min(wanted, size - at - 1);
        frames.emplace_back(data + at + 1, data + at + 1 + length);
        at += 1 + length;
    }

    // The frames path, as a file of frames takes it.
    model::Model& routed = FreshModel(0);
    present::HeadlessWindow routedWindow(routed);
    {
        frames::FrameDecoder decoder({.dumpImages = false, .headerBlocks = false});
        ingest::FrameRoute route(routed, routedWindow, decoder);
        const frames::ContainerOutput output = route.Output();
        for (const std::vector<std::uint8_t>& bytes : frames) {
            frames::Frame frame;
            frame.bytes = bytes;
            output.frame(std::move(frame));
        }
        route.Finish();
    }

    // The text path: the receiver's text, its lines ending in LF, read as a log of it is.
    model::Model& printed = FreshModel(1);
    present::HeadlessWindow printedWindow(printed);
    {
        frames::FrameDecoder printer;
        std::string text;
        for (const std::vector<std::uint8_t>& bytes : frames)
            printer.Decode(bytes, text);
        ingest::ReceiverLogParser parser(printed, printedWindow);
        ingest::LineSplitter splitter(true);
        const auto onLine = [&parser](std::string_view line, const ingest::LineMarks& marks) {
            parser.ParseLine(line, marks);
        };
        splitter.Feed(text, onLine);
        splitter.Finish(onLine);
        parser.Finish();
    }

    FUZZ_CHECK_EMPTY(ModelDifference(routed, printed));
    FUZZ_CHECK_EMPTY(WindowDifference(routedWindow, printedWindow));
    FUZZ_CHECK(routed.captures.size() == printed.captures.size(), "captured frames counted apart");
    for (std::size_t i = 0; i < routed.captures.size(); ++i) {
        const auto a = routed.captures.Bytes(i), b = printed.captures.Bytes(i);
        FUZZ_CHECK(std::equal(a.begin(), a.end(), b.begin(), b.end()),
            "captured frame " + std::to_string(i) + " differs");
    }
    return 0;
}
