// SPDX-License-Identifier: ISC
#pragma once

// A PostgreSQL server for the shared history's tests: the one the environment names (PGHOST,
// PGPORT, PGUSER, PGPASSWORD, PGDATABASE, as pg_virtualenv sets them), with a fresh database
// of each test's own; and a TCP relay in front of it that a test may cut and restore, so
// that the server "goes away" for the program while nothing happens to the server itself.

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <libpq-fe.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillmoor::history::test {

inline std::string Env(const char* name, const char* otherwise = "")
{
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// A database made for one test and dropped after it.
class PgDatabase {
public:
    PgDatabase()
    {
        admin_ = PQconnectdb("connect_timeout=5");
        if (PQstatus(admin_) != CONNECTION_OK) {
            why_ = PQerrorMessage(admin_);
            return;
        }
        PQsetNoticeProcessor(
            admin_, [](void*, const char*) {}, nullptr);
        static std::atomic<int> made {0};
        name_ = "quillmoor_test_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
        Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        if (!Exec("CREATE DATABASE " + name_)) {
            why_ = PQerrorMessage(admin_);
            name_.clear();
        }
    }
    ~PgDatabase()
    {
        if (!name_.empty())
            Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        PQfinish(admin_);
    }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    bool ready() const { return !name_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    // The URI of the database; host, port, user and password come from the environment.
    std::string Uri() const { return "postgresql:///" + name_; }
    // The URI through `host`:`port` as `user` with `password`.
    std::string UriAs(const std::string& user, const std::string& password, const std::string& host,
        std::uint16_t port) const
    {
        return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@" + host + ":"
            + std::to_string(port) + "/" + name_;
    }
    // Runs SQL on the server (as the environment's user, outside the test's database).
    bool Exec(const std::string& sql)
    {
        PGresult* result = PQexec(admin_, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK
            || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
        return ok;
    }

private:
    PGconn* admin_ = nullptr;
    std::string name_;
    std::string why_;
};

// A connection to one database, for what a test checks or does by hand.
class PgSession {
public:
    explicit PgSession(const std::string& uri)
        : conn_(PQconnectdb(uri.c_str()))
    {
    }
    ~PgSession() { PQfinish(conn_); }
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    // The first column of the first row, or the error message.
    std::pair<bool, std::string> Query(const std::string& sql)
    {
        PGresult* result = PQexec(conn_, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        std::pair<bool, std::string> answer;
        if (status == PGRES_TUPLES_OK) {
            answer = {true, PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : ""};
        } else {
            answer = {status == PGRES_COMMAND_OK, PQresultErrorMessage(result)};
        }
        PQclear(result);
        return answer;
    }

private:
    PGconn* conn_;
};

// Relays TCP connections from a loopback port to the server until cut.
class Relay {
public:
    Relay(std::string host, std::uint16_t port)
        : host_(std::move(host))
        , targetPort_(port)
    {
    }
    ~Relay() { Cut(); }

    // Listens (on the same port as before, after a cut) and relays. The port lies below the
    // range the system takes client ports from: a client that keeps connecting to the port
    // while it is cut would otherwise, now and then, get it as its own port and hold it.
    bool Start()
    {
        const bool again = port != 0;
        for (int attempt = 0; attempt < (again ? 1 : 200); ++attempt) {
            if (!again)
                port = static_cast<std::uint16_t>(20000 + (::getpid() * 7 + attempt * 101) % 10000);
            if (Listen())
                break;
        }
        if (listener_ < 0)
            return false;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // Closes the port and every connection relayed: the server is gone for the clients.
    void Cut()
    {
        if (!thread_.joinable())
            return;
        stop_ = true;
        thread_.join();
        ::close(listener_);
        listener_ = -1;
    }

    std::uint16_t port = 0;

private:
    bool Listen()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0
            || ::listen(listener_, 64) != 0) {
            ::close(listener_);
            listener_ = -1;
            return false;
        }
        return true;
    }
    int ConnectToServer()
    {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host_.c_str(), std::to_string(targetPort_).c_str(), &hints, &found) != 0)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int status = ::connect(fd, found->ai_addr, found->ai_addrlen);
        ::freeaddrinfo(found);
        if (status != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void Run()
    {
        std::vector<std::pair<int, int>> pairs; // client, server
        while (!stop_) {
            std::vector<pollfd> fds {{listener_, POLLIN, 0}};
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            std::vector<std::pair<int, int>> kept;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? ConnectToServer() : -1;
                if (server >= 0)
                    kept.emplace_back(client, server);
                else if (client >= 0)
                    ::close(client);
            }
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd& polled = fds[1 + 2 * i + static_cast<std::size_t>(side)];
                    if (!(polled.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t got = ::read(polled.fd, buffer, sizeof buffer);
                    const int to = side == 0 ? pairs[i].second : pairs[i].first;
                    open = got > 0
                        && ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
                }
                if (open) {
                    kept.push_back(pairs[i]);
                } else {
                    ::close(pairs[i].first);
                    ::close(pairs[i].second);
                }
            }
            pairs = std::move(kept);
        }
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }

    std::string host_;
    std::uint16_t targetPort_;
    int listener_ = -1;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

} // namespace quillmoor::history::test
