// The bot host: game processes started as opponents. A bot is the command's argv (no shell),
// in a process group of its own, with CPU and memory limits; it learns the server's address
// and its one-time key from its environment (TROLVANE_SERVER, TROLVANE_BOT_KEY, and
// TROLVANE_TLS=1 when the server speaks TLS) and is killed 10 s after its race.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Server {

struct BotLimits {
    int cpuSeconds = 2000;            // CPU time (RLIMIT_CPU): a 30 min race and its margins
    size_t memoryMb = 1024;           // address space (RLIMIT_AS), 0 = none (sanitizers reserve terabytes)
    int64_t graceMs = 10000;          // kept after its race, to say goodbye
    int64_t lifeMs = 35 * 60 * 1000;  // never longer than this in all
};

class BotHost {
public:
    // `argv` is the command; at most `max` bots run at once.
    BotHost(std::vector<std::string> argv, size_t max, BotLimits limits, std::vector<std::string> env);
    ~BotHost();  // kills every bot's process group
    BotHost(const BotHost&) = delete;
    BotHost& operator=(const BotHost&) = delete;

    // Starts a bot with `key`; false when `max` are running or it cannot start.
    bool Launch(const std::string& key, int64_t nowMs);
    // The bot of `key` is no longer wanted: its group is killed graceMs from now.
    void Done(const std::string& key, int64_t nowMs);
    // Reaps bots that ended, kills those that are due. Call a few times a second.
    void Tick(int64_t nowMs);
    size_t running() const { return bots_.size(); }

private:
    struct Bot {
        pid_t pid = 0;
        std::string key;
        int64_t killAtMs = 0;
    };
    std::vector<std::string> argv_, env_;
    size_t max_;
    BotLimits limits_;
    std::vector<Bot> bots_;
};

// The words of a command line, split at blanks: no quotes, variables or globs (no shell).
std::vector<std::string> SplitCommand(const std::string& command);

}  // namespace Server
