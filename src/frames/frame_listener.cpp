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
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos)
            return fail("'" + std::string(text) + "' is no [IPv6 address]:PORT");
        parsed.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        in6_addr probe {};
        if (::inet_pton(AF_INET6, parsed.host.c_str(), &probe) != 1)
            return fail("'" + parsed.host + "' is no IPv6 address");
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        parsed.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (parsed.host == "localhost")
            parsed.host = "127.0.0.1";
        in_addr probe {};
        // An unbracketed IPv6 address such as "::1:60063" splits at its last colon and fails here,
        // and the message points to brackets.
        if (::inet_pton(AF_INET, parsed.host.c_str(), &probe) != 1)
            return fail("'" + parsed.host + "' is no IPv4 address"
                + (parsed.host.find(':') != std::string::npos
                        ? " (an IPv6 address goes in brackets: [::1]:PORT)"
                        : ""));
    }
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must be digits, so "", "60063x" and "+1" fail, as do 0 and anything past
    // 65535. A value too big for unsigned fails inside from_chars.
    if (port.empty() || failure != std::errc() || end != port.data() + port.size() || value == 0
        || value > 65535)
        return fail("'" + std::string(port) + "' is no port number (1 to 65535)");
    parsed.port = static_cast<std::uint16_t>(value);
    address = parsed;
    return true;
}

bool SameListenPort(const ListenAddress& a, const ListenAddress& b)
{
    if (a.port != b.port)
        return false;
    // Families never clash, since Open binds IPv6 sockets with IPV6_V6ONLY.
    if (a.IsIpv6() != b.IsIpv6())
        return false;
    // Hosts are compared in their printed canonical form, so "0:0:0:0:0:0:0:1" and "::1" count as
    // the same.
    const auto canonical = [](const ListenAddress& address) {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.IsIpv6()) {
            in6_addr bytes {};
            ::inet_pton(AF_INET6, address.host.c_str(), &bytes);
            ::inet_ntop(AF_INET6, &bytes, text, sizeof text);
        } else {
            in_addr bytes {};
            ::inet_pton(AF_INET, address.host.c_str(), &bytes);
            ::inet_ntop(AF_INET, &bytes, text, sizeof text);
        }
        return std::string(text);
    };
    const std::string hostA = canonical(a), hostB = canonical(b);
    const auto wildcard = [](const std::string& host) { return host == "0.0.0.0" || host == "::"; };
    // A family's wildcard takes the port on every address of that family.
    return hostA == hostB || wildcard(hostA) || wildcard(hostB);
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
    // Each failure closes the half-made socket and sets listen_ back to -1. Poll then returns 0,
    // and the destructor closes nothing twice.
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
        return false;
    };
    const bool v6 = address_.IsIpv6();
    // The socket is non-blocking, so accept4 in Accept returns at once when no client waits.
    listen_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0)
        return fail(
            std::string("cannot listen on ") + address_.Text() + ": " + std::strerror(errno));
    // A port left in TIME_WAIT by the last run can be taken again at once.
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // An IPv6 address is that address alone, never IPv4's as well.
    if (v6)
        ::setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_storage where {};
    socklen_t size = 0;
    if (v6) {
        auto& six = reinterpret_cast<sockaddr_in6&>(where);
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(address_.port);
        ::inet_pton(AF_INET6, address_.host.c_str(), &six.sin6_addr);
        size = sizeof six;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(where);
        four.sin_family = AF_INET;
        four.sin_port = htons(address_.port);
        ::inet_pton(AF_INET, address_.host.c_str(), &four.sin_addr);
        size = sizeof four;
    }
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&where), size) != 0) {
        const int reason = errno;
        if (reason == EADDRINUSE)
            return fail("port " + std::to_string(address_.port) + " on " + address_.host
                + " is in use (is the downlink proxy or another Quillmoor listening there?)");
        return fail("cannot listen on " + address_.Text() + ": " + std::strerror(reason));
    }
    if (::listen(listen_, 4) != 0)
        return fail("cannot listen on " + address_.Text() + ": " + std::strerror(errno));
    // The bound port is read back, so a port of 0 becomes the one the system chose. If that call
    // fails, address_ keeps what it had.
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&where), &size) == 0)
        address_.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(where).sin6_port
                                 : reinterpret_cast<sockaddr_in&>(where).sin_port);
    return true;
}

void FrameListener::Accept()
{
    // Drains every pending connection; accept4 on the non-blocking socket fails once the queue is
    // empty.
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
        // Only the frame member is replaced: the wrapper counts each frame and names its demod
        // before passing it on. Text, beacons and demodEnded go straight to the caller.
        ContainerOutput counted = output_;
        counted.frame = [this](Frame&& frame) {
            ++frames_;
            frame.demod = demod_;
            if (output_.frame)
                output_.frame(std::move(frame));
        };
        // A new reader per connection carries over no frame bytes or offsets from the last one.
        // Its style is set up front rather than guessed from the first frames.
        reader_ = std::make_unique<KissFileReader>(counted);
        reader_->SetStyle(KissFileReader::Style::kPlain);
        reader_->StampWith(clock_);
        // The new reader's drop count starts at 0, so the baseline Report compares against does
        // too.
        droppedReported_ = 0;
        if (notice_)
            notice_("A demod connected to " + address_.Text() + ".");
    }
}

// Compares the reader's running drop count with the count already told. Several frames dropped
// within one Feed therefore bring a single notice.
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
    // The reader goes first, with any half-received frame in it. Then demodEnded lets the consumer
    // end what this demod's frames left open.
    reader_.reset();
    if (output_.demodEnded)
        output_.demodEnded(demod_);
}

std::size_t FrameListener::Read(std::size_t most)
{
    std::size_t total = 0;
    char buffer[65536];
    // The budget is checked only before each recv, so a call may read up to one 64 KiB buffer past
    // `most`: with most 100, a first recv of 65536 bytes ends the loop at 65536. A recv of 0, or
    // any error other than EINTR or EAGAIN, closes the connection and reports whether a frame was
    // cut.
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
    // What remains of the budget goes to a connection just accepted. When the first Read used it
    // all, that connection waits for the next Poll.
    total += Read(most > total ? most - total : 0);
    return total;
}

} // namespace quillmoor::frames
