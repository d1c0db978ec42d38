// SPDX-License-Identifier: ISC
// The frame route's speed and memory, run by hand (Qt-free):
//   frames_bench archive [RUNS]   a generated archive of 21,000 frames with the mission's mix
//                                 of channels (written to a temporary file), read and decoded
//                                 into records RUNS times; reading (file, rows, sort, copies)
//                                 and decoding (frames -> receiver text -> parser) timed apart
//   frames_bench kiss [MB]        a KISS capture of MB megabytes (1024 by default) generated
//                                 block by block and streamed through the reader, the decoder
//                                 and the parser; prints the peak resident memory before and
//                                 after, which must not grow with the capture
//   frames_bench capture MB [PCT]  writes a KISS capture of MB megabytes to standard output,
//                                 PCT percent of its frames image frames (70 by default), for
//                                 bench/frames_stream.sh to pipe through quillmoor-cli
// Times are processor seconds (medians), which other work on a shared machine does not inflate.
#include "frames/container.h"
#include "frames/date_time.h"
#include "frames/frame_decoder.h"
#include "frames/kiss_file.h"
#include "frames/receiver_text.h"
#include "ingest/line_splitter.h"
#include "ingest/parser.h"
#include "model/model.h"
#include "present/headless_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmoor;
using namespace quillmoor::frames;

namespace {

double CpuNow()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

long PeakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

using Bytes = std::vector<std::uint8_t>;

void AppendKiss(Bytes& stream, const Bytes& packet)
{
    stream.push_back(0xC0);
    for (const std::uint8_t byte : packet) {
        if (byte == 0xC0 || byte == 0xDB) {
            stream.push_back(0xDB);
            stream.push_back(byte == 0xC0 ? 0xDC : 0xDD);
        } else {
            stream.push_back(byte);
        }
    }
    stream.push_back(0xC0);
}

Bytes Packet(std::mt19937& random, std::uint8_t nid, std::size_t length)
{
    Bytes packet = {0x00, nid, 0xC0, 0x01, static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length), 0x00};
    for (std::size_t i = 0; i < length; ++i)
        packet.push_back(static_cast<std::uint8_t>(random()));
    if (nid != 0xAC)
        packet[7 + 41] = 5; // a known AGC flag
    return packet;
}

// `count` frames of a spacecraft's channel: telemetry packets cut across frames on channels 0
// and 2, random image packets on 1, random junk on the others.
std::vector<Bytes> ChannelFrames(
    std::mt19937& random, std::uint32_t id, std::uint32_t channel, std::size_t count)
{
    std::vector<Bytes> frames;
    Bytes stream;
    std::size_t used = 0;
    for (std::size_t n = 0; n < count; ++n) {
        Bytes frame = {static_cast<std::uint8_t>(id >> 4),
            static_cast<std::uint8_t>((id & 15) << 4 | channel << 1), static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n), channel == 1 ? std::uint8_t {255} : std::uint8_t {0}};
        if (channel == 0 || channel == 2) {
            while (stream.size() - used < 218) {
                stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(used));
                used = 0;
                AppendKiss(
                    stream, random() % 2 ? Packet(random, 0xAC, 193) : Packet(random, 0x0F, 72));
            }
            frame.insert(frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(used),
                stream.begin() + static_cast<std::ptrdiff_t>(used + 218));
            used += 218;
        } else {
            for (int i = 0; i < 218; ++i)
                frame.push_back(static_cast<std::uint8_t>(random()));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The mission's mix: B1 VC1 15,698; B1 VC0 2,924; B0 VC0 1,270; B0 VC2 707; B1 VC2 139;
// B0 VC1 46; A1 VC0 37; channels 3 to 7 124 in all: 20,945 frames, and 55 more image frames.
std::string MakeArchive(std::size_t& frameCount)
{
    std::mt19937 random(2019);
    struct Mix {
        std::uint32_t id, channel;
        std::size_t count;
    };
    const Mix mix[] = {{0x193, 1, 15753}, {0x193, 0, 2924}, {0x093, 0, 1270}, {0x093, 2, 707},
        {0x193, 2, 139}, {0x093, 1, 46}, {0x192, 0, 37}, {0x193, 5, 124}};
    std::vector<std::vector<Bytes>> channels;
    std::size_t total = 0;
    for (const Mix& m : mix) {
        channels.push_back(ChannelFrames(random, m.id, m.channel, m.count));
        total += m.count;
    }
    // Each frame at a random place in time, channels keeping their own order; a tenth of them
    // come from a second station as well.
    std::vector<std::size_t> next(channels.size(), 0);
    std::string csv = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,"
                      "server_receive_time,raw_data,remark\n";
    std::int64_t time = 1534000000000;
    static const char digits[] = "0123456789abcdef";
    std::vector<std::string> rows;
    for (std::size_t done = 0; done < total;) {
        const std::size_t c = random() % channels.size();
        if (next[c] == channels[c].size())
            continue;
        const Bytes& frame = channels[c][next[c]++];
        ++done;
        time += 14000 + random() % 15000;
        std::string hex;
        for (const std::uint8_t byte : frame) {
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        const std::string stamp = DateTimeText(time) + ".123";
        rows.push_back("DSLWP-B,1,BG2BHC," + stamp + "," + stamp + "," + hex + ",");
        if (random() % 10 == 0)
            rows.push_back(
                "DSLWP-B,1,PI9CAM," + stamp + "," + DateTimeText(time + 61000) + ".5," + hex + ",");
    }
    std::shuffle(rows.begin(), rows.end(), random);
    for (const std::string& row : rows)
        csv += row + "\n";
    frameCount = total;
    return csv;
}

// A window that counts the hexdump text of the frames it is given: the captured frames of a
// capture of a gigabyte are a gigabyte by their nature, which is no working memory of the
// route, so the benchmark can leave them out of the model.
class CountingWindow : public present::HeadlessWindow {
public:
    using present::HeadlessWindow::HeadlessWindow;
    void AppendFrame(std::span<const std::uint8_t> frame) override
    {
        counted += frame.size() * 3 + 2;
    }
    bool keep = true;
    std::uint64_t counted = 0;
};

// Frames to records: each frame's receiver text through one parser, under its receive time.
class FrameRoute {
public:
    explicit FrameRoute(bool keepHexdump = true)
        : parser_(model_, window_)
        , splitter_(true)
    {
        window_.keep = keepHexdump;
    }

    void Take(const Frame& frame)
    {
        if (!frame.receiveTime.empty())
            model_.currentTimestamp = frame.receiveTime;
        text_.clear();
        bool isImage = false;
        const auto data = decoder_.Decode(frame.bytes, text_, &isImage);
        splitter_.Feed(text_, [this](std::string_view line, const ingest::LineMarks& marks) {
            parser_.ParseLine(line, marks);
        });
        if (isImage) {
            const auto captured = data.first(std::min(data.size(), kHexdumpBytes));
            if (window_.keep)
                model_.captures.Add(captured, {});
            window_.AppendFrame(captured);
        }
    }
    void Finish() { parser_.Finish(); }
    const model::Model& model() const { return model_; }
    const CountingWindow& window() const { return window_; }

private:
    model::Model model_;
    CountingWindow window_ {model_};
    ingest::ReceiverLogParser parser_;
    ingest::LineSplitter splitter_;
    FrameDecoder decoder_ {{.dumpImages = false, .headerBlocks = false}};
    std::string text_;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Archive(int runs)
{
    std::size_t generated = 0;
    const std::string csv = MakeArchive(generated);
    const fs::path path = fs::temp_directory_path() / "quillmoor_frames_bench.csv";
    std::ofstream(path, std::ios::binary) << csv;
    std::vector<double> reading, decoding, texting;
    std::size_t frames = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = CpuNow();
        std::ifstream file(path, std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<Frame> read;
        ContainerOutput output;
        output.frame = [&read](Frame&& frame) { read.push_back(std::move(frame)); };
        const auto reader = MakeContainerReader(RecogniseContainer(bytes, path.string()), output);
        reader->Feed(bytes);
        reader->Finish();
        const double decodeStart = CpuNow();
        auto route = std::make_unique<FrameRoute>();
        for (const Frame& frame : read)
            route->Take(frame);
        route->Finish();
        const double end = CpuNow();
        // The receiver's text alone, without the parser.
        FrameDecoder decoder;
        std::string text;
        for (const Frame& frame : read) {
            text.clear();
            decoder.Decode(frame.bytes, text);
        }
        texting.push_back(CpuNow() - end);
        reading.push_back(decodeStart - start);
        decoding.push_back(end - decodeStart);
        frames = read.size();
        if (run == 0)
            std::printf("%zu frames generated, %zu read (%.1f MB of CSV); %llu WOD, %llu "
                        "transceiver records, hexdump %.1f MB\n",
                generated, frames, static_cast<double>(bytes.size()) / 1e6,
                static_cast<unsigned long long>(route->model().wodCount()),
                static_cast<unsigned long long>(route->model().transceiverCount()),
                static_cast<double>(route->window().counted) / 1e6);
    }
    fs::remove(path);
    std::printf("reading (file, rows, sort, copies): %.1f ms; decoding %zu frames into records: "
                "%.1f ms, of which the receiver's text alone %.1f ms (medians of %d, processor "
                "time)\n",
        Median(reading) * 1e3, frames, Median(decoding) * 1e3, Median(texting) * 1e3, runs);
    return 0;
}

// A block of 1000 B1 frames in the demod's KISS framing, `imagePercent` of them image frames.
std::string KissBlock(int imagePercent)
{
    std::mt19937 random(60063);
    const std::size_t images = static_cast<std::size_t>(imagePercent) * 10;
    std::vector<Bytes> frames = ChannelFrames(random, 0x193, 0, 1000 - images);
    const std::vector<Bytes> imageFrames = ChannelFrames(random, 0x193, 1, images);
    frames.insert(frames.end(), imageFrames.begin(), imageFrames.end());
    std::shuffle(frames.begin(), frames.end(), random);
    std::string block;
    for (const Bytes& frame : frames) {
        block += '\xC0';
        for (const std::uint8_t byte : frame) {
            if (byte == 0xC0)
                block += "\xDB\xDC";
            else if (byte == 0xDB)
                block += "\xDB\xDD";
            else
                block += static_cast<char>(byte);
        }
        block += '\xC0';
    }
    return block;
}

// Writes a capture of `megabytes` to standard output, for the command-line tool to read.
int Capture(std::size_t megabytes, int imagePercent)
{
    const std::string block = KissBlock(imagePercent);
    for (std::uint64_t written = 0; written < std::uint64_t {megabytes} << 20;
         written += block.size()) {
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size())
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Kiss(std::size_t megabytes)
{
    const std::string block = KissBlock(70);
    FrameRoute route(false);
    std::uint64_t count = 0;
    ContainerOutput output;
    output.frame = [&](Frame&& frame) {
        route.Take(frame);
        ++count;
    };
    KissFileReader reader(output);
    const std::uint64_t total = std::uint64_t {megabytes} << 20;
    const double start = CpuNow();
    long afterFirst = 0;
    std::uint64_t fed = 0;
    // Fed in pieces of 1 MB, cut anywhere, as blocks of a file are read.
    const std::size_t piece = std::size_t {1} << 20;
    std::string buffer;
    while (fed < total) {
        while (buffer.size() < piece)
            buffer += block;
        reader.Feed(std::string_view(buffer).substr(0, piece));
        buffer.erase(0, piece);
        fed += piece;
        if (fed == std::uint64_t {64} << 20)
            afterFirst = PeakKilobytes();
    }
    reader.Finish();
    route.Finish();
    const double seconds = CpuNow() - start;
    std::printf("%llu MB streamed, %llu frames, %.1f s (%.0f MB/s); peak resident memory %ld kB "
                "after 64 MB, %ld kB at the end (hexdump text given to the window, counted, not "
                "kept: %.0f MB)\n",
        static_cast<unsigned long long>(fed >> 20), static_cast<unsigned long long>(count), seconds,
        static_cast<double>(fed >> 20) / seconds, afterFirst, PeakKilobytes(),
        static_cast<double>(route.window().counted) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "archive")
        return Archive(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    if (mode == "kiss")
        return Kiss(argc > 2 ? static_cast<std::size_t>(std::max(64, std::atoi(argv[2]))) : 1024);
    if (mode == "capture" && argc > 2)
        return Capture(static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))),
            argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 100) : 70);
    std::fprintf(
        stderr, "usage: frames_bench archive [RUNS] | kiss [MB] | capture MB [IMAGE_PERCENT]\n");
    return 2;
}
