// SPDX-License-Identifier: ISC
// Files of frames on the road every log takes: the open command's run and the command-line
// tool's, mixed with receiver logs, never rewritten.
#include "frames/container_writers.h"
#include "frames/frame_decoder.h"
#include "frames/parse_support.h"
#include "frames/receiver_model.h"
#include "ingest/log_run.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace quillmoor::frames::test {
namespace {

class FrameRunTest : public testing_support::TempFolderTest {
protected:
    std::unique_ptr<Outcome> Run(const std::vector<std::filesystem::path>& paths,
        ingest::LfOnlyLogs lfOnly, std::vector<std::string>* notices = nullptr)
    {
        auto outcome = std::make_unique<Outcome>();
        ingest::LogRun run(outcome->model, outcome->window, lfOnly, true);
        ingest::LogRunHooks hooks;
        hooks.notice = [notices](const std::string&, const std::string& text) {
            if (notices)
                notices->push_back(text);
        };
        std::vector<std::string> names;
        for (const auto& path : paths)
            names.push_back(path.string());
        std::string failure;
        EXPECT_EQ(run.Run(names, hooks, &failure), ingest::LogRunResult::kCompleted) << failure;
        return outcome;
    }

    void ExpectCaptureReadsAsPrinted(
        const std::filesystem::path& capture, const std::filesystem::path& printed);
};

std::vector<Received> Pass(unsigned seed)
{
    std::mt19937 random(seed);
    Bytes stream;
    for (int i = 0; i < 5; ++i) {
        AppendKiss(stream, WodPacket(random));
        AppendKiss(stream, TransceiverPacket(random, 1));
    }
    std::vector<Received> run;
    const std::vector<Bytes> telemetry = CutIntoFrames(stream, kB1, 0);
    for (std::size_t i = 0; i < telemetry.size(); ++i) {
        const std::int64_t ms = 1562328000000 + static_cast<std::int64_t>(run.size()) * 20000;
        run.push_back({telemetry[i], "", ms, "PI9CAM"});
        run.push_back({ImageFrame(random), "", ms + 10000, "PI9CAM"});
    }
    return run;
}

std::string Text(const std::vector<Received>& run)
{
    plain::Receiver receiver;
    std::string text;
    for (const Received& r : run)
        receiver.Frame(r.frame, text);
    return text;
}

TEST_F(FrameRunTest, KissCaptureReadsAsTheReceiversLogAndIsNeverRewritten)
{
    const std::vector<Received> run = Pass(1);
    const std::string kiss = PlainKiss(run);
    const auto capture = Write("pass.kss", kiss);
    const auto log = Write("pass.txt", Text(run));
    for (const ingest::LfOnlyLogs lfOnly :
        {ingest::LfOnlyLogs::kRewrite, ingest::LfOnlyLogs::kReadAsLines}) {
        const auto fromFrames = Run({capture}, lfOnly);
        const auto fromLog = Run({log}, ingest::LfOnlyLogs::kReadAsLines);
        EXPECT_EQ(fromFrames->model.wodCount(), 5u);
        ExpectSameOutcome(*fromFrames, *fromLog);
        EXPECT_EQ(fromFrames->window.counterText, fromLog->window.counterText);
        std::ifstream file(capture, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kiss);
    }
}

TEST_F(FrameRunTest, ContainersAndLogsMixInOneRun)
{
    const std::vector<Received> first = Pass(2);
    std::vector<Received> second = Pass(3);
    for (Received& r : second)
        r.time = "2019-07-05 13:00:00";
    const auto a = Write("a.txt", Text(first));
    const auto b = Write("b_proxy.log", ProxyLog(second));
    const auto outcome = Run({a, b}, ingest::LfOnlyLogs::kRewrite);
    EXPECT_EQ(outcome->model.wodCount(), 10u);
    EXPECT_EQ(outcome->model.wodStore.Read(6)->timestamp, "2019-07-05 13:00:00");
    EXPECT_TRUE(outcome->model.wodStore.Read(5)->stations.empty());
    EXPECT_EQ(outcome->model.wodStore.Read(6)->stations, std::vector<std::string> {"PI9CAM"});
    EXPECT_EQ(outcome->window.Hexdump().size(), (first.size() + second.size()) / 2 * (218 * 3 + 2));
}

// A capture of a demod's frames and the text the receiver printed for the same frames give the
// same records, counter, message and hexdump. Both are read from copies, as a log whose lines
// end in LF alone would otherwise be rewritten.
void FrameRunTest::ExpectCaptureReadsAsPrinted(
    const std::filesystem::path& capture, const std::filesystem::path& printed)
{
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const auto fromFrames
        = Run({Write("capture.kss", read(capture))}, ingest::LfOnlyLogs::kRewrite);
    const auto fromText
        = Run({Write("printed.txt", read(printed))}, ingest::LfOnlyLogs::kReadAsLines);
    EXPECT_GT(fromText->model.wodCount() + fromText->model.transceiverCount(), 0u);
    ExpectSameOutcome(*fromFrames, *fromText);
    EXPECT_EQ(fromFrames->window.counterText, fromText->window.counterText);
}

// The project's own capture: a garbage frame claiming spacecraft 0x313 on VC0 cuts the WOD
// packet whose halves stand before and after it, and brings a transceiver packet of its own.
TEST_F(FrameRunTest, ForeignSpacecraftIdOnVc0FeedsTheDemodsStream)
{
    const std::filesystem::path data = QUILLMOOR_FRAMES_DATA_DIR;
    ExpectCaptureReadsAsPrinted(data / "foreign-id.kiss", data / "foreign-id-as-printed.txt");
    std::ifstream file(data / "foreign-id.kiss", std::ios::binary);
    const auto fixture
        = Run({Write("fixture.kss", std::string(std::istreambuf_iterator<char>(file), {}))},
            ingest::LfOnlyLogs::kRewrite);
    EXPECT_EQ(fixture->model.wodCount(), 0u);
    EXPECT_EQ(fixture->model.transceiverCount(), 2u);
}

// The same for a pass found from outside, when it is there beside the project.
TEST_F(FrameRunTest, SharedCaptureReadsAsItsPrintedText)
{
    const std::filesystem::path cases
        = std::filesystem::path(QUILLMOOR_REALDATA_DIR) / ".." / "cases" / "frames-vs-text";
    if (!std::filesystem::exists(cases / "session.kiss")
        || !std::filesystem::exists(cases / "session-as-printed.txt"))
        GTEST_SKIP() << "no shared cases at " << cases.string() << ": this test is skipped";
    ExpectCaptureReadsAsPrinted(cases / "session.kiss", cases / "session-as-printed.txt");
}

// Any run of frames, read as a capture, gives the records, counter, message, hexdump and
// captured frames of the text the receiver prints for it (the decoder's whole text: header
// blocks, error lines, dumps) read as a log: packets cut across frames of both telemetry
// channels, garbage frames claiming other spacecraft, unused channels, short frames, image
// frames longer than a dump's first 256 bytes and than the 513 a dump captures, and messages
// that hold line ends.
TEST_F(FrameRunTest, AnyRunOfFramesReadsAsItsPrintedText)
{
    std::mt19937 random(2026);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        std::vector<Bytes> frames;
        for (const std::uint32_t channel : {0u, 2u}) {
            Bytes stream;
            for (int i = 0; i < 6; ++i) {
                switch (random() % 6) {
                case 0:
                    AppendKiss(stream, WodPacket(random));
                    break;
                case 1:
                    AppendKiss(stream, TransceiverPacket(random, random() % 2));
                    break;
                case 2: {
                    Bytes packet = TransceiverPacket(random, 1);
                    packet[7 + 64 + random() % 8] = random() % 2 ? '\r' : '\n';
                    AppendKiss(stream, packet);
                    break;
                }
                case 3:
                    AppendKiss(stream, MakePacket(0x0E + random() % 2, 4, RandomBytes(random, 40)));
                    break;
                case 4:
                    AppendKiss(stream, MakePacket(0x0F, 1, RandomBytes(random, 9)));
                    break;
                default:
                    AppendKiss(stream, RandomBytes(random, random() % 120));
                }
            }
            for (Bytes& frame : CutIntoFrames(stream, kB1, channel))
                frames.push_back(std::move(frame));
        }
        for (int i = 0; i < 6; ++i) {
            frames.push_back(ImageFrame(random));
            const std::size_t sizes[] = {1, 4, 5, 40, 261, 300, 600, 1400};
            const std::size_t size = sizes[random() % 8];
            frames.push_back(MakeFrame(Header(random() % 1024, random() % 8),
                RandomBytes(random, size - std::min<std::size_t>(size, 5))));
            frames.back().resize(size);
        }
        std::shuffle(frames.begin(), frames.end(), random);

        std::vector<Received> received;
        FrameDecoder printer;
        std::string printed;
        for (const Bytes& frame : frames) {
            received.push_back({frame, "", 0, ""});
            printer.Decode(frame, printed);
        }
        const auto fromFrames
            = Run({Write("run.kss", PlainKiss(received))}, ingest::LfOnlyLogs::kRewrite);
        const auto fromText = Run({Write("run.txt", printed)}, ingest::LfOnlyLogs::kReadAsLines);
        ExpectSameOutcome(*fromFrames, *fromText);
        EXPECT_EQ(fromFrames->window.counterText, fromText->window.counterText);
        EXPECT_EQ(fromFrames->model.currentSection, fromText->model.currentSection);
        ASSERT_EQ(fromFrames->model.captures.size(), fromText->model.captures.size());
        for (std::size_t i = 0; i < fromText->model.captures.size(); ++i) {
            const auto a = fromFrames->model.captures.Bytes(i);
            const auto b = fromText->model.captures.Bytes(i);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "capture " << i;
        }
    }
}

TEST_F(FrameRunTest, BeaconArchiveWithoutABeaconReaderIsSaid)
{
    const auto archive = Write("jt4g.csv",
        "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,raw_data\n"
        "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\n"
        "DSLWP-B,13,BG2BHC,2018-07-29 16:38:00.000,2018-07-29 16:39:06.112,TEST1\n");
    std::vector<std::string> notices;
    const auto outcome = Run({archive}, ingest::LfOnlyLogs::kRewrite, &notices);
    EXPECT_EQ(outcome->model.beaconCount(), 0u);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("TEST1"), std::string::npos);
    EXPECT_NE(notices[1].find("1 beacon report was not read"), std::string::npos);
}

} // namespace
} // namespace quillmoor::frames::test
