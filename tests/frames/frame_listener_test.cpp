// SPDX-License-Identifier: ISC
#include "frames/container_writers.h"
#include "frames/frame_listener.h"
#include "frames/parse_support.h"
#include "frames/receiver_model.h"
#include "ingest/frame_route.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::frames::test {
namespace {

TEST(FrameListenerTest, ReadsListenAddresses)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"60063", true, "127.0.0.1", 60063},
        {"0.0.0.0:60061", true, "0.0.0.0", 60061},
        {"localhost:60064", true, "127.0.0.1", 60064},
        {"192.168.1.20:1", true, "192.168.1.20", 1},
        {"0", false, "", 0},
        {"65536", false, "", 0},
        {"demod:60063", false, "", 0},
        {"60063x", false, "", 0},
        {"", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"[::1]:60063", true, "::1", 60063},
        {"[::]:60061", true, "::", 60061},
        {"[fe80::1:2]:7", true, "fe80::1:2", 7},
        {"::1:60063", false, "", 0},
        {"[::1]", false, "", 0},
        {"[::1]:", false, "", 0},
        {"[127.0.0.1]:60063", false, "", 0},
        {"[::zz]:60063", false, "", 0},
    };
    for (const Case& c : cases) {
        ListenAddress address;
        std::string error;
        // The input text is streamed with each failure so a failing case names itself; for
        // rejected text only the presence of an error message is checked, never its wording.
        EXPECT_EQ(ParseListenAddress(c.text, address, &error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Two addresses take the same port when one program cannot listen on both.
TEST(FrameListenerTest, TellsAddressesThatTakeTheSamePort)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"60063", "60063", true},
        {"60063", "127.0.0.1:60063", true},
        {"localhost:60063", "127.0.0.1:60063", true},
        {"0.0.0.0:60063", "60063", true},
        {"[::1]:60063", "[0:0::1]:60063", true},
        {"[::]:60063", "[::1]:60063", true},
        {"60063", "60064", false},
        {"127.0.0.1:60063", "127.0.0.2:60063", false},
        {"[::1]:60063", "60063", false},
        {"[::]:60063", "0.0.0.0:60063", false},
    };
    for (const auto& c : cases) {
        ListenAddress a, b;
        ASSERT_TRUE(ParseListenAddress(c.a, a, nullptr)) << c.a;
        ASSERT_TRUE(ParseListenAddress(c.b, b, nullptr)) << c.b;
        EXPECT_EQ(SameListenPort(a, b), c.same) << c.a << " and " << c.b;
        // Both argument orders are checked, so SameListenPort must give the same answer either way
        // round.
        EXPECT_EQ(SameListenPort(b, a), c.same) << c.b << " and " << c.a;
    }
}

// A demod's side: connects to the listener and writes bytes in pieces of random size.
class Demod {
public:
    // Connects over TCP to the loopback of the chosen family. A failed connect only leaves
    // connected_ false, so each test asserts connected() itself before sending.
    explicit Demod(std::uint16_t port, bool v6 = false)
    {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (v6) {
            sockaddr_in6 where {};
            where.sin6_family = AF_INET6;
            where.sin6_port = htons(port);
            ::inet_pton(AF_INET6, "::1", &where.sin6_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
            return;
        }
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~Demod() { Close(); }
    bool connected() const { return connected_; }
    void Send(std::string_view bytes)
    {
        // The whole piece must go out in one send. ASSERT_EQ here returns only from this helper,
        // so the calling test marks a failure but keeps running.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void Close()
    {
        // Setting fd_ to -1 lets an explicit Close be followed by the destructor without closing
        // the descriptor twice.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Whether the listener closed this connection.
    bool ClosedByPeer()
    {
        // Waits up to two seconds for the socket to become readable, and a timeout counts as not
        // closed. recv returns 0 only on an orderly close by the listener; a received byte or an
        // error also gives false.
        pollfd ready {fd_, POLLIN, 0};
        if (::poll(&ready, 1, 2000) <= 0)
            return false;
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Holds a FrameListener on port 0 of the given host, so the system picks a free port, and collects
// each emitted frame and notice in arrival order. The callbacks capture this, so a Listening must
// stay where it was built.
struct Listening {
    std::vector<Frame> frames;
    std::vector<std::string> notices;
    std::unique_ptr<FrameListener> listener;

    explicit Listening(const std::string& host = "127.0.0.1")
    {
        ContainerOutput output;
        output.frame = [this](Frame&& frame) { frames.push_back(std::move(frame)); };
        listener = std::make_unique<FrameListener>(ListenAddress {host, 0}, output,
            [this](const std::string& text) { notices.push_back(text); });
        // A fixed clock gives every frame a known receiveTime string that tests compare against.
        listener->SetClock([] { return std::string("2019-07-05 12:06:05"); });
        // Open's result and error are kept rather than asserted, so each test chooses whether
        // failure is fatal or, as for IPv6, a skip.
        opened = listener->Open(&error);
    }
    bool opened = false;
    std::string error;
    // Polls until `count` frames are in, or two seconds have passed.
    void PollFor(std::size_t count)
    {
        // Frames arrive only when Poll is called from this thread, here about once a millisecond.
        // If the count is never reached, the loop gives up after two seconds and the caller's
        // assertions report the shortfall.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (frames.size() < count && std::chrono::steady_clock::now() < end) {
            listener->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void PollAWhile()
    {
        // Fifty polls 2 ms apart, at least 100 ms in all. Used where no frame count marks
        // completion, such as letting a connection be accepted, refused or closed.
        for (int i = 0; i < 50; ++i) {
            listener->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Builds count frames from seed. Indexes divisible by 3 get Header(kB1, 0) with 218 random bytes,
// and the rest get an ImageFrame. For count 5, indexes 0 and 3 are header frames and 1, 2 and 4
// are image frames. mt19937 is deterministic, so the same seed always yields the same frames.
std::vector<Bytes> Pass(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(
            i % 3 ? ImageFrame(random) : MakeFrame(Header(kB1, 0), RandomBytes(random, 218)));
    return frames;
}

std::string Kiss(const std::vector<Bytes>& frames)
{
    // Each frame is escaped and wrapped in 0xC0 FEND bytes at both ends, so two FENDs stand
    // between neighbouring frames. The tests' frame counts require that empty span to yield no
    // frame.
    std::string bytes;
    for (const Bytes& frame : frames) {
        bytes += '\xC0';
        AppendEscaped(bytes, frame);
        bytes += '\xC0';
    }
    return bytes;
}

TEST(FrameListenerTest, TakesARecordedPassInAnySplitThenTheNextConnection)
{
    Listening listening;
    ASSERT_TRUE(listening.opened) << listening.error;
    const std::uint16_t port = listening.listener->address().port;
    // Piece sizes come from their own generator and seed, so the split does not depend on the
    // frame content.
    std::mt19937 random(60063);
    const std::vector<Bytes> pass = Pass(1, 40);
    {
        Demod demod(port);
        ASSERT_TRUE(demod.connected());
        const std::string bytes = Kiss(pass);
        for (std::size_t at = 0; at < bytes.size();) {
            // Pieces of 1 to 700 bytes cut frames and escape pairs at arbitrary points. Polling
            // after roughly one piece in four makes the listener read partial frames as well as
            // several pieces at once.
            const std::size_t piece = 1 + random() % 700;
            demod.Send(std::string_view(bytes).substr(at, piece));
            at += piece;
            if (random() % 4 == 0)
                listening.listener->Poll();
        }
        // Polling runs while the connection is still open; leaving the block then closes the
        // demod's socket.
        listening.PollFor(pass.size());
    }
    ASSERT_EQ(listening.frames.size(), pass.size());
    for (std::size_t i = 0; i < pass.size(); ++i) {
        EXPECT_EQ(listening.frames[i].bytes, pass[i]);
        EXPECT_EQ(listening.frames[i].receiveTime, "2019-07-05 12:06:05");
    }
    // The demod started again: a new connection, read as the first was.
    const std::vector<Bytes> second = Pass(2, 5);
    // The same port accepts a new connection once the first has closed. framesReceived counts
    // across both connections.
    Demod again(port);
    ASSERT_TRUE(again.connected());
    again.Send(Kiss(second));
    listening.PollFor(pass.size() + second.size());
    ASSERT_EQ(listening.frames.size(), pass.size() + second.size());
    EXPECT_EQ(listening.frames.back().bytes, second.back());
    EXPECT_EQ(listening.listener->framesReceived(), pass.size() + second.size());
}

TEST(FrameListenerTest, RefusesASecondDemodAndSurvivesOneThatStopsMidFrame)
{
    Listening listening;
    ASSERT_TRUE(listening.opened) << listening.error;
    const std::uint16_t port = listening.listener->address().port;
    Demod first(port);
    // The first demod is accepted during these polls before the second connects, so the second is
    // the one the listener refuses.
    listening.PollAWhile();
    Demod second(port);
    listening.PollAWhile();
    EXPECT_TRUE(second.ClosedByPeer());
    // The first stops inside a frame; an overlong frame before it is dropped.
    first.Send("\xC0" + std::string(5000, 'x') + "\xC0");
    first.Send(Kiss(Pass(3, 2)));
    // Opens a frame and ends the connection before any closing FEND. This must produce the "closed
    // inside a frame" notice and no third frame.
    first.Send("\xC0\x19\x32\x00");
    first.Close();
    listening.PollFor(2);
    listening.PollAWhile();
    EXPECT_EQ(listening.frames.size(), 2u);
    // Once the peer has closed, the listener reports no connection, which leaves room for the
    // garbage demod below.
    EXPECT_FALSE(listening.listener->connected());
    std::string all;
    for (const std::string& notice : listening.notices)
        all += notice + "\n";
    EXPECT_NE(all.find("second connection"), std::string::npos) << all;
    EXPECT_NE(all.find("longer than 4096 bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("closed inside a frame"), std::string::npos) << all;
    // A garbage stream of any content never grows the frame in hand beyond the cap.
    Demod garbage(port);
    std::string noise(200000, '\0');
    std::mt19937 random(9);
    for (char& c : noise)
        c = static_cast<char>(random() % 7 ? random() : 0xDB);
    garbage.Send(noise);
    listening.PollAWhile();
    EXPECT_TRUE(listening.listener->connected());
}

// A demod flowgraph started again connects again: its frames start with fresh packet decoders
// and a fresh parser. The packet the last connection left unfinished is not completed by the
// new one's first bytes, and the transceiver record it left open is not filled by the new
// one's Transceiver 0 block: the records are those of each connection read on its own.
TEST(FrameListenerTest, NewConnectionContinuesNothingOfTheLast)
{
    std::mt19937 random(34);
    // The first pass ends with a transceiver record and, cut by the connection's end, the
    // first half of a WOD packet.
    Bytes first;
    AppendKiss(first, WodPacket(random));
    AppendKiss(first, TransceiverPacket(random, 1));
    AppendKiss(first, WodPacket(random));
    std::vector<Bytes> firstFrames = CutIntoFrames(first, kB1, 0);
    // Dropping the last frame leaves the final WOD packet unfinished. The counts asserted below,
    // one transceiver record and one WOD record, depend on this.
    firstFrames.pop_back();
    // The second comes in the middle of a packet (no FEND yet), then a Transceiver 0 block and
    // a whole WOD packet.
    Bytes second(150, 0x41);
    AppendKiss(second, TransceiverPacket(random, 0));
    AppendKiss(second, WodPacket(random));
    const std::vector<Bytes> secondFrames = CutIntoFrames(second, kB1, 0);

    // Each connection on its own, as the receiver started afresh prints it.
    const auto alone = [](const std::vector<Bytes>& frames) {
        // A fresh receiver prints text for just these frames, and ParseReceiverLf reads that text
        // into a new Outcome's model and window.
        plain::Receiver receiver;
        std::string text;
        for (const Bytes& frame : frames)
            receiver.Frame(frame, text);
        auto outcome = std::make_unique<Outcome>();
        ParseReceiverLf(text, outcome->model, outcome->window);
        return outcome;
    };
    const auto one = alone(firstFrames);
    const auto two = alone(secondFrames);
    ASSERT_EQ(one->model.transceiverCount(), 1u);
    ASSERT_EQ(one->model.wodCount(), 1u);
    ASSERT_EQ(two->model.wodCount(), 1u);

    Outcome listened;
    // Frames pass from the listener to route.Output(), which decodes them with this decoder and
    // stores records in listened's model and window.
    FrameDecoder decoder({.dumpImages = false, .headerBlocks = false});
    ingest::FrameRoute route(listened.model, listened.window, decoder);
    FrameListener listener(ListenAddress {"127.0.0.1", 0}, route.Output(), {});
    listener.SetClock([] { return std::string("2019-07-05 12:06:05"); });
    std::string error;
    ASSERT_TRUE(listener.Open(&error)) << error;
    // A timeout only ends the wait; the assertions after it catch a condition that was never met.
    const auto pollUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < end) {
            listener.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // For each connection: note the frame count, connect, send, wait for all its frames, then
    // close and wait until the listener sees the close. The second connection therefore starts
    // only after the first has fully ended.
    for (const std::vector<Bytes>* frames :
        std::initializer_list<const std::vector<Bytes>*> {&firstFrames, &secondFrames}) {
        const std::uint64_t before = listener.framesReceived();
        Demod demod(listener.address().port);
        ASSERT_TRUE(demod.connected());
        demod.Send(Kiss(*frames));
        pollUntil([&] { return listener.framesReceived() == before + frames->size(); });
        demod.Close();
        pollUntil([&] { return !listener.connected(); });
        ASSERT_FALSE(listener.connected());
    }
    route.Finish();
    EXPECT_EQ(decoder.Pending(), 0u);

    // The stores hold the first connection's records, then the second's, value for value.
    const auto expectJoined
        = [](const model::RecordStore<model::TelemetryRecord>& joined,
              const model::RecordStore<model::TelemetryRecord>& a,
              const model::RecordStore<model::TelemetryRecord>& b, const char* what) {
              // RecordStore indexes start at 1. Joined indexes up to a.Count() map to a's records,
              // and later ones to b's at i - a.Count(). With one WOD record in each, joined record
              // 2 is compared with b's record 1. Only slots are compared.
              ASSERT_EQ(joined.Count(), a.Count() + b.Count()) << what;
              for (std::uint64_t i = 1; i <= joined.Count(); ++i) {
                  const auto& expected = i <= a.Count()
                      ? *a.Read(static_cast<std::int64_t>(i))
                      : *b.Read(static_cast<std::int64_t>(i - a.Count()));
                  EXPECT_EQ(joined.Read(static_cast<std::int64_t>(i))->slots, expected.slots)
                      << what << " record " << i;
              }
          };
    expectJoined(listened.model.wodStore, one->model.wodStore, two->model.wodStore, "WOD");
    expectJoined(listened.model.transceiverStore, one->model.transceiverStore,
        two->model.transceiverStore, "transceiver");
}

// The IPv6 loopback address, a natural choice for a demod on the same machine.
TEST(FrameListenerTest, ListensOnTheIpv6Loopback)
{
    Listening listening("::1");
    // Open fails where the machine has no IPv6 loopback, and the test is then skipped rather than
    // failed.
    if (!listening.opened)
        GTEST_SKIP() << "no IPv6 loopback here (" << listening.error << "): the test is skipped";
    const std::uint16_t port = listening.listener->address().port;
    // Text() puts the IPv6 host in brackets, the same form ParseListenAddress accepts.
    EXPECT_EQ(listening.listener->address().Text(), "[::1]:" + std::to_string(port));
    const std::vector<Bytes> pass = Pass(4, 6);
    Demod demod(port, true);
    ASSERT_TRUE(demod.connected());
    demod.Send(Kiss(pass));
    listening.PollFor(pass.size());
    ASSERT_EQ(listening.frames.size(), pass.size());
    EXPECT_EQ(listening.frames.back().bytes, pass.back());
    // IPv4's loopback on the same port is not taken with it.
    FrameListener same(ListenAddress {"127.0.0.1", port}, {}, {});
    std::string error;
    EXPECT_TRUE(same.Open(&error)) << error;
}

TEST(FrameListenerTest, SaysWhichPortIsInUse)
{
    Listening listening;
    ASSERT_TRUE(listening.opened) << listening.error;
    const std::uint16_t port = listening.listener->address().port;
    // Same address and port as the open listener, so this Open must fail with a message naming
    // both.
    FrameListener second(ListenAddress {"127.0.0.1", port}, {}, {});
    std::string error;
    EXPECT_FALSE(second.Open(&error));
    EXPECT_NE(
        error.find("port " + std::to_string(port) + " on 127.0.0.1 is in use"), std::string::npos)
        << error;
    // After a failed Open the descriptor stays -1, so no socket is left open.
    EXPECT_EQ(second.listenDescriptor(), -1);
}

} // namespace
} // namespace quillmoor::frames::test
