// trolvane-server: the score server and the room service in one process. One network thread
// runs every socket, room and timer; one store thread owns the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace Server {

struct Options {
    std::string listen = "127.0.0.1:8640";  // ADDR:PORT, port 0 = any free port
    std::string portFile;                   // the bound port is written here once listening
    std::string dataDir = "trolvane-data";
    std::string store = "sqlite";
    std::string nodeId = "1";              // letters, digits, '.', '_', '-'
    std::string redis;                      // unix socket path or HOST:PORT, "" = one node
    std::vector<std::string> allowOrigins;  // browser origins besides the server's own
    std::string avatarHost;                 // accepted picture host, "" = none
    double maxScoreRate = Protocol::kDefaultMaxScoreRate;
    size_t maxConnections = 10000;
    size_t maxPerIp = 64;
    size_t maxRooms = 5000;
    double reportsPerMinute = 60;           // per address
    double listsPerSecond = 10;             // per address
    double newIdsPerHour = 30;              // per address
    double opensPer10s = 10;                // WebSocket opens per address
    int requestTimeoutS = 10;
    int keepAliveS = 15;
    std::string tlsCert, tlsKey;            // PEM files: serve HTTPS and WSS instead of plain
    size_t bots = 0;                        // bot processes at most at once, 0 = no bot host
    std::vector<std::string> botCommand;    // a bot's argv
    size_t botMemoryMb = 1024;              // a bot's address space, 0 = unlimited
    std::string webRoot;                    // folder served for static GETs, "" = none
    double filesPerSecond = 50;             // static files per address
    bool geocode = false;                   // serve /maps/api/geocode/xml from libgeonames
    bool quiet = false;
};

// Parses the command line; false with `error` set on a bad or unknown option. `help` is set
// for --help.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error, bool& help);
// The options' help text.
std::string Usage();
// Runs until SIGTERM or SIGINT; returns the process exit code (1 when the store cannot be
// opened or the address cannot be bound, with a message on stderr).
int RunServer(const Options& options);

}  // namespace Server
