/*
 * Gives tests a private folder, whole-file read and write, and a loopback server whose answers are
 * scripted by path. An acceptor thread polls the listening socket and starts a thread for each
 * connection, which reads one request, records it, copies the matching reply and sends it. Routes,
 * recorded requests and the thread list are shared under one mutex, which is released before a
 * reply goes out, so a slow answer doesn't hold up the others. Shutdown works through a stop flag
 * that the waiting loops check in short steps.
 */
#pragma once
// Helpers for the services tests: a scratch directory per test and a small HTTP/1.1 server on
// 127.0.0.1 that answers in the ways the network does (slowly, never, too much, not at all).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A fresh, empty directory named after the running test (and numbered, for a test that needs
// several); removed afterwards.
class ScratchDir {
public:
    // Builds base/services-pid/suite.test-n, for example
    // services-812/OpenUrl.OnlyWebAddressesAreOpened-2 for the second directory made in process
    // 812. The process id keeps parallel runs apart, and the counter runs on through the whole
    // process.
    ScratchDir() {
        static int made = 0;
        const char* base = std::getenv("TROLVANE_TEST_TMP");
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info ? info->test_suite_name() : "x") + "." + (info ? info->name() : "y");
        // Parameterized tests have slashes in their names, which would otherwise turn into nested
        // directories.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::path(base && *base ? base : "/tmp/trolvane-test") /
                ("services-" + std::to_string(getpid())) / (name + "-" + std::to_string(++made));
        // Process ids are reused, so an earlier run may have left this same path behind. Both
        // calls throw on failure, which stops the test before it works in a wrong directory.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload is needed here: a destructor that throws would end the whole
        // test process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that is missing or can't be opened reads as "", the same as an empty one. Callers that
// must tell these apart have to check for existence first.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// One HTTP/1.1 server thread per connection. Each route answers one way.
class TestHttpServer {
public:
    // Serve tests the special forms in the order hang, endless, announcedBytes, and falls back to
    // body, so only the first one set counts. A hanging reply ignores delayMs, status and
    // location.
    struct Reply {
        int status = 200;
        std::string body;
        int delayMs = 0;            // wait before answering
        bool hang = false;          // never answer
        bool endless = false;       // chunked body that never ends
        size_t announcedBytes = 0;  // > 0: announce this Content-Length and send that many bytes
        std::string location;       // Location header (redirects)
    };
    static Reply Body(std::string body, int status = 200, int delayMs = 0) {
        Reply reply;
        reply.body = std::move(body);
        reply.status = status;
        reply.delayMs = delayMs;
        return reply;
    }
    static Reply Hang() {
        Reply reply;
        reply.hang = true;
        return reply;
    }
    static Reply Endless() {
        Reply reply;
        reply.endless = true;
        return reply;
    }
    static Reply Announce(size_t bytes) {
        Reply reply;
        reply.announcedBytes = bytes;
        return reply;
    }
    static Reply Redirect(std::string location) {
        Reply reply;
        reply.status = 302;
        reply.location = std::move(location);
        return reply;
    }
    // The path keeps its query string, although routes are looked up without it. If a header is
    // repeated, the last value wins.
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    TestHttpServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so parallel runs don't collide. getsockname
        // below reads back the port that Url needs.
        address.sin_port = 0;
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
            ADD_FAILURE() << "test server cannot listen";
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    // The order matters: once the acceptor has been joined nobody can add to connections_ or use
    // listener_, so the socket can be closed and the list taken over as final.
    ~TestHttpServer() {
        stop_ = true;
        acceptor_.join();
        close(listener_);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);  // the connection threads take it too: join outside
            connections.swap(connections_);
        }
        for (std::thread& t : connections) t.join();
    }

    // The path is given without a query. A later call for the same path replaces the reply for
    // requests not yet looked up.
    void Route(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor waits for this loop to notice stop_.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                close(fd);
            });
        }
    }

    // Waits for data (or the peer leaving, or the server stopping) in short steps.
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // A closed connection also counts as readable; the caller's recv then returns 0 and
            // ends the exchange.
            if (poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    bool SendAll(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size() && !stop_) {
            // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL a client
            // that hangs up early would kill the test process with SIGPIPE.
            const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return sent == data.size();
    }

    void Sleep(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void Serve(int fd) {
        std::string data;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        // The blank line may be split across two reads, so the search covers everything gathered
        // so far.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitReadable(fd)) return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, static_cast<size_t>(n));
        }
        Request request;
        std::istringstream head(data.substr(0, headEnd));
        std::string line;
        std::getline(head, line);
        std::istringstream first(line);
        first >> request.method >> request.path;
        while (std::getline(head, line)) {
            // getline leaves the carriage return on each line except the last, whose line ending
            // was cut off with the head.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        // The reads above may already have taken in some of the body, so only the rest is awaited
        // below.
        request.body = data.substr(headEnd + 4);
        const size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        while (request.body.size() < length) {
            if (!WaitReadable(fd)) return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            // Recorded before anything is sent, so a client that has its answer will find its
            // request in Requests().
            requests_.push_back(request);
            auto it = routes_.find(request.path.substr(0, request.path.find('?')));
            if (it != routes_.end()) reply = it->second;
            else reply.status = 404, reply.body = "no such page";
        }
        if (reply.hang) {
            // Stay silent until the client gives up (closes) or the server stops.
            while (WaitReadable(fd) && recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        Sleep(reply.delayMs);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nConnection: close\r\n";
        if (!reply.location.empty()) out += "Location: " + reply.location + "\r\n";
        if (reply.endless) {
            if (!SendAll(fd, out + "Transfer-Encoding: chunked\r\n\r\n")) return;
            // Chunk sizes are written in hexadecimal: 4000 announces the 0x4000 = 16384 bytes that
            // follow.
            const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
            while (SendAll(fd, chunk)) {
            }
            return;
        }
        if (reply.announcedBytes > 0) {
            if (!SendAll(fd, out + "Content-Length: " + std::to_string(reply.announcedBytes) + "\r\n\r\n")) return;
            const std::string block(64 * 1024, 'y');
            // The body leaves in 64 KiB blocks, so 5 MiB takes 80 of them. The loop ends early
            // when the client hangs up.
            for (size_t sent = 0; sent < reply.announcedBytes && SendAll(fd, block); sent += block.size()) {
            }
            return;
        }
        SendAll(fd, out + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the server's threads read it without taking the mutex.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<std::string, Reply> routes_;
    std::vector<Request> requests_;
};
