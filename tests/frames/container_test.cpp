// SPDX-License-Identifier: ISC
#include "beacon/beacon_decoder.h"
#include "frames/archive_csv.h"
#include "frames/container.h"
#include "frames/container_writers.h"
#include "frames/date_time.h"
#include "frames/frame_decoder.h"
#include "frames/kiss_file.h"
#include "frames/parse_support.h"
#include "frames/receiver_model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace quillmoor::frames::test {
namespace {

// MakeRun and the archive test step forward from this time in 20000 ms intervals.
constexpr std::int64_t kStart = 1562328000000; // 2019-07-05 12:00:00 UTC

// A pass of one demod: telemetry on both virtual channels of B1 and image frames, interleaved,
// one frame every 20 seconds from different stations.
std::vector<Received> MakeRun(unsigned seed, int images = 12)
{
    // The seed fixes the whole run, so the same seed always gives the same frames, times and
    // stations.
    std::mt19937 random(seed);
    std::vector<std::vector<Bytes>> channels;
    // Two telemetry streams on virtual channels 0 and 2. Each holds six rounds of one WOD and two
    // transceiver packets, plus a random 40-byte packet, before being cut into frames.
    for (const auto& [spacecraft, channel] : {std::pair {kB1, 0u}, std::pair {kB1, 2u}}) {
        Bytes stream;
        for (int i = 0; i < 6; ++i) {
            AppendKiss(stream, WodPacket(random));
            AppendKiss(stream, TransceiverPacket(random, 1));
            AppendKiss(stream, TransceiverPacket(random, 0));
        }
        AppendKiss(stream, MakePacket(0x0F, 4, RandomBytes(random, 40)));
        channels.push_back(CutIntoFrames(stream, spacecraft, channel));
    }
    // The image frames form a third list, interleaved with the two telemetry streams.
    std::vector<Bytes> image;
    for (int i = 0; i < images; ++i)
        image.push_back(ImageFrame(random));
    channels.push_back(image);
    std::vector<Received> run;
    const char* stations[] = {"PI9CAM", "BG2BHC", "DK5LA"};
    // Round robin: pass i takes the i-th frame of every list that still has one, and the loop ends
    // on the first pass where no list does. For example, lists of 3, 3 and 2 frames give 8 frames,
    // the last pass taking two.
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const std::vector<Bytes>& frames : channels) {
            if (i >= frames.size())
                continue;
            any = true;
            // Times and stations follow the position in the run, not the channel: frame n is n
            // times 20 s after kStart and comes from station n modulo 3.
            const std::int64_t ms = kStart + static_cast<std::int64_t>(run.size()) * 20000;
            run.push_back({frames[i], DateTimeText(ms), ms, stations[run.size() % 3]});
        }
        if (!any)
            break;
    }
    return run;
}

// The receiver's text for the run, with a time-stamp line before each frame when asked.
std::string ReceiverText(const std::vector<Received>& run, bool times)
{
    // One receiver takes every frame in order, so the text is that of a single receiver seeing the
    // whole pass.
    plain::Receiver receiver;
    std::string text;
    for (const Received& r : run) {
        // The time line before each frame lets the parser stamp the records that follow with that
        // time.
        if (times)
            text += r.time + "\n";
        receiver.Frame(r.frame, text);
    }
    return text;
}

// The reference result, parsed from the receiver's text in one piece.
Outcome ParsedText(const std::string& text)
{
    Outcome outcome;
    ParseReceiverLf(text, outcome.model, outcome.window);
    return outcome;
}

// A container read in pieces of `piece` bytes: each frame decoded as the receiver does and its
// text parsed with the frame's receive time as the current time stamp.
struct Read {
    Outcome outcome;
    std::vector<Frame> frames;
    std::vector<BeaconRow> beacons;
    std::vector<std::string> notices;
};

// The reader emits frames, text and beacon rows through the callbacks. Frames are decoded to text
// and, like plain text, go through one line splitter into the parser. The Finish calls run reader
// first, then splitter, then parser, so anything the reader emits when finishing still reaches the
// parser.
std::unique_ptr<Read> ReadContainer(std::string_view bytes, std::size_t piece, ContainerKind kind)
{
    auto read = std::make_unique<Read>();
    model::Model& model = read->outcome.model;
    ingest::ReceiverLogParser parser(model, read->outcome.window);
    ingest::LineSplitter splitter(true);
    FrameDecoder decoder;
    // Frame text and plain text share one splitter, so lines reach the parser in the order they
    // arrived.
    const auto parse = [&](std::string_view text) {
        splitter.Feed(text, [&parser](std::string_view line, const ingest::LineMarks& marks) {
            parser.ParseLine(line, marks);
        });
    };
    ContainerOutput output;
    output.frame = [&](Frame&& frame) {
        // A frame's receive time becomes the current time stamp before its text is parsed. A frame
        // without one keeps the previous stamp.
        if (!frame.receiveTime.empty())
            model.currentTimestamp = frame.receiveTime;
        std::string text;
        // The frame's demod is passed on so that one decoder can keep frames of different demods
        // apart, as ArchiveDecodesEachDemodApart requires.
        decoder.Decode(frame.bytes, text, nullptr, frame.demod);
        parse(text);
        read->frames.push_back(std::move(frame));
    };
    output.text = parse;
    output.beacon = [&](BeaconRow&& row) { read->beacons.push_back(std::move(row)); };
    std::unique_ptr<ContainerReader> reader = MakeContainerReader(kind, output);
    // substr clamps the last piece. For example, 10 bytes fed in pieces of 7 arrive as 7 and then
    // 3.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader->Feed(bytes.substr(at, piece));
    reader->Finish();
    splitter.Finish([&parser](std::string_view line, const ingest::LineMarks& marks) {
        parser.ParseLine(line, marks);
    });
    parser.Finish();
    // Notices are read after Finish so that those raised at the end of input are included.
    read->notices = reader->Notices();
    return read;
}

void ExpectRecognised(std::string_view bytes, ContainerKind kind, std::string_view name = "")
{
    // Only the first 4096 bytes are offered, as recognition looks at the start of a file.
    EXPECT_EQ(RecogniseContainer(bytes.substr(0, 4096), name), kind) << ContainerName(kind);
}

// Each form must be recognised and, whether read whole or in 7-byte or 1-byte pieces, give the
// records of the receiver's text. Forms that carry times are compared with the timed text, the
// others with the untimed one.
TEST(ContainerTest, EveryContainerOfARunGivesTheReceiversRecords)
{
    const std::vector<Received> run = MakeRun(1);
    const Outcome timed = ParsedText(ReceiverText(run, true));
    const Outcome untimed = ParsedText(ReceiverText(run, false));
    // Two streams of six WOD packets each give 12 WOD records.
    ASSERT_EQ(timed.model.wodCount(), 12u);
    ASSERT_EQ(timed.model.transceiverCount(), 12u);
    ASSERT_FALSE(timed.window.Hexdump().empty());
    // 19 characters is a stamp of the form "2019-07-05 12:00:00", seconds without fractions.
    EXPECT_EQ(timed.model.wodStore.Read(1)->timestamp.size(), 19u);

    struct Case {
        const char* name;
        std::string bytes;
        ContainerKind kind;
        bool times;
    };
    const Case cases[] = {
        {"demod capture", PlainKiss(run), ContainerKind::kKissFile, false},
        {"gr-satellites", CommandKiss(run), ContainerKind::kKissFile, true},
        {"proxy log", ProxyLog(run), ContainerKind::kProxyLog, true},
        {"SatNOGS", SatnogsExport(run), ContainerKind::kSatnogsExport, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRecognised(c.bytes, c.kind);
        // 1 << 20 exceeds the whole input, so this covers a single feed, a cut every 7 bytes and
        // single bytes.
        for (const std::size_t piece : {std::size_t {1} << 20, std::size_t {7}, std::size_t {1}}) {
            const auto read = ReadContainer(c.bytes, piece, c.kind);
            EXPECT_EQ(read->frames.size(), run.size());
            EXPECT_TRUE(read->notices.empty()) << read->notices.front();
            ExpectSameOutcome(read->outcome, c.times ? timed : untimed);
        }
    }
}

TEST(ContainerTest, ProxyLogFramesCarryTheirStation)
{
    // A run with two image frames keeps the log short while still mixing channels.
    const std::vector<Received> run = MakeRun(2, 2);
    const auto read = ReadContainer(ProxyLog(run), 4096, ContainerKind::kProxyLog);
    ASSERT_EQ(read->frames.size(), run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(read->frames[i].stations, std::vector<std::string> {run[i].station});
        EXPECT_EQ(read->frames[i].receiveTime, run[i].time);
        EXPECT_EQ(read->frames[i].line, 8 * i + 7); // seven lines and an empty one per frame
    }
}

// The archive written as the mission's server exported it: columns in its own order, rows in
// no particular order, every frame from one to three stations (the copies arriving up to
// nine minutes later, some after later frames), and replayed recordings.
std::string Archive(const std::vector<Received>& run, std::mt19937& random)
{
    struct Row {
        std::string text;
    };
    std::vector<std::string> rows;
    for (const Received& r : run) {
        // Each frame gets one to three copies. Copy c comes from the c-th station and reaches the
        // server 1234 ms plus c times 270000 ms after the receive time, so a third copy arrives
        // about nine minutes later.
        const int copies = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < copies; ++c) {
            const std::int64_t server = r.milliseconds + 1234 + c * 270000;
            const char* stations[] = {"BG2BHC", "PI9CAM", "DK5LA"};
            // Receive times are whole seconds here, so server % 1000 is always 234. The proxy time
            // gets ".000" and the server time ".234".
            rows.push_back(std::string("DSLWP-B,1,") + stations[c] + ","
                + DateTimeText(r.milliseconds) + ".000," + DateTimeText(server) + "."
                + std::to_string(server % 1000) + "," + Hex(r.frame, false, "") + ",");
        }
        // About one frame in four also gets a row marked "replay" with altered bytes, which the
        // reader must leave out and report.
        if (random() % 4 == 0) {
            // A replay of another recording: other bytes, would garble the streams.
            Bytes junk = r.frame;
            junk[100] ^= 0x55;
            junk[1] = 0x30;
            rows.push_back("DSLWP-B,1,OTHER," + DateTimeText(r.milliseconds) + ".000,"
                + DateTimeText(r.milliseconds + 5000) + ".000," + Hex(junk, false, "") + ",replay");
        }
    }
    // Shuffling leaves the reader to restore time order itself.
    std::shuffle(rows.begin(), rows.end(), random);
    std::string text
        = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
          "raw_data,remark\n";
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// The station's time is kept even hours before the server's, and also a minute ahead of it. A year
// of 2108 gives way to the server's time. When only one of the two times is present, that one is
// used. Fractions of a second are dropped.
TEST(ContainerTest, AnArchiveFrameWasReceivedWhenItsStationSaysUnlessItsClockIsImpossible)
{
    const std::vector<Received> run = MakeRun(1);
    const std::string hex = Hex(run[0].frame, false, "");
    const struct {
        const char* what;
        const char* proxy;
        const char* server;
        const char* received;
    } kCases[] = {
        {"the station's time", "2019-07-05 12:00:00.000", "2019-07-05 15:10:00.000",
            "2019-07-05 12:00:00"},
        {"a clock a minute ahead", "2019-07-05 12:01:00.000", "2019-07-05 12:00:30.000",
            "2019-07-05 12:01:00"},
        {"a clock set to 2108", "2108-07-29 11:01:00.000", "2018-07-29 22:16:34.649",
            "2018-07-29 22:16:34"},
        {"no station time", "", "2019-07-05 15:10:00.000", "2019-07-05 15:10:00"},
        {"no server time", "2019-07-05 12:00:00.000", "", "2019-07-05 12:00:00"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string archive
            = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
              "raw_data\nDSLWP-B,1,YL3CT,"
            + std::string(c.proxy) + "," + c.server + "," + hex + "\n";
        // Each case is a one-row archive read in 64-byte pieces.
        const auto read = ReadContainer(archive, 64, ContainerKind::kFrameArchive);
        ASSERT_EQ(read->frames.size(), 1u);
        EXPECT_EQ(read->frames[0].receiveTime, c.received);
        EXPECT_EQ(read->frames[0].stations, std::vector<std::string> {"YL3CT"});
    }
}

TEST(ContainerTest, ArchiveIsReadSortedWithoutReplaysOrCopies)
{
    std::mt19937 random(4);
    const std::vector<Received> run = MakeRun(3);
    const std::string archive = Archive(run, random);
    ExpectRecognised(archive, ContainerKind::kFrameArchive, "raw_frame.csv");
    const auto read = ReadContainer(archive, 1000, ContainerKind::kFrameArchive);
    ASSERT_EQ(read->frames.size(), run.size());
    // Taken in the server's order, each frame at the time its first station received it.
    ExpectSameOutcome(read->outcome, ParsedText(ReceiverText(run, true)));
    // Every frame keeps the stations that delivered it, in the order they did.
    for (const Frame& frame : read->frames) {
        ASSERT_FALSE(frame.stations.empty());
        // Copy c arrives c times 270000 ms later, so the stations follow copy order. The first is
        // always the one at index 0 of the Archive station list, the second the one at index 1.
        EXPECT_EQ(frame.stations.front(), "BG2BHC");
        if (frame.stations.size() > 1) {
            EXPECT_EQ(frame.stations[1], "PI9CAM");
        }
    }
    // With seed 4 the archive holds both a replay and several copies, and each kind must be
    // reported in a notice.
    bool replays = false, copies = false;
    for (const std::string& notice : read->notices) {
        replays |= notice.find("marked replay") != std::string::npos;
        copies |= notice.find("copies from other stations") != std::string::npos;
    }
    EXPECT_TRUE(replays);
    EXPECT_TRUE(copies);
}

// Columns are found by header name, without sat_name. B's row, exactly ten minutes after A's,
// joins it as a copy. C at 12:20:00.001, more than ten minutes after either, is a frame of its
// own. The row "zz" is not read as a frame. The quoted row at 11:00 sorts first and keeps the
// comma inside its station name.
TEST(ContainerTest, ArchiveKeepsARepeatAfterTenMinutesAndFindsColumnsByName)
{
    Bytes frame = MakeFrame(Header(kB1, 1), Bytes(218, 0x42));
    const std::string hex = Hex(frame, false, "");
    const std::string archive = "raw_data,server_receive_time,proxy_nickname\n"
                                ""
        + hex
        + ",2019-07-05 12:00:00.000,A\n"
          ""
        + hex
        + ",2019-07-05 12:10:00.000,B\n"
          ""
        + hex
        + ",2019-07-05 12:20:00.001,C\n"
          "zz,2019-07-05 12:30:00.000,D\n"
          "\""
        + hex + "\",\"2019-07-05 11:00:00.000\",\"E, F\"\n";
    const auto read = ReadContainer(archive, 64, ContainerKind::kFrameArchive);
    ASSERT_EQ(read->frames.size(), 3u);
    EXPECT_EQ(read->frames[0].stations, (std::vector<std::string> {"E, F"}));
    EXPECT_EQ(read->frames[0].receiveTime, "2019-07-05 11:00:00");
    EXPECT_EQ(read->frames[1].stations, (std::vector<std::string> {"A", "B"}));
    EXPECT_EQ(read->frames[1].line, 2u);
    EXPECT_EQ(read->frames[2].stations, (std::vector<std::string> {"C"}));
    // Two notices for this input, which includes the row that is not hex and B's row read as a
    // copy.
    EXPECT_EQ(read->notices.size(), 2u);
}

// An archive that holds the frames of two demods (B0 and B1, by sat_name and physical_channel)
// reads each demod's frames through packet decoders of its own, whatever spacecraft id a frame
// claims: B1's stream holds a garbage frame that claims B0's id on VC0, which goes into B1's
// stream as B1's receiver took it. The records are those of two receivers' texts, frame by
// frame in the server's order.
TEST(ContainerTest, ArchiveDecodesEachDemodApart)
{
    std::mt19937 random(12);
    struct Demod {
        const char* satellite;
        int channel;
        std::uint32_t spacecraft;
        std::vector<Bytes> frames;
    };
    // The two demods differ only in physical_channel under the same sat_name, and each frame
    // claims its demod's own spacecraft id.
    std::vector<Demod> demods = {{"DSLWP-B", 0, kB0, {}}, {"DSLWP-B", 1, kB1, {}}};
    for (Demod& demod : demods) {
        Bytes stream;
        for (int i = 0; i < 3; ++i) {
            AppendKiss(stream, WodPacket(random));
            AppendKiss(stream, TransceiverPacket(random, 1));
        }
        demod.frames = CutIntoFrames(stream, demod.spacecraft, 0);
    }
    Bytes carried;
    AppendKiss(carried, TransceiverPacket(random, 1));
    // The carried data is filled out to kDataField with 0xC0 bytes.
    carried.resize(kDataField, 0xC0);
    // This frame is placed third in B1's list under B0's id on VC0. It must still go to B1's
    // decoders, since its demod is B1's.
    demods[1].frames.insert(
        demods[1].frames.begin() + 2, MakeFrame(Header(kB0, 0, 0x73, 0x55, 0x8C), carried));

    std::string archive = "sat_name,physical_channel,proxy_nickname,server_receive_time,raw_data\n";
    // One receiver per channel: the expected text is what two separate receivers produce,
    // interleaved frame by frame in time order.
    std::map<int, plain::Receiver> receivers;
    std::string text;
    std::int64_t ms = kStart;
    for (std::size_t i = 0; i < std::max(demods[0].frames.size(), demods[1].frames.size()); ++i) {
        for (const Demod& demod : demods) {
            if (i >= demod.frames.size())
                continue;
            ms += 20000;
            archive += std::string(demod.satellite) + "," + std::to_string(demod.channel)
                + ",BG2BHC," + DateTimeText(ms) + ".000," + Hex(demod.frames[i], false, "") + "\n";
            // A time line precedes every frame, as the archive reader sets each frame's receive
            // time.
            text += DateTimeText(ms) + "\n";
            receivers[demod.channel].Frame(demod.frames[i], text);
        }
    }
    const auto read = ReadContainer(archive, 333, ContainerKind::kFrameArchive);
    ASSERT_EQ(read->frames.size(), demods[0].frames.size() + demods[1].frames.size());
    // The demod label joins sat_name and physical_channel with a slash.
    EXPECT_EQ(read->frames[0].demod, "DSLWP-B/0");
    EXPECT_EQ(read->frames[1].demod, "DSLWP-B/1");
    const Outcome expected = ParsedText(text);
    // Three transceiver packets per demod must come out whole, which needs each demod decoded with
    // its own decoders.
    EXPECT_GE(expected.model.transceiverCount(), 6u);
    ExpectSameOutcome(read->outcome, expected);
}

// The export lists newest first, and the reader must return frames oldest first.
TEST(ContainerTest, SatnogsExportIsReadOldestFirst)
{
    const std::vector<Received> run = MakeRun(5, 3);
    std::string export_ = SatnogsExport(run);
    // The same frame uploaded by another station, newest first as ever; and one line of rubbish.
    export_.insert(0, run[2].time + "|" + Hex(run[2].frame, false, "") + "\r\nrubbish\r\n");
    const auto read = ReadContainer(export_, 100, ContainerKind::kSatnogsExport);
    ASSERT_EQ(read->frames.size(), run.size());
    for (std::size_t i = 0; i < run.size(); ++i)
        EXPECT_EQ(read->frames[i].bytes, run[i].frame);
    EXPECT_EQ(read->notices.size(), 2u);
}

TEST(ContainerTest, KissStyleIsToldByFrameLengths)
{
    // Three B0 VC0 frames of the demod's own capture: their first byte 09 is no timestamp.
    std::string kiss;
    for (int i = 0; i < 3; ++i) {
        // Each KISS frame carries 223 bytes of frame data between its FENDs, with no command byte
        // of its own, so the first byte 09 stays in the frame.
        kiss += "\xC0\x09\x30\x01\x01";
        kiss += '\0';
        kiss += std::string(218, '\x11');
        kiss += '\xC0';
    }
    const auto read = ReadContainer(kiss, 50, ContainerKind::kKissFile);
    ASSERT_EQ(read->frames.size(), 3u);
    for (const Frame& frame : read->frames) {
        EXPECT_EQ(frame.bytes.size(), 223u);
        EXPECT_EQ(frame.bytes[0], 0x09);
        EXPECT_TRUE(frame.receiveTime.empty());
    }
    // Each frame takes 225 bytes, its data and two FENDs, so the second frame's data starts at 225
    // + 1 = 226.
    EXPECT_EQ(read->frames[1].offset, 226u);

    // The timestamp of 2019-07-05 12:06:05 UTC before a gr-satellites data frame.
    std::string stamped("\xC0\x09\x00\x00\x01\x6B\xC2\x06\xF7\xC8\xC0\xC0", 12);
    // A 00 command byte leads the data frame and is not kept, which leaves 223 bytes.
    stamped += '\0';
    stamped += std::string("\x19\x32\x37\x30\xFF") + std::string(218, '\x22') + "\xC0";
    // A data command without a frame is nothing, as an empty KISS frame is.
    stamped += std::string("\xC0\x00\xC0", 3);
    // Reading in 3-byte pieces cuts through the stamp and the frame alike.
    const auto grs = ReadContainer(stamped, 3, ContainerKind::kKissFile);
    ASSERT_EQ(grs->frames.size(), 1u);
    EXPECT_EQ(grs->frames[0].receiveTime, "2019-07-05 12:06:05");
    EXPECT_EQ(grs->frames[0].bytes.size(), 223u);
}

// Of the frames in this capture only one comes out as a frame. The rest are accounted for in two
// notices.
TEST(ContainerTest, KissCaptureSaysWhatItDropped)
{
    std::string kiss = "\xC0" + std::string(5000, '\x19') + "\xC0\xC0\x19\x32\x00\x00\x00\x41\xC0"
        + "\xC0\x19\x32\x00";
    const auto read = ReadContainer(kiss, 999, ContainerKind::kKissFile);
    ASSERT_EQ(read->frames.size(), 1u);
    EXPECT_EQ(read->notices.size(), 2u);
}

// The receiver's text with every dump in the text of a later GNU Radio.
std::string WithModernDumps(const std::string& text, int version)
{
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t banner
            = text.find("* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = ", at);
        if (banner == std::string::npos)
            break;
        out += text.substr(at, banner - at);
        // 52 is the length of the banner searched for, up to and including "pdu_length = ", so
        // lengthAt points at the length digits.
        const std::size_t lengthAt = banner + 52;
        const std::size_t lengthEnd = text.find('\n', lengthAt);
        const std::string length = text.substr(lengthAt, lengthEnd - lengthAt);
        if (version >= 310)
            out += "message_debug :info: The `print_pdu` port is deprecated and will be removed; "
                   "forwarding to `print`.\n";
        out += "***** VERBOSE PDU DEBUG PRINT ******\n()\n";
        char line[64];
        if (version >= 3102)
            std::snprintf(line, sizeof line, "pdu length = %10s bytes\n", length.c_str());
        else
            std::snprintf(line, sizeof line, "pdu length = %s bytes\n", length.c_str());
        out += line;
        out += "pdu vector contents = \n";
        // 12 skips "contents = \n" so that only the hex lines are copied.
        const std::size_t hex = text.find("contents = \n", lengthEnd) + 12;
        const std::size_t end = text.find("***********************************\n", hex);
        out += text.substr(hex, end - hex);
        out += "************************************\n";
        // Adding 36 moves past the old closing star line and its line feed.
        at = end + 36;
    }
    out += text.substr(at);
    return out;
}

TEST(ContainerTest, ModernDumpsReadAsTheOldOnes)
{
    const std::vector<Received> run = MakeRun(6);
    const std::string text
        = "\n**** ASM found at: 12:00:01\nEstimated Eb/N0 = 0,41\n" + ReceiverText(run, true);
    const Outcome expected = ParsedText(text);
    ASSERT_FALSE(expected.window.Hexdump().empty());
    for (const int version : {39, 310, 3102}) {
        SCOPED_TRACE(version);
        const std::string modern = WithModernDumps(text, version);
        ASSERT_NE(modern, text);
        // Its first dump may stand far into the log: the whole text is looked at.
        EXPECT_EQ(RecogniseContainer(modern, ""), ContainerKind::kReceiverDumps);
        for (const std::size_t piece : {std::size_t {100000}, std::size_t {13}}) {
            const auto read = ReadContainer(modern, piece, ContainerKind::kReceiverDumps);
            ExpectSameOutcome(read->outcome, expected);
            EXPECT_TRUE(read->notices.empty());
        }
    }
    // A 3.7 log passes through unchanged.
    std::string passed;
    // With only the text callback set, the dump reader's output for the untranslated log must
    // equal its input.
    ContainerOutput output;
    output.text = [&](std::string_view t) { passed += t; };
    auto reader = MakeContainerReader(ContainerKind::kReceiverDumps, output);
    reader->Feed(text);
    reader->Finish();
    EXPECT_EQ(passed, text);
}

// A dump reader's text does not depend on where its input is cut, also when a cut falls
// between the CR and the LF that end a line of a later dump, whose end the translation copies.
TEST(ContainerTest, ADumpCutBetweenCrAndLfReadsAsWhole)
{
    // CR LF line ends throughout, plus a line ending "\r\r\n" and an unfinished "*\r" at the end.
    // Cuts can then fall between any CR and LF, and at the unfinished end.
    const std::string log = "***** VERBOSE PDU DEBUG PRINT ******\r\n()\r\n"
                            "pdu length = 5 bytes\r\npdu vector contents = \r\n"
                            "0000: 01 02 03 04 05 \r\n************************************\r\n"
                            "v_bus = 1\r\r\n*\r";
    // The input is fed as two pieces split at cut. Cut 0 makes the first feed empty.
    const auto read = [](std::string_view bytes, std::size_t cut) {
        std::string text;
        ContainerOutput output;
        output.text = [&text](std::string_view t) { text += t; };
        auto reader = MakeContainerReader(ContainerKind::kReceiverDumps, output);
        reader->Feed(bytes.substr(0, cut));
        reader->Feed(bytes.substr(cut));
        reader->Finish();
        return text;
    };
    const std::string whole = read(log, log.size());
    // The translated header takes the old form and keeps the CR LF ending.
    ASSERT_NE(whole.find("pdu_length = 5\r\n"), std::string::npos) << whole;
    for (std::size_t cut = 0; cut < log.size(); ++cut)
        EXPECT_EQ(read(log, cut), whole) << "cut at " << cut;
}

TEST(ContainerTest, WholeFrameDumpsAreDecodedAsFrames)
{
    const std::vector<Received> run = MakeRun(8);
    std::string log = "**** Turbo decoder initiated:\n";
    for (const Received& r : run) {
        log += "* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = 223\ncontents = \n";
        // A 223-byte frame fills 14 lines of 16 bytes from offset 0000 to 00d0, the last holding
        // 15 bytes. min keeps that last line from reaching past the frame.
        for (std::size_t at = 0; at < 223; at += 16) {
            char offset[8];
            std::snprintf(offset, sizeof offset, "%04zx: ", at);
            log += offset;
            log += Hex(Bytes(r.frame.begin() + static_cast<std::ptrdiff_t>(at),
                           r.frame.begin()
                               + static_cast<std::ptrdiff_t>(std::min<std::size_t>(223, at + 16))),
                false, " ");
            log += "\n";
        }
        log += "***********************************\n";
    }
    ExpectRecognised(log, ContainerKind::kReceiverDumps);
    const auto read = ReadContainer(log, 333, ContainerKind::kReceiverDumps);
    EXPECT_EQ(read->frames.size(), run.size());
    ExpectSameOutcome(read->outcome, ParsedText(ReceiverText(run, false)));

    // A dump that lacks a line, or whose lines are out of order, holds no whole frame.
    for (const char* damage : {"0010: ", "0020: "}) {
        std::string broken = log;
        // find hits the first dump only, so just one frame is damaged and the rest still read.
        const std::size_t line = broken.find(damage);
        broken.erase(line, broken.find('\n', line) + 1 - line);
        if (std::string(damage) == "0020: ")
            broken.insert(broken.find("0010: "), "0020: 01 02 \n");
        const auto cut = ReadContainer(broken, 4096, ContainerKind::kReceiverDumps);
        EXPECT_EQ(cut->frames.size(), run.size() - 1);
        ASSERT_EQ(cut->notices.size(), 1u);
        EXPECT_NE(cut->notices[0].find("ends before its last line"), std::string::npos);
    }
}

TEST(ContainerTest, RecognisesReceiverLogsAndTellsArchivesApart)
{
    ExpectRecognised(
        "\n**** ASM found at: 11:48:47\nEstimated Eb/N0 = 0.299703\n", ContainerKind::kReceiverLog);
    // Empty input is taken as a plain receiver log.
    ExpectRecognised("", ContainerKind::kReceiverLog);
    // The same header alone is told apart by the file name. The next check shows a beacon data row
    // deciding without one.
    ExpectRecognised("sat_name,raw_data\n", ContainerKind::kBeaconArchive, "jt4g.csv");
    ExpectRecognised("sat_name,raw_data\n", ContainerKind::kFrameArchive, "raw_frame.csv");
    ExpectRecognised("sat_name,raw_data\nDSLWP-B,BJ1SNI8680PDT\n", ContainerKind::kBeaconArchive);
    ExpectRecognised("2017-05-01 12:00:00.123456,0930AB\n", ContainerKind::kSatnogsExport);
}

// The mission's beacon archive: the call-sign rows become decoder lines, the others are counted.
TEST(ContainerTest, BeaconArchiveRowsBecomeBeaconLines)
{
    const std::filesystem::path path
        = std::filesystem::path(QUILLMOOR_REALDATA_DIR) / "dslwp-data" / "jt4g-excerpt.csv";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no real data at " << path << ": the beacon archive test is skipped";
    std::ifstream file(path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ExpectRecognised(csv, ContainerKind::kBeaconArchive, "jt4g-excerpt.csv");
    const auto read = ReadContainer(csv, 512, ContainerKind::kBeaconArchive);
    std::size_t rows = 0, withCall = 0;
    // Rows are counted from after the header to the first empty line. Those holding the call sign
    // must become beacons, and the others are counted in the single notice, whose first word is
    // that count.
    for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
        const std::string line = csv.substr(at, csv.find('\n', at) - at);
        if (line.empty())
            break;
        ++rows;
        withCall += line.find("BJ1SN") != std::string::npos;
    }
    ASSERT_EQ(read->beacons.size(), withCall);
    ASSERT_EQ(read->notices.size(), 1u);
    EXPECT_EQ(
        read->notices[0].substr(0, read->notices[0].find(' ')), std::to_string(rows - withCall));
    // The decoder line starts with the receive time as HHMM, here 1101 from 11:01:00.
    EXPECT_EQ(read->beacons[0].line, "1101 BJ1SNI8680PDT");
    EXPECT_EQ(read->beacons[0].receiveTime, "2018-07-29 11:01:00");
    EXPECT_EQ(read->beacons[0].stations, std::vector<std::string> {"KO4MA"});
    model::Model model;
    present::HeadlessWindow window(model);
    beacon::DecodeBeaconText(read->beacons[0].line, model, window);
    ASSERT_EQ(model.beaconCount(), 1u);
    EXPECT_EQ(model.beaconStore.Read(1)->slots[146], 18); // 'I'
    // A station whose clock read 2108 gives the server's time instead.
    const auto w2rtv = std::find_if(read->beacons.begin(), read->beacons.end(),
        [](const BeaconRow& row) { return row.stations == std::vector<std::string> {"W2RTV"}; });
    ASSERT_NE(w2rtv, read->beacons.end());
    EXPECT_EQ(w2rtv->receiveTime, "2018-07-30 02:12:19");
    // Every time falls in 2018 or 2019, so no impossible station clock reaches a row.
    for (const BeaconRow& row : read->beacons)
        EXPECT_TRUE(row.receiveTime.starts_with("2018-") || row.receiveTime.starts_with("2019-"))
            << row.receiveTime;
}

// Station times 2108 and empty give the server's 02:12:19. 02:40 is 28 minutes ahead of the server
// and is kept. 03:20 is 68 minutes ahead and gives way.
TEST(ContainerTest, ABeaconReportsImpossibleStationTimeGivesWayToTheServers)
{
    const std::string csv
        = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,"
          "raw_data\n"
          "DSLWP-B,13,W2RTV,2108-07-29 11:01:00.000,2018-07-30 02:12:19.863,BJ1SNI8680PDT\n"
          "DSLWP-B,13,KO4MA,2018-07-30 02:40:00.000,2018-07-30 02:12:19.863,BJ1SNI8680PDT\n"
          "DSLWP-B,13,KO4MA,2018-07-30 03:20:00.000,2018-07-30 02:12:19.863,BJ1SNI8680PDT\n"
          "DSLWP-B,13,KO4MA,,2018-07-30 02:12:19.863,BJ1SNI8680PDT\n";
    const auto read = ReadContainer(csv, 512, ContainerKind::kBeaconArchive);
    ASSERT_EQ(read->beacons.size(), 4u);
    EXPECT_EQ(read->beacons[0].receiveTime, "2018-07-30 02:12:19");
    // HHMM of the server time 02:12:19 leads the line.
    EXPECT_EQ(read->beacons[0].line, "0212 BJ1SNI8680PDT");
    // Within the hour a station's clock may run ahead of the server's.
    EXPECT_EQ(read->beacons[1].receiveTime, "2018-07-30 02:40:00");
    EXPECT_EQ(read->beacons[2].receiveTime, "2018-07-30 02:12:19");
    EXPECT_EQ(read->beacons[3].receiveTime, "2018-07-30 02:12:19");
}

} // namespace
} // namespace quillmoor::frames::test

namespace quillmoor::frames::test {
namespace {

// Every line of a text indented by `indent`.
std::string Indented(const std::string& text, const std::string& indent)
{
    // The indent goes before the first line and after every LF. For example, "a\nb\n" with "  "
    // becomes "  a\n  b\n  ".
    std::string out = indent;
    for (const char c : text) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

// Whatever recognition looks past before a container's content (blank lines, a byte order
// mark, the blanks before a line's first word, blank bytes before a KISS capture's first FEND),
// the container's reader looks past too: the file reads as the same file without them, whole
// or from the first bytes of a stream.
TEST(ContainerTest, ReadersLookPastWhatRecognitionLooksPast)
{
    const std::vector<Received> run = MakeRun(8, 4);
    std::mt19937 random(8);
    const std::string archive = Archive(run, random);
    const std::string beacons
        = "sat_name,physical_channel,proxy_nickname,proxy_receive_time,server_receive_time,raw_"
          "data\n"
          "DSLWP-B,13,KO4MA,2018-07-29 11:01:00.000,2018-07-29 22:16:34.649,BJ1SNI8680PDT\n";
    // The byte order mark text, put before some of the contents below.
    const std::string mark(kUtf8Mark);
    const struct {
        const char* what;
        std::string plain, led;
        ContainerKind kind;
        std::string_view name;
    } kCases[] = {
        {"archive after a blank line", archive, "\n" + archive, ContainerKind::kFrameArchive,
            "raw_frame.csv"},
        {"archive after blank lines of blanks", archive, " \r\n\t\n\n" + archive,
            ContainerKind::kFrameArchive, "raw_frame.csv"},
        {"archive with a byte order mark", archive, mark + archive, ContainerKind::kFrameArchive,
            "raw_frame.csv"},
        {"beacon archive after a blank line", beacons, "\r\n" + beacons,
            ContainerKind::kBeaconArchive, "jt4g.csv"},
        {"SatNOGS export with a byte order mark", SatnogsExport(run), mark + SatnogsExport(run),
            ContainerKind::kSatnogsExport, "export.csv"},
        {"SatNOGS export indented after a blank line", SatnogsExport(run),
            "\r\n" + Indented(SatnogsExport(run), " \t"), ContainerKind::kSatnogsExport,
            "export.csv"},
        {"KISS capture after a line feed", PlainKiss(run), "\n" + PlainKiss(run),
            ContainerKind::kKissFile, "pass.kss"},
        {"KISS capture after CR LF and spaces", PlainKiss(run), "\r\n  \t" + PlainKiss(run),
            ContainerKind::kKissFile, "pass.kss"},
        {"proxy log with a leading space", ProxyLog(run), " " + ProxyLog(run),
            ContainerKind::kProxyLog, "Port4DownLink.log"},
        {"proxy log with a mark, every line indented", ProxyLog(run),
            mark + Indented(ProxyLog(run), "\t "), ContainerKind::kProxyLog, "Port4DownLink.log"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecogniseContainer(c.led, c.name), c.kind);
        // With the input marked final, RecogniseStart must agree with RecogniseContainer.
        EXPECT_EQ(RecogniseStart(c.led, c.name, true), c.kind);
        // A stream tells the same from its first bytes, or waits.
        for (std::size_t at = 0; at < std::min<std::size_t>(c.led.size(), 600); ++at) {
            const std::optional<ContainerKind> early
                = RecogniseStart(std::string_view(c.led).substr(0, at), c.name, false);
            if (early) {
                ASSERT_EQ(*early, c.kind) << at << " bytes";
            }
        }
        // The two versions are fed in different pieces, 101 and 7 bytes, so the comparison also
        // covers where input is cut.
        const auto plain = ReadContainer(c.plain, 101, c.kind);
        const auto led = ReadContainer(c.led, 7, c.kind);
        // Each case must yield frames or beacon rows, so the comparison is not of two empty reads.
        ASSERT_FALSE(plain->frames.empty() && plain->beacons.empty());
        ASSERT_EQ(led->frames.size(), plain->frames.size());
        ASSERT_EQ(led->beacons.size(), plain->beacons.size());
        for (std::size_t i = 0; i < plain->frames.size(); ++i) {
            EXPECT_EQ(led->frames[i].bytes, plain->frames[i].bytes) << "frame " << i;
            EXPECT_EQ(led->frames[i].receiveTime, plain->frames[i].receiveTime) << "frame " << i;
            EXPECT_EQ(led->frames[i].stations, plain->frames[i].stations) << "frame " << i;
        }
        // Leading blanks or a mark must raise no notice the plain file lacks.
        EXPECT_EQ(led->notices, plain->notices);
        ExpectSameOutcome(led->outcome, plain->outcome);
    }
}

} // namespace
} // namespace quillmoor::frames::test
