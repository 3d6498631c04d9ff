/*
 * Turns the server's command line into an Options record and supplies the help text. Arguments are
 * read left to right, and each value is converted and range-checked as it is stored. Rules that
 * involve several options, or the final value of one, wait until the loop has ended, so options
 * may come in whatever order. The first problem ends the parse with a one-line message in `error`,
 * and `o` then keeps what was stored before it.
 */
#include <cmath>
#include <cstdlib>

#include "bots.h"
#include "server.h"

namespace Server {

// The defaults named in this text are typed in by hand, so a changed default has to be changed
// here as well.
std::string Usage() {
    return "usage: trolvane-server [options]\n"
           "  --listen ADDR:PORT      address to serve (default 127.0.0.1:8640; port 0 = any free)\n"
           "  --port-file F           write the bound port to F once listening\n"
           "  --data-dir D            folder of the score database (default trolvane-data)\n"
           "  --store S               score store: sqlite (default, in --data-dir) or postgres:CONNINFO\n"
           "  --node-id ID            this node's id in session and race ids (default 1)\n"
           "  --redis ADDR            share rooms with other nodes through Redis: a unix socket path or HOST:PORT\n"
           "  --allow-origin O        a browser origin allowed on /room (repeatable)\n"
           "  --avatar-host HOST      picture addresses kept only on this host (default none)\n"
           "  --max-score-rate R      points per second a score may grow (default 2000)\n"
           "  --max-connections N     open connections in all (default 10000)\n"
           "  --max-per-ip N          open connections per address (default 64)\n"
           "  --max-rooms N           open rooms (default 5000)\n"
           "  --reports-per-minute N  score reports per address (default 60)\n"
           "  --lists-per-second N    list requests per address (default 10)\n"
           "  --new-ids-per-hour N    new installations per address (default 30)\n"
           "  --opens-per-10s N       WebSocket opens per address (default 10)\n"
           "  --request-timeout S     seconds to read one request (default 10)\n"
           "  --keep-alive S          seconds an idle HTTP connection stays open (default 15)\n"
           "  --tls-cert F, --tls-key F  serve TLS (HTTPS, WSS) with this PEM certificate chain and key\n"
           "  --bots N                run at most N bot opponents at once (default 0, none)\n"
           "  --bot-command CMD       a bot's command line, split at blanks (no shell)\n"
           "  --bot-memory-mb N       a bot's address space in MiB (default 1024, 0 = no limit)\n"
           "  --web-root DIR          serve DIR's files (the browser build) on other GET paths\n"
           "  --files-per-second N    static files per address (default 50)\n"
           "  --geocode               answer GET /maps/api/geocode/xml?latlng=LAT,LON (libgeonames)\n"
           "  --quiet                 no log lines\n";
}

// Returns false with `error` set, or true with `error` untouched. Fields whose option is absent
// keep the value the caller put in `o`. A repeated option overwrites the earlier one, except
// --allow-origin, which adds to a list.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parse at once and skips the checks after the loop, so the caller must look
        // at `help` before it uses `o`.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        // These two take no value, so they are handled before the test below; otherwise a closing
        // --quiet would be told that it needs one.
        if (arg == "--quiet" || arg == "--geocode") {
            (arg == "--quiet" ? o.quiet : o.geocode) = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like: "--data-dir --quiet" stores "--quiet"
        // as the folder.
        const std::string value = argv[++i];
        // Writes `out` only on success, so a refused value leaves the option's field as it was.
        // The bounds themselves are allowed.
        const auto number = [&](double min, double max, double& out) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // An empty value needs its own test, because strtod then stops at the terminator just
            // as it does after a good number. "12x" fails on the leftover x, and "inf" and "nan"
            // fail isfinite.
            if (value.empty() || *end || !std::isfinite(v) || v < min || v > max) {
                error = arg + ": not a number in " + std::to_string(min) + ".." + std::to_string(max);
                return false;
            }
            out = v;
            return true;
        };
        // Goes through a double, so "1e3" gives 1000 and "2.9" is cut to 2. Zero is refused.
        const auto count = [&](size_t& out) {
            double v = 0;
            if (!number(1, 1e7, v)) return false;
            out = static_cast<size_t>(v);
            return true;
        };
        const auto seconds = [&](int& out) {
            double v = 0;
            if (!number(1, 3600, v)) return false;
            out = static_cast<int>(v);
            return true;
        };
        bool ok = true;
        if (arg == "--listen") o.listen = value;
        else if (arg == "--port-file") o.portFile = value;
        else if (arg == "--data-dir") o.dataDir = value;
        else if (arg == "--store") o.store = value;
        else if (arg == "--node-id") o.nodeId = value;
        else if (arg == "--redis") o.redis = value;
        else if (arg == "--web-root") o.webRoot = value;
        else if (arg == "--files-per-second") ok = number(0.001, 1e7, o.filesPerSecond);
        else if (arg == "--allow-origin") o.allowOrigins.push_back(value);
        else if (arg == "--tls-cert") o.tlsCert = value;
        else if (arg == "--bots") ok = count(o.bots);
        else if (arg == "--bot-command") o.botCommand = SplitCommand(value);
        else if (arg == "--bot-memory-mb") {
            // Not count(), because 0 is a legal value here. The upper bound 1 << 20 is 1048576
            // MiB, which is 1 TiB.
            double v = 0;
            ok = number(0, 1 << 20, v);
            o.botMemoryMb = static_cast<size_t>(v);
        }
        else if (arg == "--tls-key") o.tlsKey = value;
        else if (arg == "--avatar-host") o.avatarHost = value;
        else if (arg == "--max-score-rate") ok = number(1, 1e9, o.maxScoreRate);
        else if (arg == "--max-connections") ok = count(o.maxConnections);
        else if (arg == "--max-per-ip") ok = count(o.maxPerIp);
        else if (arg == "--max-rooms") ok = count(o.maxRooms);
        else if (arg == "--reports-per-minute") ok = number(0.001, 1e7, o.reportsPerMinute);
        else if (arg == "--lists-per-second") ok = number(0.001, 1e7, o.listsPerSecond);
        else if (arg == "--new-ids-per-hour") ok = number(0.001, 1e9, o.newIdsPerHour);
        else if (arg == "--opens-per-10s") ok = number(0.001, 1e7, o.opensPer10s);
        else if (arg == "--request-timeout") ok = seconds(o.requestTimeoutS);
        else if (arg == "--keep-alive") ok = seconds(o.keepAliveS);
        else {
            error = "unknown option " + arg;
            return false;
        }
        if (!ok) return false;
    }
    // rfind with position 0 is a prefix test: "postgres:" followed by anything passes, while
    // "postgres" without the colon does not.
    if (o.store != "sqlite" && o.store.rfind("postgres:", 0) != 0) {
        error = "--store " + o.store + ": sqlite or postgres:CONNINFO";
        return false;
    }
    if (o.bots > 0 && o.botCommand.empty()) {
        error = "--bots needs --bot-command";
        return false;
    }
    // The two sides differ only when exactly one of the files was given; both or neither passes.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    // The id is part of Redis keys and of the messages between nodes.
    if (o.nodeId.empty() || o.nodeId.size() > 32 ||
        o.nodeId.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") != std::string::npos) {
        error = "--node-id: 1 to 32 letters, digits, '.', '_' or '-'";
        return false;
    }
    return true;
}

}  // namespace Server
