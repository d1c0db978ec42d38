// SPDX-License-Identifier: ISC
#include "frames/container_writers.h"
#include "frames/frame_listener.h"

#include <arpa/inet.h>
#include <chrono>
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
    };
    for (const Case& c : cases) {
        ListenAddress address;
        std::string error;
        EXPECT_EQ(ParseListenAddress(c.text, address, &error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// A demod's side: connects to the listener and writes bytes in pieces of random size.
class Demod {
public:
    explicit Demod(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Whether the listener closed this connection.
    bool ClosedByPeer()
    {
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

struct Listening {
    std::vector<Frame> frames;
    std::vector<std::string> notices;
    std::unique_ptr<FrameListener> listener;

    Listening()
    {
        ContainerOutput output;
        output.frame = [this](Frame&& frame) { frames.push_back(std::move(frame)); };
        listener = std::make_unique<FrameListener>(ListenAddress {"127.0.0.1", 0}, output,
            [this](const std::string& text) { notices.push_back(text); });
        listener->SetClock([] { return std::string("2019-07-05 12:06:05"); });
        std::string error;
        EXPECT_TRUE(listener->Open(&error)) << error;
    }
    // Polls until `count` frames are in, or two seconds have passed.
    void PollFor(std::size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (frames.size() < count && std::chrono::steady_clock::now() < end) {
            listener->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void PollAWhile()
    {
        for (int i = 0; i < 50; ++i) {
            listener->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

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
    const std::uint16_t port = listening.listener->address().port;
    std::mt19937 random(60063);
    const std::vector<Bytes> pass = Pass(1, 40);
    {
        Demod demod(port);
        ASSERT_TRUE(demod.connected());
        const std::string bytes = Kiss(pass);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = 1 + random() % 700;
            demod.Send(std::string_view(bytes).substr(at, piece));
            at += piece;
            if (random() % 4 == 0)
                listening.listener->Poll();
        }
        listening.PollFor(pass.size());
    }
    ASSERT_EQ(listening.frames.size(), pass.size());
    for (std::size_t i = 0; i < pass.size(); ++i) {
        EXPECT_EQ(listening.frames[i].bytes, pass[i]);
        EXPECT_EQ(listening.frames[i].receiveTime, "2019-07-05 12:06:05");
    }
    // The demod started again: a new connection, read as the first was.
    const std::vector<Bytes> second = Pass(2, 5);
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
    const std::uint16_t port = listening.listener->address().port;
    Demod first(port);
    listening.PollAWhile();
    Demod second(port);
    listening.PollAWhile();
    EXPECT_TRUE(second.ClosedByPeer());
    // The first stops inside a frame; an overlong frame before it is dropped.
    first.Send("\xC0" + std::string(5000, 'x') + "\xC0");
    first.Send(Kiss(Pass(3, 2)));
    first.Send("\xC0\x19\x32\x00");
    first.Close();
    listening.PollFor(2);
    listening.PollAWhile();
    EXPECT_EQ(listening.frames.size(), 2u);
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

TEST(FrameListenerTest, SaysWhichPortIsInUse)
{
    Listening listening;
    const std::uint16_t port = listening.listener->address().port;
    FrameListener second(ListenAddress {"127.0.0.1", port}, {}, {});
    std::string error;
    EXPECT_FALSE(second.Open(&error));
    EXPECT_NE(
        error.find("port " + std::to_string(port) + " on 127.0.0.1 is in use"), std::string::npos)
        << error;
    EXPECT_EQ(second.listenDescriptor(), -1);
}

} // namespace
} // namespace quillmoor::frames::test
