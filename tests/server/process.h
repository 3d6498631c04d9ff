// Test support: the real trolvane-server and trolvane-roomctl as child processes on loopback
// ports of their own (--listen 127.0.0.1:0 --port-file), and a minimal HTTP client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace TestServer {

inline std::filesystem::path TempDir(const std::string& name) {
    const char* root = std::getenv("TROLVANE_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                ("server-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts argv with stdout and stderr into `log`, with at most `maxFiles` descriptors when
// not 0; returns the pid.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, rlim_t maxFiles = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (maxFiles) {
            const rlimit limit{maxFiles, maxFiles};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` up to `seconds`; its exit code, or -1 when it had to be killed.
inline int WaitFor(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class Server {
public:
    // Starts a server on a free loopback port with its data in `dir`/data (and at most
    // `maxFiles` descriptors when not 0).
    explicit Server(std::filesystem::path dir, std::vector<std::string> extra = {}, rlim_t maxFiles = 0)
        : dir_(std::move(dir)), maxFiles_(maxFiles) {
        extra_ = std::move(extra);
        Start();
    }
    ~Server() { Stop(); }

    void Start() {
        std::filesystem::remove(dir_ / "port");
        std::vector<std::string> argv = {TROLVANE_SERVER_BIN, "--listen", "127.0.0.1:0", "--port-file",
                                         (dir_ / "port").string(), "--data-dir", (dir_ / "data").string()};
        argv.insert(argv.end(), extra_.begin(), extra_.end());
        pid_ = Spawn(argv, dir_ / ("server-" + std::to_string(++starts_) + ".log"), maxFiles_);
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port_ = std::atoi(ReadFile(dir_ / "port").c_str());
    }
    // SIGTERM and wait; the exit code.
    int Stop() {
        if (pid_ <= 0) return 0;
        kill(pid_, SIGTERM);
        const int code = WaitFor(pid_, 10);
        pid_ = 0;
        return code;
    }
    void Kill9() {
        kill(pid_, SIGKILL);
        WaitFor(pid_, 10);
        pid_ = 0;
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string Log() const {
        std::string all;
        for (int i = 1; i <= starts_; ++i) all += ReadFile(dir_ / ("server-" + std::to_string(i) + ".log"));
        return all;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::vector<std::string> extra_;
    rlim_t maxFiles_ = 0;
    pid_t pid_ = 0;
    int port_ = 0;
    int starts_ = 0;
};

struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

// A socket connected to 127.0.0.1:port, or -1.
inline int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A whole HTTP reply split into status, headers and body.
inline Reply ParseReply(const std::string& all) {
    Reply reply;
    const size_t split = all.find("\r\n\r\n");
    if (all.size() > 12) reply.status = std::atoi(all.c_str() + 9);
    reply.headers = all.substr(0, split);
    reply.body = split == std::string::npos ? "" : all.substr(split + 4);
    return reply;
}

// Sends `request` (a whole HTTP/1.1 request) on `fd`; the server may close early (an oversize
// body), so a short send is left for the reply to explain.
inline void SendAll(int fd, const std::string& request) {
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

// Reads the reply on `fd` until the server closes or the timeout passes, then closes `fd`.
inline Reply ReadReply(int fd, double timeoutS = 10) {
    std::string all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(timeoutS * 1000));
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ParseReply(all);
}

// Sends `request` to 127.0.0.1:port and reads the reply.
inline Reply Raw(int port, const std::string& request, double timeoutS = 10) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    SendAll(fd, request);
    return ReadReply(fd, timeoutS);
}

inline Reply Get(int port, const std::string& target) {
    return Raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline Reply Post(int port, const std::string& target, const std::string& body) {
    return Raw(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Text of the first <name> element of `xml`.
inline std::string Element(const std::string& xml, const std::string& name, size_t from = 0) {
    const size_t a = xml.find("<" + name + ">", from);
    if (a == std::string::npos) return "";
    const size_t b = xml.find("</" + name + ">", a);
    return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// Every <name> element's text in order.
inline std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    for (size_t at = xml.find("<" + name + ">"); at != std::string::npos; at = xml.find("<" + name + ">", at + 1))
        out.push_back(Element(xml, name, at));
    return out;
}

// A roomctl run: the script written to a file, the output captured.
struct Peer {
    pid_t pid = 0;
    std::filesystem::path out;
};

inline Peer StartPeer(const Server& server, const std::string& name, const std::string& script) {
    const auto file = server.dir() / (name + ".script");
    std::ofstream(file) << script;
    Peer p;
    p.out = server.dir() / (name + ".out");
    p.pid = Spawn({TROLVANE_ROOMCTL_BIN, "--server", "127.0.0.1:" + std::to_string(server.port()), "--script",
                   file.string()},
                  p.out);
    return p;
}

}  // namespace TestServer
