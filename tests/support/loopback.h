// SPDX-License-Identifier: ISC
#pragma once

// Ports on loopback for tests that listen and connect.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::testing_support {

// A free loopback port: taken by a socket of our own, then let go.
inline std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    socklen_t size = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    ::close(fd);
    return ntohs(where.sin_port);
}

// A socket listening on a free loopback port (its number in `port`), with room for `backlog`
// connections that nobody accepted yet.
inline int ListenOnLoopback(std::uint16_t& port, int backlog = 16)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    ::listen(fd, backlog);
    socklen_t size = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    port = ntohs(where.sin_port);
    return fd;
}

// A connection to the port on loopback, or -1: tried `attempts` times, 20 ms apart, while a
// listener starts.
inline int ConnectTo(std::uint16_t port, int attempts = 1)
{
    for (int round = 0; round < attempts; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace quillmoor::testing_support
