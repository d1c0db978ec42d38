// SPDX-License-Identifier: ISC
#include "frames/frame_listener.h"

#include "frames/date_time.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmoor::frames {

bool ParseListenAddress(std::string_view text, ListenAddress& address, std::string* error)
{
    const auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    ListenAddress parsed;
    const std::size_t colon = text.rfind(':');
    std::string_view port = text;
    if (colon != std::string_view::npos) {
        parsed.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (parsed.host == "localhost")
            parsed.host = "127.0.0.1";
        in_addr probe {};
        if (::inet_pton(AF_INET, parsed.host.c_str(), &probe) != 1)
            return fail("'" + parsed.host + "' is no IPv4 address");
    }
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || failure != std::errc() || end != port.data() + port.size() || value == 0
        || value > 65535)
        return fail("'" + std::string(port) + "' is no port number (1 to 65535)");
    parsed.port = static_cast<std::uint16_t>(value);
    address = parsed;
    return true;
}

FrameListener::FrameListener(ListenAddress address, const ContainerOutput& output,
    std::function<void(const std::string& text)> notice)
    : address_(std::move(address))
    , output_(output)
    , notice_(std::move(notice))
    , clock_([] { return DateTimeText(NowMilliseconds()); })
{
}

FrameListener::~FrameListener()
{
    if (connection_ >= 0)
        ::close(connection_);
    if (listen_ >= 0)
        ::close(listen_);
}

bool FrameListener::Open(std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
        return false;
    };
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0)
        return fail(
            std::string("cannot listen on ") + address_.Text() + ": " + std::strerror(errno));
    // A port left in TIME_WAIT by the last run can be taken again at once.
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(address_.port);
    ::inet_pton(AF_INET, address_.host.c_str(), &where.sin_addr);
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        const int reason = errno;
        if (reason == EADDRINUSE)
            return fail("port " + std::to_string(address_.port) + " on " + address_.host
                + " is in use (is the downlink proxy or another Quillmoor listening there?)");
        return fail("cannot listen on " + address_.Text() + ": " + std::strerror(reason));
    }
    if (::listen(listen_, 4) != 0)
        return fail("cannot listen on " + address_.Text() + ": " + std::strerror(errno));
    socklen_t size = sizeof where;
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&where), &size) == 0)
        address_.port = ntohs(where.sin_port);
    return true;
}

void FrameListener::Accept()
{
    for (;;) {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return; // nothing waiting (or a connection that went away before it was taken)
        if (connection_ >= 0) {
            ::close(client);
            if (notice_)
                notice_("A second connection to " + address_.Text()
                    + " was refused: one demod at a time sends there.");
            continue;
        }
        connection_ = client;
        // A fresh stream: the frame in hand belonged to the last connection, and so do the
        // packets its frames left unfinished.
        demod_ = address_.Text() + " #" + std::to_string(++connections_);
        ContainerOutput counted = output_;
        counted.frame = [this](Frame&& frame) {
            ++frames_;
            frame.demod = demod_;
            if (output_.frame)
                output_.frame(std::move(frame));
        };
        reader_ = std::make_unique<KissFileReader>(counted);
        reader_->SetStyle(KissFileReader::Style::kPlain);
        reader_->StampWith(clock_);
        droppedReported_ = 0;
        if (notice_)
            notice_("A demod connected to " + address_.Text() + ".");
    }
}

void FrameListener::Report()
{
    const std::uint64_t dropped = reader_ ? reader_->dropped() : 0;
    if (dropped > droppedReported_ && notice_)
        notice_("A frame longer than " + std::to_string(FrameKiss::kDefaultMaxFrame)
            + " bytes from " + address_.Text() + " was dropped.");
    droppedReported_ = dropped;
}

void FrameListener::CloseConnection(bool endedInsideFrame)
{
    ::close(connection_);
    connection_ = -1;
    if (notice_)
        notice_("The demod's connection to " + address_.Text() + " closed"
            + (endedInsideFrame ? " inside a frame, whose bytes were dropped." : "."));
    reader_.reset();
    if (output_.demodEnded)
        output_.demodEnded(demod_);
}

std::size_t FrameListener::Read(std::size_t most)
{
    std::size_t total = 0;
    char buffer[65536];
    while (connection_ >= 0 && total < most) {
        const ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
        if (got > 0) {
            total += static_cast<std::size_t>(got);
            reader_->Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            Report();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The demod ended (or the connection failed): the next one may come.
        CloseConnection(reader_->Pending() > 0);
    }
    return total;
}

std::size_t FrameListener::Poll(std::size_t most)
{
    if (listen_ < 0)
        return 0;
    // The connection in hand first: when it has closed, one waiting behind it is the next.
    std::size_t total = Read(most);
    Accept();
    total += Read(most > total ? most - total : 0);
    return total;
}

} // namespace quillmoor::frames
