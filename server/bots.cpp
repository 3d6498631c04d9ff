/*
 * Starts and ends bot processes and tracks them in bots_, one entry per child not yet reaped.
 * Launch adds an entry with its latest end time, Done can only bring that time forward, and Tick
 * does the killing and reaping. Without regular Tick calls, neither a deadline nor an exit is
 * noticed until the next Launch, which ticks first.
 */
#include "bots.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

extern char** environ;

namespace Server {

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

BotHost::BotHost(std::vector<std::string> argv, size_t max, BotLimits limits, std::vector<std::string> env)
    : argv_(std::move(argv)), env_(std::move(env)), max_(max), limits_(limits) {}

BotHost::~BotHost() {
    for (const Bot& b : bots_) {
        kill(-b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
    }
}

bool BotHost::Launch(const std::string& key, int64_t nowMs) {
    Tick(nowMs);
    if (bots_.size() >= max_ || argv_.empty()) return false;
    // Everything the child needs is made before fork: between fork and exec a threaded
    // process may only make system calls.
    std::vector<std::string> envText;
    // Inherited copies are left out so that they cannot shadow the values added below.
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("TROLVANE_SERVER=", 0) != 0 && v.rfind("TROLVANE_BOT_KEY=", 0) != 0 && v.rfind("TROLVANE_TLS=", 0) != 0)
            envText.emplace_back(v);
    }
    envText.insert(envText.end(), env_.begin(), env_.end());
    envText.push_back("TROLVANE_BOT_KEY=" + key);
    // The pointers are taken only once envText is complete: growing it could move the strings.
    std::vector<char*> args, envs;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : envText) envs.push_back(e.data());
    envs.push_back(nullptr);
    const rlimit cpu{static_cast<rlim_t>(limits_.cpuSeconds), static_cast<rlim_t>(limits_.cpuSeconds)};
    const rlimit memory{static_cast<rlim_t>(limits_.memoryMb) << 20, static_cast<rlim_t>(limits_.memoryMb) << 20};

    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setpgid(0, 0);
        setrlimit(RLIMIT_CPU, &cpu);
        if (limits_.memoryMb > 0) setrlimit(RLIMIT_AS, &memory);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        closefrom(3);  // the server's sockets and database stay the server's
        // A blocked signal mask and an ignored SIGPIPE would both survive exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execvpe(args[0], args.data(), envs.data());
        // Reached only when exec fails. Launch still returns true in the parent, and a later Tick
        // reaps the child.
        _exit(127);
    }
    setpgid(pid, pid);  // also from here: the group exists before any kill below
    bots_.push_back({pid, key, nowMs + limits_.lifeMs});
    return true;
}

void BotHost::Done(const std::string& key, int64_t nowMs) {
    // With a 10 s grace, a call 5 s before the life limit leaves that limit in place; a repeated
    // call postpones nothing.
    for (Bot& b : bots_)
        if (b.key == key) b.killAtMs = std::min(b.killAtMs, nowMs + limits_.graceMs);
}

void BotHost::Tick(int64_t nowMs) {
    for (Bot& b : bots_) {
        if (nowMs >= b.killAtMs) kill(-b.pid, SIGKILL);
        if (waitpid(b.pid, nullptr, WNOHANG) == b.pid) {
            kill(-b.pid, SIGKILL);  // what it left behind in its group goes with it
            // 0 marks the entry for removal below. It must not outlive this call, since kill with
            // pid 0 signals the caller's own group.
            b.pid = 0;
        }
    }
    bots_.erase(std::remove_if(bots_.begin(), bots_.end(), [](const Bot& b) { return b.pid == 0; }), bots_.end());
}

}  // namespace Server
