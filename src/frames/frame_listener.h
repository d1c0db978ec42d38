// SPDX-License-Identifier: ISC
#pragma once

#include "frames/frame.h"
#include "frames/kiss_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillmoor::frames {

// Where to listen for a demod flowgraph: "[ADDRESS:]PORT", the address 127.0.0.1 unless given.
struct ListenAddress {
    std::string host = "127.0.0.1"; // an IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;

    bool IsIpv6() const { return host.find(':') != std::string::npos; }
    std::string Text() const
    {
        return (IsIpv6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }
};

// Reads "[ADDRESS:]PORT": an IPv4 address, "localhost" (127.0.0.1) or an IPv6 address in
// brackets ("[::1]:60063"); false with the reason in `error`.
bool ParseListenAddress(std::string_view text, ListenAddress& address, std::string* error);

// Whether two addresses take the same port, so that one program cannot listen on both: the
// same port on the same address, or on an address and the wildcard of its family.
bool SameListenPort(const ListenAddress& a, const ListenAddress& b);

// The demod flowgraphs' ports, by the channel each serves.
struct DemodPort {
    std::string_view name;
    std::uint16_t port;
};
inline constexpr DemodPort kDemodPorts[]
    = {{"A0", 60061}, {"A1", 60062}, {"B0", 60063}, {"B1", 60064}};

// Listens where a demod flowgraph sends its frames (it connects as a client, once, when it
// starts, and writes each frame KISS-encoded without a command byte) and hands every frame on
// as it arrives, stamped with its time of arrival. One connection at a time: a second one is
// accepted and closed at once, and said so; when the connection closes, the next one is
// accepted. Each connection is a demod of its own: its frames carry a `demod` name of their own
// ("127.0.0.1:60063 #2" for the second), and its end is told through the output's
// `demodEnded`, so that a restarted flowgraph starts with fresh packet decoders and nothing of
// the last connection's unfinished packet or record. Nothing ever waits: Poll takes what is
// there and returns, so a window can call it
// from its event loop and the command-line tool from its own. A frame longer than the cap is
// dropped and said so; a connection that ends inside a frame loses only that frame's bytes.
class FrameListener {
public:
    FrameListener(ListenAddress address, const ContainerOutput& output,
        std::function<void(const std::string& text)> notice);
    ~FrameListener();
    FrameListener(const FrameListener&) = delete;
    FrameListener& operator=(const FrameListener&) = delete;

    // Binds and listens; false with a message naming the address when that fails (a port
    // another program holds: "port 60063 on 127.0.0.1 is in use"). Port 0 takes a free port,
    // which address() then gives.
    bool Open(std::string* error);

    // Accepts, refuses and reads what is waiting, at most `most` bytes; never blocks.
    // Returns the bytes read.
    std::size_t Poll(std::size_t most = std::size_t {4} << 20);

    // The descriptors to wait on for something to do (the listening socket and the connection,
    // -1 when there is none).
    int listenDescriptor() const { return listen_; }
    int connectionDescriptor() const { return connection_; }
    bool connected() const { return connection_ >= 0; }
    const ListenAddress& address() const { return address_; }
    // Frames handed on, over all connections.
    std::uint64_t framesReceived() const { return frames_; }

    // The time text each frame is stamped with; the clock by default (tests set their own).
    void SetClock(std::function<std::string()> clock) { clock_ = std::move(clock); }

private:
    void Accept();
    std::size_t Read(std::size_t most);
    void CloseConnection(bool endedInsideFrame);
    void Report();

    ListenAddress address_;
    ContainerOutput output_;
    std::function<void(const std::string&)> notice_;
    std::function<std::string()> clock_;
    int listen_ = -1;
    int connection_ = -1;
    std::unique_ptr<KissFileReader> reader_;
    std::uint64_t frames_ = 0;
    std::uint64_t droppedReported_ = 0;
    std::uint64_t connections_ = 0; // connections taken so far
    std::string demod_; // the demod name of the connection in hand
};

} // namespace quillmoor::frames
