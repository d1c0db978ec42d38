// SPDX-License-Identifier: ISC
// Files of frames followed while they are written, and streams of frames read as logs are: the
// bytes come in pieces of any size, and what they give is what the whole file gives.
#include "base/files.h"
#include "frames/container_writers.h"
#include "frames/date_time.h"
#include "frames/parse_support.h"
#include "frames/receiver_model.h"
#include "ingest/container_follow.h"
#include "ingest/log_run.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::frames::test {
namespace {

// Five WOD and five transceiver packets on B1 VC0, each telemetry frame followed by an image
// frame, ten seconds apart.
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
    for (const Bytes& frame : telemetry) {
        // ms grows by 10000 per entry already in run, and run gains two entries per telemetry
        // frame. For the second telemetry frame, run.size() is 2, so ms is the base plus 20000 and
        // its image frame gets the base plus 30000. Every frame is therefore ten seconds after the
        // one before it.
        const std::int64_t ms = 1562328000000 + static_cast<std::int64_t>(run.size()) * 10000;
        // Each telemetry frame is pushed before its image frame, so run alternates telemetry and
        // image and run.size() / 2 counts the image frames.
        run.push_back({frame, DateTimeText(ms), ms, "PI9CAM"});
        run.push_back({ImageFrame(random), DateTimeText(ms + 10000), ms + 10000, "PI9CAM"});
    }
    return run;
}

// Feeds the frames in order to one plain::Receiver, which appends to a single string. The result
// is the receiver's log text for the whole pass, which later tests use as the reference.
std::string Text(const std::vector<Received>& run)
{
    plain::Receiver receiver;
    std::string text;
    for (const Received& r : run)
        receiver.Frame(r.frame, text);
    return text;
}

// The receiver's text with its dumps in the form GNU Radio 3.9 prints them.
std::string ModernDumps(const std::string& text)
{
    std::string modern;
    // Each turn copies the text up to the next old-style dump, rewrites that dump and resumes
    // after its closing line. When no banner is left, the rest is copied and the loop ends.
    for (std::size_t at = 0;;) {
        const std::size_t banner = text.find("* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\n", at);
        if (banner == std::string::npos) {
            modern += text.substr(at);
            break;
        }
        modern += text.substr(at, banner - at);
        // The length and contents offsets are searched from the banner onward, so each dump's own
        // fields are used and never those of a later dump.
        const std::size_t length = text.find("pdu_length = ", banner);
        const std::size_t contents = text.find("contents = \n", length);
        // The 13 skipped characters are the "pdu_length = " label. For example, "pdu_length =
        // 223\n" becomes "pdu length = 223 bytes\n".
        modern += "***** VERBOSE PDU DEBUG PRINT ******\n()\npdu length = "
            + text.substr(length + 13, text.find('\n', length) - length - 13)
            + " bytes\npdu vector contents = \n";
        const std::size_t end = text.find("***********************************\n", contents);
        // The 12 skipped characters are the "contents = \n" line. The hex lines in between are
        // copied as they are.
        modern += text.substr(contents + 12, end - contents - 12);
        modern += "************************************\n";
        // Moves past the old closing line and its newline, so the next search cannot find this
        // dump again.
        at = end + 36;
    }
    return modern;
}

// `content` cut at random places into pieces of 1 to `most` bytes.
std::vector<std::string> Pieces(const std::string& content, unsigned seed, std::size_t most)
{
    // A fixed seed gives the same cuts on every run, so a failure can be reproduced and two calls
    // with equal arguments cut alike.
    std::mt19937 random(seed);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < content.size();) {
        // Sizes run from 1 to most; with most 7, random() % 7 gives 0 to 6. The last piece may be
        // shorter because substr stops at the end, and empty content yields no pieces.
        const std::size_t size = 1 + random() % most;
        pieces.push_back(content.substr(at, size));
        at += size;
    }
    return pieces;
}

// The fixture gives each test the temporary folder dir and the Write helper, so file names only
// need to be unique within one test.
class FrameFollowTest : public testing_support::TempFolderTest {
protected:
    // Follows a file written piece by piece, one read after each piece, then ends the follow.
    std::unique_ptr<Outcome> Follow(const std::vector<std::string>& pieces,
        const std::string& name = "capture", std::function<std::string()> clock = {},
        std::vector<std::string>* notices = nullptr)
    {
        // The outcome is returned through a pointer, so the follower's references to its model and
        // window are taken once and stay valid for the follower's life.
        auto outcome = std::make_unique<Outcome>();
        const std::filesystem::path path = dir / name;
        // The follower is made before the file exists. Its first read then meets a file that is
        // still growing, as a live capture would be.
        ingest::ContainerFollower follower(outcome->model, outcome->window, path.string());
        // A clock is always set. Without a given one, frames that need an arrival time get an
        // empty text.
        follower.SetClock(clock ? clock : [] { return std::string(); });
        std::ofstream file(path, std::ios::binary);
        for (const std::string& piece : pieces) {
            // Flushing before each Read makes the follower see exactly the bytes written so far,
            // so every cut in pieces becomes a read boundary.
            file << piece << std::flush;
            follower.Read();
            // Notices are taken after every read and kept only when the caller passed a vector for
            // them.
            for (std::string& notice : follower.TakeNotices())
                if (notices)
                    notices->push_back(std::move(notice));
        }
        // Finish comes after the last piece, so whatever the follower still holds is settled only
        // once the whole file is written.
        follower.Finish();
        for (std::string& notice : follower.TakeNotices())
            if (notices)
                notices->push_back(std::move(notice));
        return outcome;
    }

    // The whole file read once by the open command's run.
    std::unique_ptr<Outcome> ReadWhole(const std::string& content, const std::string& name)
    {
        auto outcome = std::make_unique<Outcome>();
        // The ".whole" suffix keeps this file apart from the followed one, which a test may give
        // the same base name.
        const auto path = Write(name + ".whole", content);
        ingest::LogRun run(outcome->model, outcome->window, ingest::LfOnlyLogs::kReadAsLines, true);
        std::string failure;
        // The failure text is printed only when the run does not complete.
        EXPECT_EQ(run.Run({path.string()}, {}, &failure), ingest::LogRunResult::kCompleted)
            << failure;
        return outcome;
    }
};

TEST_F(FrameFollowTest, GrowingContainersGiveWhatTheWholeFileGives)
{
    const std::vector<Received> run = Pass(1);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"HIT-style KISS capture", PlainKiss(run)},
        {"gr-satellites KISS file", CommandKiss(run)},
        {"proxy log", ProxyLog(run)},
    };
    // The receiver's own text gives the expected hex dump, which every container must reproduce.
    const auto fromText = ReadWhole(Text(run), "log.txt");
    ASSERT_EQ(fromText->model.wodCount(), 5u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = ReadWhole(c.content, "capture");
        // Pieces small enough to cut frames, escape pairs and lines anywhere, and whole frames.
        for (const std::size_t most : {std::size_t {7}, std::size_t {300}, std::size_t {5000}}) {
            SCOPED_TRACE(most);
            // The seed is the size bound, so each bound gets its own set of cuts. A bound of 7
            // cuts inside frames and lines, and one of 5000 keeps whole frames together.
            const auto followed = Follow(Pieces(c.content, static_cast<unsigned>(most), most));
            ExpectSameOutcome(*followed, *whole);
            EXPECT_EQ(followed->model.wodCount(), 5u);
            EXPECT_EQ(followed->window.Hexdump(), fromText->window.Hexdump());
            // Five captures are expected, one per image frame.
            EXPECT_EQ(followed->model.captures.size(), run.size() / 2);
        }
    }
}

TEST_F(FrameFollowTest, FramesOfACaptureWithoutTimesTakeTheirArrivalTime)
{
    const std::vector<Received> run = Pass(2);
    int reads = 0;
    // Each read is stamped with second 10 plus the number of reads already done.
    const auto clock = [&reads] { return "2026-12-14 00:00:" + std::to_string(10 + reads); };
    // One frame per read: each is decoded as it arrives, not when later frames settle the style.
    auto outcome = std::make_unique<Outcome>();
    const std::filesystem::path path = dir / "live.kss";
    ingest::ContainerFollower follower(outcome->model, outcome->window, path.string());
    follower.SetClock(clock);
    std::ofstream file(path, std::ios::binary);
    for (const Received& r : run) {
        // Each frame is written as its own one-frame container, so every read brings in exactly
        // one whole frame.
        file << PlainKiss({r}) << std::flush;
        follower.Read();
        ++reads;
        // Only frames with this second byte are checked. At each check, reads is even, so the
        // expected capture count is reads / 2. For example, after the second write reads is 2, one
        // capture is expected, and its time carries second 10 + 2 - 1 = 11: the clock's value
        // during that read, before reads was raised.
        if (r.frame[1] == 0x32) {
            ASSERT_EQ(outcome->model.captures.size(), static_cast<std::size_t>(reads / 2));
            EXPECT_EQ(
                outcome->model.captures.Origin(outcome->model.captures.size() - 1).receiveTime,
                "2026-12-14 00:00:" + std::to_string(10 + reads - 1));
        }
    }
    follower.Finish();
    ASSERT_EQ(outcome->model.wodCount(), 5u);
    // The telemetry decoded from a timeless capture still carries a time, taken from the clock.
    EXPECT_FALSE(outcome->model.wodStore.Read(1)->timestamp.empty());
    EXPECT_EQ(follower.kind(), ContainerKind::kKissFile);
}

TEST_F(FrameFollowTest, ReceiverLogThatDumpsLaterIsReadAsOneThatDumpedFromItsStart)
{
    const std::vector<Received> run = Pass(3);
    // GNU Radio 3.9 dumps of the image frames, and whole frames dumped by a test flowgraph,
    // coming only after plain receiver text.
    std::string log = "\n**** ASM found at: 12:00:01\nEstimated Eb/N0 = 0,41\n";
    // The plain text lines come first, and every dump after them is in the rewritten form.
    log += ModernDumps(Text(run));
    const auto whole = ReadWhole(log, "receiver.log");
    ASSERT_EQ(whole->model.captures.size(), run.size() / 2);
    // The first read holds no dump: the log's kind is settled before any dump comes.
    std::vector<std::string> pieces = {log.substr(0, 40)};
    for (const std::string& piece : Pieces(log.substr(40), 4, 200))
        pieces.push_back(piece);
    const auto followed = Follow(pieces, "receiver.log");
    ExpectSameOutcome(*followed, *whole);

    // Whole frames dumped later are decoded as the receiver does.
    std::string frames = "**** Turbo decoder initiated:\n";
    for (const Received& r : run) {
        frames += "* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = 223\ncontents = \n";
        // Each frame is dumped 16 bytes per line behind a four-digit hex offset from 0000 to 00d0.
        // The line at offset 208 holds only 223 - 208 = 15 bytes because of the min.
        for (std::size_t at = 0; at < 223; at += 16) {
            char offset[8];
            // The buffer fits "00d0: " and its terminating zero, which is seven characters.
            std::snprintf(offset, sizeof offset, "%04zx: ", at);
            frames += offset;
            frames
                += Hex(Bytes(r.frame.begin() + static_cast<std::ptrdiff_t>(at),
                           r.frame.begin()
                               + static_cast<std::ptrdiff_t>(std::min<std::size_t>(223, at + 16))),
                    false, " ");
            frames += "\n";
        }
        frames += "***********************************\n";
    }
    const auto decoded = Follow(Pieces(frames, 5, 500), "simulation.log");
    const auto fromText = ReadWhole(Text(run), "text.log");
    // Dumps of whole frames must decode to what the receiver's text gives for the same frames.
    ExpectSameOutcome(*decoded, *fromText);
}

TEST_F(FrameFollowTest, PlainReceiverLogFollowsAsBefore)
{
    // CR LF lines, a lone LF inside a line after the first pair, and a partial last line.
    const std::string log = "\r\n**** ASM found at: 12:00:01\r\nEstimated Eb/N0 = 0,41\r\n"
                            "**** DSLWP V/U Transceiver 1 Telemetry\r\nconfig = 0x01\r\n"
                            "message = \"AB\nC\"\r\nn_cmd = 3";
    auto expected = std::make_unique<Outcome>();
    {
        const std::filesystem::path path = dir / "plain.log";
        // A LogFollower fed the same pieces gives the expected outcome that the container follower
        // must match.
        ingest::LogFollower follower(expected->model, expected->window, path.string());
        std::ofstream file(path, std::ios::binary);
        // The same seed and bound give both followers identical cuts, including cuts between CR
        // and LF.
        for (const std::string& piece : Pieces(log, 6, 9)) {
            file << piece << std::flush;
            follower.Read();
        }
        follower.Finish();
    }
    const auto followed = Follow(Pieces(log, 6, 9), "plain2.log");
    ExpectSameOutcome(*followed, *expected);
    // The one transceiver block in the log must still be read, even though its last line has no
    // line end.
    EXPECT_EQ(followed->model.transceiverCount(), 1u);
}

TEST_F(FrameFollowTest, SortedContainersAreReadOnceWithANotice)
{
    const std::vector<Received> run = Pass(4);
    std::string archive
        = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
          "raw_data\n";
    for (const Received& r : run)
        archive += "DSLWP-B,1," + r.station + "," + r.time + ".000," + r.time + ".500,"
            + Hex(r.frame, false, "") + "\n";
    // The first piece written before the first read: an archive's header alone does not tell
    // an archive of frames from one of beacons, so it waits; a SatNOGS export's first line
    // tells it, and the file is read once at once.
    const std::string satnogs = SatnogsExport(run);
    const struct {
        const char* what;
        std::string content;
        std::string name;
        std::size_t first;
    } cases[] = {
        {"archive", archive, "raw_frame.csv", archive.find('\n') + 1},
        {"SatNOGS", satnogs, "satnogs.csv", satnogs.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = ReadWhole(c.content, c.name);
        auto outcome = std::make_unique<Outcome>();
        const std::filesystem::path path = dir / c.name;
        std::ofstream file(path, std::ios::binary);
        // Unlike in Follow, the first part is written before the follower exists, so its first
        // read sees that part at once.
        file << c.content.substr(0, c.first) << std::flush;
        ingest::ContainerFollower follower(outcome->model, outcome->window, path.string());
        follower.Read();
        // The rest of the content is added so that the second read has the whole file.
        file << c.content.substr(c.first) << std::flush;
        follower.Read();
        EXPECT_TRUE(follower.readOnce());
        const std::vector<std::string> notices = follower.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("was read once"), std::string::npos) << notices[0];
        // Rows added later are not read.
        file << c.content.substr(c.content.find('\n') + 1) << std::flush;
        follower.Read();
        follower.Finish();
        ExpectSameOutcome(*outcome, *whole);
        // The single notice was already taken, and neither the later read nor Finish adds another.
        EXPECT_TRUE(follower.TakeNotices().empty());
    }
}

// A followed file of frames that gave nothing by its end says so, as a file read once does.
TEST_F(FrameFollowTest, FollowedFileOfFramesThatGaveNothingSaysSo)
{
    const struct {
        std::string name, content;
    } cases[] = {{"empty.kss", "\n\xC0\xC0\xC0"}, {"raw_frame.csv", "\nsat_name,raw_data\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        const std::filesystem::path path = dir / c.name;
        // The temporary stream is closed at the end of this statement, so the whole content is on
        // disk before the follower reads it.
        std::ofstream(path, std::ios::binary) << c.content;
        ingest::ContainerFollower follower(outcome.model, outcome.window, path.string());
        follower.Read();
        follower.Finish();
        std::string all;
        for (const std::string& notice : follower.TakeNotices())
            all += notice + "\n";
        // The notice names the file's path followed by a parenthesised part, and then says that
        // nothing was read.
        EXPECT_NE(all.find(path.string() + " ("), std::string::npos) << all;
        EXPECT_NE(all.find("): nothing could be read from it.\n"), std::string::npos) << all;
    }
}

TEST_F(FrameFollowTest, ReplacedCaptureIsReadAnewByItsOwnKind)
{
    const std::vector<Received> first = Pass(5);
    const std::vector<Received> second = Pass(6);
    auto outcome = std::make_unique<Outcome>();
    const std::filesystem::path path = dir / "port.log";
    ingest::ContainerFollower follower(outcome->model, outcome->window, path.string());
    follower.SetClock([] { return std::string(); });
    // The first content is written after the follower exists, so the first read finds a complete
    // KISS capture.
    Write("port.log", PlainKiss(first));
    follower.Read();
    EXPECT_EQ(follower.kind(), ContainerKind::kKissFile);
    Write("next.log", ProxyLog(second));
    // Renaming replaces the followed path with another file. The next read must notice this,
    // detect the new kind and read the new file from its start.
    std::filesystem::rename(dir / "next.log", path);
    follower.Read();
    EXPECT_EQ(follower.kind(), ContainerKind::kProxyLog);
    follower.Finish();
    // Ten WOD packets are expected, five from each capture, so nothing of the first file is lost
    // or read twice.
    EXPECT_EQ(outcome->model.wodCount(), 10u);
    // Record 6 is the first from the second file. Since the records read here are numbered from 1,
    // it must carry the station named in the proxy log.
    EXPECT_EQ(outcome->model.wodStore.Read(6)->stations, std::vector<std::string> {"PI9CAM"});
}

// A stream read as a log: standard input, a pipe or a FIFO, by the command-line tool's run.
class FrameStreamTest : public FrameFollowTest {
protected:
    std::unique_ptr<Outcome> ReadStream(const std::string& content, std::size_t blockSize,
        std::vector<std::string>* notices = nullptr)
    {
        auto outcome = std::make_unique<Outcome>();
        const std::filesystem::path fifo = dir / "fifo";
        // Each test calls this more than once, and the FIFO is removed at the end, because mkfifo
        // fails on a path that already exists.
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // Opening a FIFO for writing blocks until the run opens it for reading, so the writer
            // has to run on its own thread.
            const int out = ::open(fifo.c_str(), O_WRONLY);
            for (const std::string& piece : Pieces(content, 9, 700))
                EXPECT_TRUE(base::WriteAll(out, piece));
            ::close(out);
        });
        ingest::LogRun run(outcome->model, outcome->window, ingest::LfOnlyLogs::kReadAsLines, true);
        // blockSize sets how much the run reads at a time, independently of how the writer cut the
        // content.
        run.ReadStreams(true, blockSize);
        ingest::LogRunHooks hooks;
        hooks.notice = [notices](const std::string&, const std::string& text) {
            if (notices)
                notices->push_back(text);
        };
        std::string failure;
        EXPECT_EQ(run.Run({fifo.string()}, hooks, &failure), ingest::LogRunResult::kCompleted)
            << failure;
        // The writer is joined only after the run has read everything. Joining earlier could
        // block, because the writer waits for a reader.
        writer.join();
        std::filesystem::remove(fifo);
        return outcome;
    }
};

TEST_F(FrameStreamTest, StreamsOfFramesAreToldByTheirFirstBytes)
{
    const std::vector<Received> run = Pass(7);
    const auto fromText = ReadWhole(Text(run), "log.txt");
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"KISS", PlainKiss(run)},
        {"gr-satellites KISS", CommandKiss(run)},
        {"proxy log", ProxyLog(run)},
        {"SatNOGS", SatnogsExport(run)},
        {"receiver log", Text(run)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = ReadWhole(c.content, "whole");
        // The first two bytes pick out the capture kind that carries no times. Its timestamps come
        // from arrival, so it cannot equal a whole read.
        const bool withoutTimes = c.content[0] == '\xC0' && c.content[1] != '\x09';
        // Blocks of 16 bytes split every frame and line, while 1 << 20 bytes usually takes each
        // piece the writer sent in one read.
        for (const std::size_t block : {std::size_t {16}, std::size_t {1} << 20}) {
            const auto streamed = ReadStream(c.content, block);
            EXPECT_EQ(streamed->model.wodCount(), 5u);
            EXPECT_EQ(streamed->window.Hexdump(), fromText->window.Hexdump());
            EXPECT_EQ(streamed->window.message, fromText->window.message);
            if (!withoutTimes) {
                ExpectSameOutcome(*streamed, *whole);
                continue;
            }
            // A capture without times stamps its frames with their arrival.
            for (std::int64_t i = 1; i <= 5; ++i) {
                const auto& a = streamed->model.wodStore.Read(i)->slots;
                const auto& b = fromText->model.wodStore.Read(i)->slots;
                // Only the decoded slots are compared with the text's. The timestamps necessarily
                // differ.
                EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0);
                // A 19-character timestamp means an arrival time was filled in, never left empty.
                EXPECT_EQ(streamed->model.wodStore.Read(i)->timestamp.size(), 19u);
            }
        }
    }
}

TEST_F(FrameStreamTest, KissStreamCutInsideItsLastFrameSaysSo)
{
    const std::vector<Received> run = Pass(8);
    std::string kiss = PlainKiss(run);
    // Removing the last 100 bytes cuts inside the final entry of run, which is an image frame.
    kiss.resize(kiss.size() - 100);
    std::vector<std::string> notices;
    const auto streamed = ReadStream(kiss, 4096, &notices);
    // The last frame, an image frame, is the one cut.
    EXPECT_EQ(streamed->model.captures.size(), run.size() / 2 - 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("no closing FEND"), std::string::npos) << notices[0];
}

TEST_F(FrameStreamTest, ReceiverLogThatDumpsAfterItsFirstLinesReadsAsItsFile)
{
    const std::vector<Received> run = Pass(9);
    const std::string log = "\n**** ASM found at: 12:00:01\n" + ModernDumps(Text(run));
    const auto whole = ReadWhole(log, "receiver.log");
    ASSERT_EQ(whole->model.captures.size(), run.size() / 2);
    // A 16-byte block means the plain lines and the first dump arrive over many reads, yet the
    // result must match reading the file whole.
    ExpectSameOutcome(*ReadStream(log, 16), *whole);
}

} // namespace
} // namespace quillmoor::frames::test
