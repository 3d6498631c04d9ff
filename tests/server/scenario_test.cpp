// The real server on loopback: score reports and lists, durability, rooms with roomctl peers.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "postgres_cluster.h"
#include "process.h"

namespace {

using namespace TestServer;

// Joins the fields as they are, with no URL encoding, so a caller passes text that is already
// encoded: `Ann+Lee` stands for a name with a space. Only the id, score, name and country vary;
// the avatar and the win, lose and fail counts are fixed.
std::string Form(const std::string& id, int64_t score, const std::string& name = "Ann", const std::string& country = "CZ") {
    return "table=useTrolvane&idUser=" + id + "&name=" + name + "&avatar=Null&score=" + std::to_string(score) +
           "&country=" + country + "&win=0&lose=0&fail=0";
}

// One server runs through the whole test and the steps build on each other: the ranks, rivals and
// counters checked further down follow from exactly the reports sent above them. Adding or
// changing a report means working those figures out again.
TEST(ScoreServer, ReportsListsAndRefusals) {
    Server server(TempDir("scores"), {"--lists-per-second", "1000"});
    // `Start()` waits up to 10 s for the port file and then parses whatever is there, so a server
    // that never came up shows as port 0.
    ASSERT_GT(server.port(), 0);
    const int port = server.port();

    // Best = max(stored, reported); a lower report keeps the best.
    Reply r = Post(port, "/score", Form("secret-ann", 5000));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Element(r.body, "status"), "OK");
    EXPECT_EQ(Element(r.body, "best"), "5000");
    // The lower score must leave 5000 in place while the name still changes. The `+` is a
    // form-encoded space, which the world list further down has to show as `Ann Lee`.
    r = Post(port, "/score", Form("secret-ann", 4000, "Ann+Lee"));
    EXPECT_EQ(Element(r.body, "best"), "5000");
    // More than an hour of scoring for a new installation is implausible.
    r = Post(port, "/score", Form("secret-new", 9000000, "Cheat"));
    // The refusal must also leave nothing behind: a stored 9000000 would head the world list
    // checked next, where 14000 is expected first.
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(Element(r.body, "status"), "IMPLAUSIBLE");

    // P0 to P13 get 1000 to 14000 in steps of 1000, even numbers in CZ and odd ones in FR. P4
    // therefore ties with the asker at 5000, which the rank and rivals checks make use of.
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(Post(port, "/score", Form("secret-p" + std::to_string(i), 1000 + i * 1000, "P" + std::to_string(i),
                                             i % 2 ? "FR" : "CZ")).status, 200);

    r = Get(port, "/scores?table=useTrolvane&list=world&idUser=secret-ann&limit=3");
    ASSERT_EQ(r.status, 200) << r.body;
    // `Elements` scans the whole body, so the fourth value is the score inside `<me>`, and the
    // list itself holds just the three rows asked for.
    EXPECT_EQ(Elements(r.body, "score"), (std::vector<std::string>{"14000", "13000", "12000", "5000"}))
        << "three rows, then the asker's own";
    // P5 to P13 hold 6000 to 14000, which is nine better scores and makes rank 10. P4's equal 5000
    // doesn't push the asker down.
    EXPECT_EQ(Element(r.body, "me"), "<rank>10</rank><score>5000</score>") << "nine bests above 5000";
    EXPECT_EQ(Element(r.body, "name"), "P13");

    r = Get(port, "/scores?table=useTrolvane&list=country&idUser=secret-ann&limit=100");
    for (const auto& c : Elements(r.body, "country")) EXPECT_EQ(c, "CZ");
    // Ranks are counted within the country: the CZ bests run P12 13000, P10 11000, P8 9000, P6
    // 7000, so rank 4 is P6. If that row is missing, `find` gives npos, `Element` returns "" and
    // the check fails. This also catches an empty list, which the loop above would let pass.
    EXPECT_EQ(Element(r.body, "name", r.body.find("<row><rank>4</rank>")), "P6") << r.body;

    // Rivals: up to 10 nearest the asker's best, highest first, never the asker.
    r = Get(port, "/rivals?table=useTrolvane&idUser=secret-ann");
    ASSERT_EQ(r.status, 200);
    const auto scores = Elements(r.body, "score");
    // Around 5000, the scores 1000 to 9000 lie within 4000 and make nine. Nobody is below 1000, so
    // the tenth is the next one up, 10000 at a distance of 5000.
    EXPECT_EQ(scores, (std::vector<std::string>{"10000", "9000", "8000", "7000", "6000", "5000", "4000", "3000",
                                                "2000", "1000"}))
        << "5000 here is P4's, not the asker's";
    EXPECT_EQ(r.body.find("Ann"), std::string::npos);

    // The name was replaced by the later report; idUser is in no answer and no log line.
    r = Get(port, "/scores?table=useTrolvane&list=world&limit=100");
    EXPECT_NE(r.body.find("<name>Ann Lee</name>"), std::string::npos);
    // The ids reported so far all begin with `secret`, so one search covers them all. New ids in
    // this test need the same prefix, or the checks here and on the log won't see them.
    EXPECT_EQ(r.body.find("secret"), std::string::npos);

    // Refusals answer XML with their status.
    const struct {
        // The requests are sent while the array is being initialised, in the order of its rows, so
        // all replies are in before the loop looks at the first. `what` just names the row in a
        // failure.
        std::string what;
        Reply reply;
        int status;
        std::string code;
    } refusals[] = {
        {"unknown table", Post(port, "/score", "table=other&idUser=x&name=a&avatar=Null&score=1&country=Null&win=0&lose=0&fail=0"), 404, "UNKNOWN_TABLE"},
        {"bad form", Post(port, "/score", Form("secret-ann", 1) + "&score=2"), 400, "BAD_REQUEST"},
        {"declared oversize body", Post(port, "/score", std::string(100000, 'a')), 413, "TOO_LARGE"},
        {"chunked oversize body", Raw(port, "POST /score HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" +
                                            std::string(0x2000, 'a') + "\r\n0\r\n\r\n"), 413, "TOO_LARGE"},
        {"oversize header", Raw(port, "GET /health HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n"), 413, "TOO_LARGE"},
        {"unknown list", Get(port, "/scores?table=useTrolvane&list=galaxy"), 400, "BAD_REQUEST"},
        {"limit over 100", Get(port, "/scores?table=useTrolvane&list=world&limit=101"), 400, "BAD_REQUEST"},
        {"unknown path", Get(port, "/nothing"), 404, "NOT_FOUND"},
        {"garbage request", Raw(port, "\x01\x02 nonsense\r\n\r\n"), 400, "BAD_REQUEST"},
    };
    // The rows reach the limits by different ways: the bad form carries `score` twice, one large
    // body announces its length, and the chunked one (0x2000 = 8192 bytes) has no Content-Length,
    // so its size shows only as it is read.
    for (const auto& c : refusals) {
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.headers;
        EXPECT_EQ(Element(c.reply.body, "status"), c.code) << c.what << ": " << c.reply.body;
    }

    // Reports per id: a burst of 3, then 429 with Retry-After.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Post(port, "/score", Form("secret-burst", 100)).status, 200);
    // The fourth report in a row for this id. The score is an ordinary one, so the refusal comes
    // from the count and not from the content.
    r = Post(port, "/score", Form("secret-burst", 100));
    EXPECT_EQ(r.status, 429);
    EXPECT_NE(r.headers.find("Retry-After: "), std::string::npos) << r.headers;

    const std::string stats = Get(port, "/stats").body;
    // The newline in the search text pins the whole number: without it, `1` would also match 10 or
    // 12.
    EXPECT_NE(stats.find("reports_refused_422 1\n"), std::string::npos) << stats;
    // Two and not three: the oversize header above was also answered with 413, but on a GET of
    // /health, which is no report.
    EXPECT_NE(stats.find("reports_refused_413 2\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("reports_refused_429 1\n"), std::string::npos) << stats;
    EXPECT_EQ(Element(Get(port, "/health").body, "status"), "OK");
    // 0 means the server ended by itself after SIGTERM. `Stop()` gives -1 if it had to be killed
    // after 10 s, and 128 plus the signal number if a signal ended it. The log is read afterwards
    // so that lines written during shutdown are searched too.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Log().find("secret"), std::string::npos);
}

// Opens `count` connections at once, then asks a world list on each; counts the lists and the
// 503s. Every answer must be one of the two: a flood is never met with a silent close.
struct Flood { int lists = 0, refused = 0; };
// Works in three passes, connect all, send on all, read all, so that the connections really exist
// side by side. Doing all three for one socket at a time would never come near a cap. If a
// connection fails, the counts come back short and the caller's sum check fails as well.
Flood ListFlood(int port, int count) {
    Flood f;
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        fds.push_back(ConnectLoopback(port));
        EXPECT_GE(fds.back(), 0);
        if (fds.back() < 0) return f;
    }
    for (const int fd : fds)
        SendAll(fd, "GET /scores?table=useTrolvane&list=world HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // `ReadReply` closes its socket, so all are closed when the loop ends. A connection closed
    // without an answer parses as status 0 and fails the check below.
    for (const int fd : fds) {
        const Reply r = ReadReply(fd);
        EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status << " " << r.body;
        f.lists += r.status == 200;
        f.refused += r.status == 503;
    }
    return f;
}

// Connections that arrive together are taken together: each gets its answer, a list or the
// connection cap's 503, never a silent close.
TEST(ScoreServer, ConnectionsArrivingTogetherAreAllAnswered) {
    // 60 opened against a cap of 40 puts up to 20 over it. The exact split isn't fixed, because a
    // place freed by an answered connection can go to a later one; hence a lower bound for the
    // lists and an exact sum.
    constexpr int kCap = 40, kOpened = 60;
    Server server(TempDir("burst"), {"--max-per-ip", std::to_string(kCap), "--lists-per-second", "1000"});
    const auto [lists, refused] = ListFlood(server.port(), kOpened);
    // A refusal only comes with the cap reached: at least the cap's worth are lists.
    EXPECT_GE(lists, kCap);
    EXPECT_EQ(lists + refused, kOpened);
    // The flood's sockets are closed by now, so this request from the same address also shows that
    // their places were given back.
    EXPECT_EQ(Element(Get(server.port(), "/health").body, "status"), "OK");
    EXPECT_EQ(server.Stop(), 0);
}

// A process allowed few descriptors keeps connections a reserve below them: a flood is
// answered, the excess with 503, and the server never runs out.
TEST(ScoreServer, ConnectionsStayWithinTheDescriptorLimit) {
    constexpr int kOpened = 80;
    // The 100 is set as both the soft and the hard descriptor limit before the server is executed,
    // so an unprivileged server cannot raise it again.
    Server server(TempDir("nofile"), {"--lists-per-second", "1000"}, 100);
    ASSERT_GT(server.port(), 0) << server.Log();
    const auto [lists, refused] = ListFlood(server.port(), kOpened);
    EXPECT_EQ(lists + refused, kOpened);
    EXPECT_GT(refused, 0) << "80 connections fit in 100 descriptors less the reserve?";
    // A floor with slack: the cap is expected to be lowered to 50, as the log check below shows,
    // and 80 connections at once leave up to 30 above it.
    EXPECT_GE(lists, 30);
    EXPECT_EQ(Element(Get(server.port(), "/health").body, "status"), "OK");
    EXPECT_NE(server.Log().find("lowered to 50"), std::string::npos) << server.Log();
    EXPECT_EQ(server.Stop(), 0);
}

// Runs the same steps for two stores. SIGKILL gives the process no chance to flush anything, so a
// report counts as accepted only if it had left the process before the answer was sent. Data
// already handed to the kernel outlives the process, so this covers a killed server, not a power
// cut.
TEST(ScoreServer, AcceptedReportSurvivesKill9) {
    for (const std::string engine : {"sqlite", "postgres"}) {
        SCOPED_TRACE(engine);
        std::vector<std::string> extra;
        if (engine == "postgres") {
            auto& cluster = PostgresCluster::Shared();
            const std::string conninfo = cluster.FreshDatabase("durable");
            if (conninfo.empty()) {
                // Prints and goes on instead of using GTEST_SKIP, which would return from the test
                // and mark the sqlite pass as skipped too.
                std::cout << "[ SKIPPED  ] postgres: " << cluster.error() << "\n";
                continue;
            }
            // The connection string contains spaces but needs no quotes: it travels as one argv
            // element and no shell is involved.
            extra = {"--store", "postgres:" + conninfo};
        }
        Server server(TempDir("durable-" + engine), extra);
        // Five different ids, since a single id is refused after a burst of 3 reports.
        for (int i = 0; i < 5; ++i) {
            const Reply r = Post(server.port(), "/score", Form("dev-" + std::to_string(i), 700 + i, "K" + std::to_string(i)));
            ASSERT_EQ(r.status, 200) << r.body;
            if (i == 4) server.Kill9();  // at once after the answer
        }
        // Same folder and options as before, but the server asks for a free port again, so
        // `port()` has to be read anew. `Start()` removes the old port file first; otherwise it
        // would pick up the dead server's port.
        server.Start();
        const Reply r = Get(server.port(), "/scores?table=useTrolvane&list=world&limit=10");
        EXPECT_EQ(Elements(r.body, "score"), (std::vector<std::string>{"704", "703", "702", "701", "700"})) << r.body;
    }
}

// Uses `Spawn` directly because the `Server` class would wait 10 s for a port file that must not
// appear, and would not report the exit code.
TEST(ScoreServer, StoreThatCannotOpenStopsTheServer) {
    const auto dir = TempDir("nostore");
    std::ofstream(dir / "file") << "not a folder";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--data-dir", (dir / "file").string()}, "cannot use the data folder"},
        // A unix socket folder with no server in it.
        {{"--store", "postgres:host=" + dir.string() + " port=1 dbname=none connect_timeout=2"},
         "cannot connect to PostgreSQL"},
        {{"--web-root", (dir / "none").string()}, "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The cases share one folder, so a port file from one case would spoil the check of the
        // next. The log needs no such care: `Spawn` truncates it.
        std::filesystem::remove(dir / "port");
        std::vector<std::string> argv = {TROLVANE_SERVER_BIN, "--listen", "127.0.0.1:0", "--port-file", (dir / "port").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = Spawn(argv, dir / "log");
        // 1 is the server's own refusal. 127 would mean the binary could not be executed, and -1
        // that it was still running after 10 s.
        EXPECT_EQ(WaitFor(pid, 10), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "port")) << "never a half-start";
        EXPECT_NE(ReadFile(dir / "log").find(c.message), std::string::npos) << ReadFile(dir / "log");
    }
}

// The browser build beside the API on one origin: files by type, the gzip twin when accepted,
// the API's own paths untouched, nothing outside the folder.
TEST(ScoreServer, WebRootServesTheBrowserBuild) {
    const auto dir = TempDir("webroot");
    std::filesystem::create_directories(dir / "web");
    std::ofstream(dir / "web" / "index.html") << "<html>page</html>";
    std::ofstream(dir / "web" / "app.wasm") << "plain-wasm";
    std::ofstream(dir / "web" / "app.wasm.gz") << "gzip-wasm";
    // Lies one level above the web root, exactly where the `..` requests below point, so a path
    // that escapes would find a real file to return.
    std::ofstream(dir / "secret.txt") << "secret";
    Server server(dir, {"--web-root", (dir / "web").string()});
    // Sends the target exactly as written, where an ordinary HTTP client might resolve `..` before
    // sending. Extra `headers` must end in CRLF, because only the blank line that closes the
    // request is added here.
    const auto get = [&](const std::string& target, const std::string& headers = "") {
        return Raw(server.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
    };
    const struct {
        std::string what;
        Reply reply;
        int status;
        // An empty `body` or `header` means that it isn't checked, not that it must be empty.
        std::string body, header;  // a header line that must be there
    } cases[] = {
        {"index", get("/"), 200, "<html>page</html>", "Content-Type: text/html; charset=utf-8"},
        {"wasm", get("/app.wasm"), 200, "plain-wasm", "Content-Type: application/wasm"},
        {"wasm, gzip accepted", get("/app.wasm", "Accept-Encoding: br, gzip\r\n"), 200, "gzip-wasm", "Content-Encoding: gzip"},
        {"parent", get("/../secret.txt"), 400, "", ""},
        {"escaped parent", get("/%2e%2e/secret.txt"), 400, "", ""},
        {"absolute", get("http://127.0.0.1/../secret.txt"), 400, "", ""},
        {"missing", get("/none.js"), 404, "", ""},
        {"the API first", get("/health"), 200, "", "Content-Type: application/xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.status, c.status) << c.reply.headers;
        if (!c.body.empty()) {
            EXPECT_EQ(c.reply.body, c.body);
        }
        if (!c.header.empty()) {
            EXPECT_NE(c.reply.headers.find(c.header), std::string::npos) << c.reply.headers;
        }
        EXPECT_EQ(c.reply.body.find("secret"), std::string::npos);
    }
}

// Two scripted peers racing: each sees the other's pictures and its own outcome.
const char* kRacer = R"(
hello %NAME% dev-%NAME%
expect welcome
%ENTER%
expect match
pictures 10
expect-pictures 5 within 10
%END%
)";

// Fills the racer template. The search starts over after each replacement, which handles `%NAME%`
// appearing twice, but a value that contained its own key would loop forever.
std::string Script(std::string name, std::string enter, std::string end) {
    std::string s = kRacer;
    for (const auto& [key, value] : {std::pair{std::string("%NAME%"), name}, {"%ENTER%", enter}, {"%END%", end}}) {
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
}

TEST(Rooms, TwoPeersRaceThroughRandom) {
    Server server(TempDir("random"));
    // Ann crashes one second after her progress report while Bob is still racing, so the outcome
    // is fixed: she loses by her own crash and he wins by his opponent's.
    Peer a = StartPeer(server, "a", Script("Ann", "random", "progress 50\nsleep 1\nover 100\nexpect outcome win=false reason=crash"));
    Peer b = StartPeer(server, "b", Script("Bob", "random", "progress 60\nexpect outcome win=true reason=opponent-crash within 20"));
    EXPECT_EQ(WaitFor(a.pid, 60), 0) << ReadFile(a.out);
    EXPECT_EQ(WaitFor(b.pid, 60), 0) << ReadFile(b.out);
    EXPECT_EQ(ReadFile(a.out).find("dev-"), std::string::npos) << "no idUser is relayed";

    // The refereed race is in the race list, counted by the server.
    Reply r;
    // The peers may exit before the result can be read from the list, so this asks up to 50 times,
    // 50 ms apart. `r` starts empty, so at least one request is made.
    for (int i = 0; i < 50 && Elements(r.body, "win").size() < 2; ++i) {
        r = Get(server.port(), "/scores?table=useTrolvane&list=race&idUser=dev-Bob");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Elements(r.body, "name"), (std::vector<std::string>{"Bob", "Ann"})) << r.body;
    EXPECT_EQ(Elements(r.body, "win"), (std::vector<std::string>{"1", "0"}));
    // Bob never reported a score; the 1 matches his single win.
    EXPECT_EQ(Element(r.body, "me"), "<rank>1</rank><score>1</score>");
}

// The three scripts are kept in step by their sleeps. Kicked joins after about 1 s and is thrown
// out, Guest joins after about 3 s, when the owner is alone again. Shortening Guest's sleep could
// put both in the room together, and the owner's expected player lists would no longer match.
TEST(Rooms, NamedRoomWithKickAndStart) {
    Server server(TempDir("named"));
    Peer owner = StartPeer(server, "owner", R"(
hello Owner dev-owner
expect welcome
create Track 1
expect joined owner=true
expect players players=["Owner","Kicked"] within 10
kick
expect players players=["Owner"]
expect players players=["Owner","Guest"] within 15
# the guest's own start comes first: its refusal must not overtake the match
sleep 1
start
expect match
pictures 10
expect-pictures 5 within 10
# the guest's fifth picture may be a frame behind: the race must still run
sleep 1
over 10
expect outcome win=false
)");
    // The second join must fail although the room still exists: Guest enters it a little later
    // under the same name.
    Peer kicked = StartPeer(server, "kicked", R"(
hello Kicked dev-kicked
expect welcome
sleep 1
join Track 1
expect joined owner=false
expect kicked
join Track 1
expect error code=no-room
)");
    Peer guest = StartPeer(server, "guest", R"(
hello Guest dev-guest
expect welcome
sleep 3
join Track 1
expect joined owner=false
start
expect error code=not-owner
expect match within 10
pictures 10
expect-pictures 5 within 10
expect outcome win=true reason=opponent-crash within 20
)");
    EXPECT_EQ(WaitFor(kicked.pid, 60), 0) << ReadFile(kicked.out);
    EXPECT_EQ(WaitFor(owner.pid, 60), 0) << ReadFile(owner.out);
    EXPECT_EQ(WaitFor(guest.pid, 60), 0) << ReadFile(guest.out);
}

// Bob's script drops out in the middle of the race, which Ann must see as `opponent-left` and not
// as a crash. The third peer connects but never says hello, and has to be closed within 10 s while
// the race goes on.
TEST(Rooms, PeerKilledMidRaceLosesAndNeverHelloIsClosed) {
    Server server(TempDir("killed"));
    Peer a = StartPeer(server, "a", Script("Ann", "random", "expect outcome win=true reason=opponent-left within 20"));
    Peer b = StartPeer(server, "b", Script("Bob", "random", "sleep 2\nabort"));
    Peer mute = StartPeer(server, "mute", "pings off\nexpect-close within 10\n");
    EXPECT_EQ(WaitFor(b.pid, 60), 0) << ReadFile(b.out);
    EXPECT_EQ(WaitFor(a.pid, 60), 0) << ReadFile(a.out);
    EXPECT_EQ(WaitFor(mute.pid, 30), 0) << ReadFile(mute.out);
    EXPECT_NE(ReadFile(mute.out).find("closed"), std::string::npos);
}

// A bot opponent from the bot host: a roomctl peer started by the server, marked, counted in
// no list, and killed 10 s after its race although its script would sleep on.
TEST(Rooms, BotHostSendsAMarkedBotAndEndsIt) {
    const auto dir = TempDir("bots");
    std::ofstream(dir / "bot.script") << "hello Robo\nexpect welcome\nexpect match kind=bot within 10\n"
                                         "pictures 10\nsleep 600\n";
    // The bot notes its limits and process group, then becomes the scripted peer. (Its
    // address space is left open here: the sanitizers reserve terabytes of it.)
    std::ofstream(dir / "bot.sh") << "echo \"cpu=$(ulimit -t) memory=$(ulimit -v) group=$(cut -d' ' -f5 /proc/$$/stat) "
                                     "pid=$$\" >" << (dir / "limits").string() << "\nexec " << TROLVANE_ROOMCTL_BIN
                                  << " --script " << (dir / "bot.script").string() << "\n";
    // The shell script ends in `exec`, so the scripted peer keeps the process id and group that
    // the shell wrote down.
    Server server(dir, {"--bots", "1", "--bot-memory-mb", "0", "--bot-command", "/bin/sh " + (dir / "bot.sh").string()});
    Peer a = StartPeer(server, "a", R"(
hello Ann dev-ann
expect welcome
create Track 1
send {"t":"bot"}
expect match kind=bot within 15
expect-pictures 5 within 10
over 10
expect outcome win=false reason=crash
)");
    EXPECT_EQ(WaitFor(a.pid, 60), 0) << ReadFile(a.out);
    // The newline before the name and the space after it make the whole name match, not the tail
    // of a longer one. The 2 added to the offset skips those two characters. A missing counter
    // gives -1, which can't be mistaken for 0.
    const auto stat = [&](const std::string& name) {
        const std::string stats = Get(server.port(), "/stats").body;
        const size_t at = stats.find("\n" + name + " ");
        return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + name.size() + 2);
    };
    EXPECT_EQ(stat("bot_races"), 1);
    EXPECT_EQ(stat("races_finished"), 0);
    int running = stat("bots_running");
    // Allows up to 30 s. The bot's script would sleep for 600 s, so the count can fall to 0 in
    // this time only if the bot is ended from outside.
    for (int i = 0; i < 300 && running != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = stat("bots_running");
    }
    EXPECT_EQ(running, 0) << "the bot is killed after its race";
    const std::string limits = ReadFile(dir / "limits");
    char memory[32] = "";
    // `group` and `pid` start out different so that they can't agree by default. Memory is read as
    // text because `ulimit -v` may print a word; 31 characters and the terminator fill the buffer.
    int cpu = 0, group = 0, pid = -1;
    ASSERT_EQ(std::sscanf(limits.c_str(), "cpu=%d memory=%31s group=%d pid=%d", &cpu, memory, &group, &pid), 4) << limits;
    EXPECT_EQ(cpu, 2000);
    EXPECT_STREQ(memory, "unlimited");
    EXPECT_EQ(group, pid) << "a process group of its own";
    const Reply list = Get(server.port(), "/scores?table=useTrolvane&list=race");
    EXPECT_TRUE(Elements(list.body, "name").empty()) << list.body;
    // A memory limit holds; with no bot host a request is refused.
    const auto small = TempDir("bots-small");
    // This script writes down its limit and exits without ever joining as a peer, so the client
    // below expects no match and just sleeps 2 s to give it time to run.
    std::ofstream(small / "bot.sh") << "echo \"memory=$(ulimit -v)\" >" << (small / "limits").string() << "\n";
    Server limited(small, {"--bots", "1", "--bot-memory-mb", "64", "--bot-command", "/bin/sh " + (small / "bot.sh").string()});
    Peer c = StartPeer(limited, "c", "hello Cid\nexpect welcome\ncreate Lone 1\nsend {\"t\":\"bot\"}\nsleep 2\n");
    EXPECT_EQ(WaitFor(c.pid, 30), 0) << ReadFile(c.out);
    // `ulimit -v` counts in KiB: 64 MB is 64 * 1024 = 65536.
    EXPECT_EQ(ReadFile(small / "limits"), "memory=65536\n");
    Server plain(TempDir("nobots"));
    Peer b = StartPeer(plain, "b", "hello Bob\nexpect welcome\nrandom\nexpect joined\nsend {\"t\":\"bot\"}\nexpect error code=no-bots\n");
    EXPECT_EQ(WaitFor(b.pid, 30), 0) << ReadFile(b.out);
}

TEST(Rooms, ForeignOriginIsRefused) {
    Server server(TempDir("origin"), {"--allow-origin", "https://play.example"});
    // The timeout is 1 s because an accepted upgrade leaves the connection open, and `ReadReply`
    // reads until a close or the timeout. An empty `origin` leaves the header out altogether.
    const auto upgrade = [&](const std::string& origin) {
        return Raw(server.port(), "GET /room HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                                      (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n", 1);
    };
    EXPECT_EQ(upgrade("https://evil.example").status, 403);
    EXPECT_EQ(upgrade("https://play.example").status, 101);
    // Not the origin given to --allow-origin, but the same host as in the request's own Host
    // header.
    EXPECT_EQ(upgrade("http://127.0.0.1").status, 101) << "the server's own origin";
    EXPECT_EQ(upgrade("").status, 101) << "a native client sends none";
}

// The short load test: 200 clients in 100 races at 10 pictures/s for 10 s, a few abusers
// beside them. Figures are printed; the assertions are about losses, not speed.
TEST(Load, TwoHundredClientsTenSeconds) {
    // All 200 clients and the abusers come from one address, so the limits are raised far enough
    // that the test measures the relay and not the refusals.
    Server server(TempDir("load"), {"--max-per-ip", "1000", "--opens-per-10s", "5000", "--reports-per-minute", "100000",
                                    "--lists-per-second", "1000", "--new-ids-per-hour", "1000000", "--quiet"});
    const auto out = server.dir() / "load.out";
    const pid_t pid = Spawn({TROLVANE_ROOMCTL_BIN, "--server", "127.0.0.1:" + std::to_string(server.port()),
                             "--clients", "200", "--seconds", "10", "--pictures", "10", "--abusers", "10",
                             "--reports", "20", "--lists", "10"},
                            out);
    ASSERT_EQ(WaitFor(pid, 90), 0) << ReadFile(out);
    const std::string figures = ReadFile(out);
    std::cout << "load: " << figures;
    // Finds ` key=` with its leading space, so a key doesn't match inside a longer one. An absent
    // figure gives -1, which makes the checks for 0 fail instead of passing unnoticed.
    const auto value = [&](const std::string& key) {
        const size_t at = figures.find(" " + key + "=");
        return at == std::string::npos ? -1.0 : std::atof(figures.c_str() + at + key.size() + 2);
    };
    EXPECT_EQ(value("opened"), 200);
    EXPECT_EQ(value("matched"), 200);
    EXPECT_EQ(value("closed_early"), 0);
    EXPECT_EQ(value("errors"), 0);
    // 200 clients at 10 pictures/s for 10 s would send 20000; half of that, 10000, is enough, so a
    // slow machine doesn't fail the test.
    EXPECT_GT(value("pictures_sent"), 200 * 10 * 5);
    // Pictures may drop (latest wins, and those in flight when a pair closes at the end).
    EXPECT_GE(value("pictures_received"), 0.95 * value("pictures_sent"));
    EXPECT_EQ(value("http_failed"), 0);
    const std::string stats = Get(server.port(), "/stats").body;
    std::cout << stats;
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
