// Two nodes sharing one Redis on a private unix socket: rooms listed and joined across nodes,
// pictures both ways, kick and ban across nodes, a node killed mid-race (the room's own or
// the other racer's), Redis stopped and started again.
#include <gtest/gtest.h>

#include <iostream>

#include "process.h"

namespace {

using namespace TestServer;

// A redis-server of the test's own: a unix socket in `dir`, no TCP port, no persistence.
class Redis {
public:
    explicit Redis(std::filesystem::path dir) : dir_(std::move(dir)) { Start(); }
    ~Redis() { Stop(); }
    void Start() {
        std::filesystem::remove(socket());
        pid_ = Spawn({"/usr/bin/redis-server", "--port", "0", "--unixsocket", socket().string(), "--unixsocketperm", "700",
                      "--save", "", "--appendonly", "no", "--dir", dir_.string()},
                     dir_ / ("redis-" + std::to_string(++starts_) + ".log"));
        for (int i = 0; i < 250 && !std::filesystem::exists(socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);  // gone as a crashed one would be
        WaitFor(pid_, 10);
        pid_ = 0;
    }
    std::filesystem::path socket() const { return dir_ / "redis.sock"; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int starts_ = 0;
};

std::string Health(const Server& node) { return Element(Get(node.port(), "/health").body, "status"); }

// Polls until `node`'s /health says `status`, up to 15 s.
bool HealthBecomes(const Server& node, const std::string& status) {
    for (int i = 0; i < 150; ++i) {
        if (Health(node) == status) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Each peer waits for its match, sends pictures, sees the other's, then runs `end`.
std::string Racer(const std::string& name, const std::string& end) {
    return "hello " + name + " dev-" + name + "\nexpect welcome\nrandom\nexpect match within 15\npictures 10\n"
           "expect-pictures 5 within 10\n" + end + "\n";
}

// Two searchers, one on each of `a` and `b`, race; the first ends its run.
void RaceThroughRandom(const Server& a, const Server& b, const std::string& tag) {
    Peer first = StartPeer(a, tag + "-a", Racer("A" + tag, "sleep 1\nover 50\nexpect outcome win=false reason=crash"));
    Peer second = StartPeer(b, tag + "-b", Racer("B" + tag, "expect outcome win=true reason=opponent-crash within 20"));
    EXPECT_EQ(WaitFor(first.pid, 60), 0) << ReadFile(first.out);
    EXPECT_EQ(WaitFor(second.pid, 60), 0) << ReadFile(second.out);
}

TEST(Cluster, TwoNodesShareRoomsAndSurviveLosses) {
    if (!std::filesystem::exists("/usr/bin/redis-server")) {
        GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    }
    const auto dir = TempDir("cluster");
    Redis redis(dir);
    ASSERT_TRUE(std::filesystem::exists(redis.socket())) << ReadFile(dir / "redis-1.log");
    std::filesystem::create_directories(dir / "n1");
    std::filesystem::create_directories(dir / "n2");
    Server n1(dir / "n1", {"--node-id", "n1", "--redis", redis.socket().string()});
    Server n2(dir / "n2", {"--node-id", "n2", "--redis", redis.socket().string()});
    ASSERT_TRUE(HealthBecomes(n1, "OK")) << n1.Log();
    ASSERT_TRUE(HealthBecomes(n2, "OK")) << n2.Log();

    // A named room made on n1 is listed and joined on n2; the owner's start, pictures both
    // ways and the outcome all cross.
    {
        Peer owner = StartPeer(n1, "owner", R"(
hello Owner dev-owner
expect welcome
create Bridge
expect joined owner=true
expect players players=["Owner","Guest"] within 15
start
expect match
pictures 10
expect-pictures 5 within 10
sleep 1
over 10
expect outcome win=false reason=crash
)");
        Peer guest = StartPeer(n2, "guest", R"(
hello Guest dev-guest
expect welcome
sleep 2
list
expect rooms rooms=[{"name":"Bridge","players":1}]
create Bridge
expect error code=room-taken
join Bridge
expect joined owner=false
expect match within 10
pictures 10
expect-pictures 5 within 10
expect outcome win=true reason=opponent-crash within 20
)");
        EXPECT_EQ(WaitFor(owner.pid, 60), 0) << ReadFile(owner.out);
        EXPECT_EQ(WaitFor(guest.pid, 60), 0) << ReadFile(guest.out);
        // The home node referees and stores the race.
        Reply r;
        for (int i = 0; i < 50 && Elements(r.body, "win").size() < 2; ++i) {
            r = Get(n1.port(), "/scores?table=useTrolvane&list=race");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(Elements(r.body, "name"), (std::vector<std::string>{"Guest", "Owner"})) << r.body;
    }

    RaceThroughRandom(n1, n2, "x");

    // n2 dies mid-race, holding the room or only the other racer: the racer on n1 wins by
    // opponent-left within 15 s either way. Through random the home is whichever searcher came
    // first; a named room lives on its owner's node.
    const auto killMidRace = [&](Peer& survivor, Peer& victim) {
        const auto matched = [&] { return ReadFile(survivor.out).find("\"t\":\"match\"") != std::string::npos; };
        for (int i = 0; i < 300 && !matched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(4));  // past the count-down, pictures flowing
        n2.Kill9();
        const auto killed = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitFor(survivor.pid, 20), 0) << ReadFile(survivor.out);
        EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(15));
        WaitFor(victim.pid, 10);
        n2.Start();
        ASSERT_TRUE(HealthBecomes(n2, "OK")) << n2.Log();
    };
    {
        Peer a = StartPeer(n1, "kill-a", Racer("Ann", "expect outcome win=true reason=opponent-left within 20"));
        Peer b = StartPeer(n2, "kill-b", Racer("Bob", "sleep 60"));
        killMidRace(a, b);
    }
    {
        Peer owner = StartPeer(n2, "home-owner", R"(
hello Hal dev-hal
expect welcome
create Doomed
expect players players=["Hal","Gus"] within 15
start
expect match
pictures 10
sleep 60
)");
        Peer guest = StartPeer(n1, "home-guest", R"(
hello Gus dev-gus
expect welcome
sleep 2
join Doomed
expect joined owner=false
expect match within 10
pictures 10
expect-pictures 5 within 10
expect outcome win=true reason=opponent-left within 20
)");
        killMidRace(guest, owner);
    }

    // The owner on n1 kicks a guest of n2, who is then kept out of the room for its ban.
    {
        Peer owner = StartPeer(n1, "kick-owner", R"(
hello Kim dev-kim
expect welcome
create Strict
expect players players=["Kim","Lou"] within 15
kick
expect players players=["Kim"]
sleep 3
)");
        Peer guest = StartPeer(n2, "kick-guest", R"(
hello Lou dev-lou
expect welcome
sleep 2
join Strict
expect joined owner=false
expect kicked within 10
sleep 0.5
join Strict
expect error code=no-room within 5
)");
        EXPECT_EQ(WaitFor(owner.pid, 30), 0) << ReadFile(owner.out);
        EXPECT_EQ(WaitFor(guest.pid, 30), 0) << ReadFile(guest.out);
    }

    // Redis gone: both nodes say degraded and race their own players; Redis back: across again.
    redis.Stop();
    EXPECT_TRUE(HealthBecomes(n1, "DEGRADED"));
    EXPECT_TRUE(HealthBecomes(n2, "DEGRADED"));
    RaceThroughRandom(n1, n1, "local");
    redis.Start();
    EXPECT_TRUE(HealthBecomes(n1, "OK")) << n1.Log();
    EXPECT_TRUE(HealthBecomes(n2, "OK")) << n2.Log();
    RaceThroughRandom(n2, n1, "back");
    const std::string stats = Get(n1.port(), "/stats").body;
    std::cout << stats;
    EXPECT_NE(stats.find("cluster_nodes_lost 2\n"), std::string::npos) << stats;
    EXPECT_EQ(n1.Stop(), 0);
    EXPECT_EQ(n2.Stop(), 0);
}

}  // namespace
