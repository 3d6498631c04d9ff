// Room rules and referee cases against the lobby alone, on a clock of the test's own.
#include "lobby.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Server::Lobby;

// Records what the lobby sends to one connection so that a test can look at it afterwards.
// `closedWith` stays 0 until the lobby closes the link, then holds the close code.
struct FakeLink : Server::PeerLink {
    std::deque<json> inbox;
    int pictures = 0;
    int closedWith = 0;
    // The parse throws on text that is not JSON, so a malformed message from the lobby fails the
    // test that caused it.
    void SendText(std::string text) override { inbox.push_back(json::parse(text)); }
    void SendPicture(std::shared_ptr<const std::string>) override { ++pictures; }
    void Close(uint16_t code) override { closedWith = code; }

    // The messages of type `t` received so far (all are kept).
    std::vector<json> All(const std::string& t) const {
        std::vector<json> out;
        // The messages are const here, and the const lookup needs the key to exist, so each
        // message the lobby sends must carry a `t`.
        for (const auto& m : inbox)
            if (m["t"] == t) out.push_back(m);
        return out;
    }
    // With no such message this is a null value; a field looked up in it is null too, so a
    // comparison with an expected string or bool fails instead of crashing.
    json Last(const std::string& t) const {
        const auto all = All(t);
        return all.empty() ? json() : all.back();
    }
    bool Got(const std::string& t) const { return !All(t).empty(); }
};

class LobbyTest : public ::testing::Test {
protected:
    // The callbacks use `races` and `now`, which are declared before `lobby` and so are built
    // before it. The wall clock is the test clock plus a fixed offset, which makes recorded start
    // times predictable: at `now` 4000 it reads 1700000004000.
    explicit LobbyTest(bool bots = false)
        : lobby(Config(bots), [this](const Server::RaceRecord& r) { races.push_back(r); }, [this] { return now + 1700000000000; }) {}

    // Static, because it runs in the initialiser list before the members exist. Four rooms are few
    // enough for a test to reach the cap.
    static Server::LobbyConfig Config(bool bots) {
        Server::LobbyConfig c;
        c.maxRooms = 4;
        c.bots = bots;
        return c;
    }

    struct Client {
        std::unique_ptr<FakeLink> link = std::make_unique<FakeLink>();
        uint64_t id = 0;
    };

    // A connected client that has said hello as `name`.
    Client& Add(const std::string& name) {
        // Clients are held by pointer, so the references handed out here stay valid when the
        // vector grows.
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        c.id = lobby.Connect(c.link.get(), now);
        Say(c, Protocol::EncodeHello("id-" + name, name, "Null", "CZ"));
        return c;
    }

    // Sends through the real parser, so the tests also cover the encoding. A failed ASSERT returns
    // from this function only; the calling test carries on.
    void Say(Client& c, const std::string& text) {
        auto m = Protocol::ParseClientMessage(text);
        ASSERT_TRUE(m) << text;
        lobby.Message(c.id, *m, now);
    }
    void Do(Client& c, const char* t) { Say(c, Protocol::Encode({{"t", t}})); }
    void Room(Client& c, const char* t, const std::string& room) { Say(c, Protocol::EncodeRoomMessage(t, room)); }
    void Score(Client& c, const char* t, double score) { Say(c, Protocol::EncodeScoreMessage(t, score, 0)); }

    // Time moves in whole steps, so 250 would advance the clock by 300.
    void Advance(int64_t ms) {
        // Steps of 100 ms, as the server's timer ticks; every client keeps pinging unless silenced.
        for (int64_t t = 0; t < ms; t += 100) {
            // The clock moves first, then the pings arrive, then the tick runs: at each tick a
            // client that isn't silenced was heard from at that very moment and can't be dropped
            // for silence.
            now += 100;
            for (auto& c : clients)
                if (!silent.count(c->id)) lobby.Message(c->id, *Protocol::ParseClientMessage(R"({"t":"ping"})"), now);
            lobby.Tick(now);
        }
    }

    // Two clients matched through a named room and past the count-down.
    std::pair<Client*, Client*> Racing() {
        // Ann creates the room and is its first player, which the race records count as winner 0.
        // The 3000 ms are exactly the count-down, so the race is at its first moment on return. A
        // second call in one test needs the first race to be over, since it creates a room of the
        // same name.
        Client& a = Add("Ann");
        Client& b = Add("Bob");
        Room(a, "create", "Track");
        Room(b, "join", "Track");
        Do(a, "start");
        Advance(3000);
        return {&a, &b};
    }

    int64_t now = 1000;
    std::vector<Server::RaceRecord> races;
    Lobby lobby;
    std::vector<std::unique_ptr<Client>> clients;
    // Ids of clients for which Advance sends no pings.
    std::set<uint64_t> silent;
};

TEST_F(LobbyTest, HelloIsRequiredFirstAndWithinFiveSeconds) {
    auto link = std::make_unique<FakeLink>();
    const uint64_t id = lobby.Connect(link.get(), now);
    // Any message other than hello would do: it is answered with an error and the connection is
    // closed.
    lobby.Message(id, *Protocol::ParseClientMessage(R"({"t":"list"})"), now);
    EXPECT_EQ(link->Last("error")["code"], "protocol");
    EXPECT_EQ(link->closedWith, 1008);

    auto quiet = std::make_unique<FakeLink>();
    lobby.Connect(quiet.get(), now);
    // The tick gets a later time directly, leaving `now` alone and sending no pings. At 4900 ms
    // the link is still open; at exactly 5000 ms it is closed.
    lobby.Tick(now + 4900);
    EXPECT_EQ(quiet->closedWith, 0);
    lobby.Tick(now + 5000);
    EXPECT_EQ(quiet->closedWith, 1008);
    // Both refused connections are forgotten by the lobby without a Disconnect from the test.
    EXPECT_EQ(lobby.connections(), 0u);
}

TEST_F(LobbyTest, HelloRefusesBadNameAndKeepsIdOutOfEveryMessage) {
    // Built by hand because Add would send a good hello at once, and here the first one has to be
    // refused.
    Client& c = *clients.emplace_back(std::make_unique<Client>());
    c.id = lobby.Connect(c.link.get(), now);
    Say(c, Protocol::EncodeHello("secret-id", "<>", "Null", "CZ"));
    EXPECT_EQ(c.link->Last("error")["code"], "bad-name");
    // A refused name leaves the connection open, so a second hello on it can succeed.
    Say(c, Protocol::EncodeHello("secret-id", "Ann", "Null", "CZ"));
    EXPECT_TRUE(c.link->Got("welcome"));
    Client& b = Add("Bob");
    Do(c, "random");
    Do(b, "random");
    // The match has been announced by now, so the search covers what the opponent was told as well
    // as the player's own messages.
    for (const auto* link : {c.link.get(), b.link.get()})
        for (const auto& m : link->inbox) EXPECT_EQ(m.dump().find("secret-id"), std::string::npos) << m.dump();
}

TEST_F(LobbyTest, RoomRules) {
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Client& c = Add("Cid");
    Room(a, "create", "Track");
    EXPECT_EQ(a.link->Last("joined")["owner"], true);
    Room(b, "create", "Track");
    EXPECT_EQ(b.link->Last("error")["code"], "room-taken");
    Room(b, "create", " <Track> ");  // sanitises to the same name
    EXPECT_EQ(b.link->Last("error")["code"], "room-taken");
    Room(b, "join", "Nowhere");
    EXPECT_EQ(b.link->Last("error")["code"], "no-room");
    // The answer is bad-name and not no-room: the name is checked before a room is looked for.
    Room(b, "join", "\xE2\x80\x8B");
    EXPECT_EQ(b.link->Last("error")["code"], "bad-name");

    Do(c, "list");
    // One room only: the refused creates left nothing behind.
    ASSERT_EQ(c.link->Last("rooms")["rooms"].size(), 1u);
    EXPECT_EQ(c.link->Last("rooms")["rooms"][0]["name"], "Track");

    Room(b, "join", "Track");
    EXPECT_EQ(b.link->Last("joined")["owner"], false);
    EXPECT_EQ(a.link->Last("players")["players"], json({"Ann", "Bob"}));
    EXPECT_EQ(a.link->Last("players")["owner"], "Ann");
    Room(c, "join", "Track");
    EXPECT_EQ(c.link->Last("error")["code"], "room-full");

    // Only the owner kicks and starts.
    Do(b, "kick");
    EXPECT_EQ(b.link->Last("error")["code"], "not-owner");
    Do(b, "start");
    EXPECT_EQ(b.link->Last("error")["code"], "not-owner");
    EXPECT_FALSE(a.link->Got("match"));

    // A kick bans for 60 s.
    Do(a, "kick");
    EXPECT_TRUE(b.link->Got("kicked"));
    EXPECT_EQ(a.link->Last("players")["players"], json({"Ann"}));
    // A banned player gets the same answer as for a room that does not exist.
    Room(b, "join", "Track");
    EXPECT_EQ(b.link->Last("error")["code"], "no-room");
    Advance(59000);
    // Got looks at all messages kept so far, and the earlier errors would satisfy it, so the inbox
    // is emptied before the join.
    b.link->inbox.clear();
    Room(b, "join", "Track");
    EXPECT_TRUE(b.link->Got("error"));
    // 59000 + 1000 ms reaches the 60 s exactly, and the join is already allowed then.
    Advance(1000);
    b.link->inbox.clear();
    Room(b, "join", "Track");
    EXPECT_TRUE(b.link->Got("joined"));

    // The owner leaves: the other becomes the owner of the room.
    Do(a, "leave");
    EXPECT_TRUE(a.link->Got("left"));
    EXPECT_EQ(b.link->Last("players")["owner"], "Bob");
    Do(b, "start");
    EXPECT_EQ(b.link->Last("error")["code"], "protocol");  // alone: nothing to start
}

TEST_F(LobbyTest, RandomJoinsTheOldestWaitingRoomOrOpensOne) {
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Client& c = Add("Cid");
    Do(a, "random");
    // A room opened by a search is marked automatic.
    EXPECT_EQ(a.link->Last("joined")["auto"], true);
    EXPECT_EQ(lobby.rooms(), 1u);
    Do(b, "random");
    EXPECT_EQ(lobby.rooms(), 1u) << "two searchers end in one room";
    EXPECT_EQ(a.link->Last("match")["opponent"]["name"], "Bob");
    EXPECT_EQ(b.link->Last("match")["opponent"]["name"], "Ann");
    EXPECT_EQ(b.link->Last("match")["countdown"], 3);
    EXPECT_EQ(b.link->Last("match")["kind"], "human");
    // Both sides are told the same race.
    EXPECT_EQ(a.link->Last("match")["race"], b.link->Last("match")["race"]);
    Do(c, "random");
    EXPECT_EQ(lobby.rooms(), 2u) << "a room in its count-down is not joined";
    EXPECT_FALSE(c.link->Got("match"));

    // Rooms are capped: a fourth and fifth room, then the cap.
    Client& d = Add("Dan");
    Client& e = Add("Eve");
    Client& f = Add("Fay");
    // Ann and Bob's room and Cid's make two, R4 and R5 make four, which is the cap set in Config;
    // R6 is refused.
    Room(d, "create", "R4");
    Room(e, "create", "R5");
    EXPECT_EQ(e.link->Last("joined")["room"], "R5");
    Room(f, "create", "R6");
    EXPECT_EQ(f.link->Last("error")["code"], "rate");
}

TEST_F(LobbyTest, LeavingDuringTheCountdownIsNoRace) {
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Do(a, "random");
    Do(b, "random");
    Advance(1000);
    // One second into the count-down, so there is no winner: Ann is told that the other left and
    // keeps the room.
    Do(b, "leave");
    EXPECT_TRUE(a.link->Got("opponent-left"));
    EXPECT_FALSE(a.link->Got("outcome"));
    EXPECT_EQ(a.link->Last("players")["players"], json({"Ann"}));
    // Passes the moment when the abandoned count-down would have ended, to show that it starts no
    // race.
    Advance(3000);
    EXPECT_TRUE(races.empty());
    Client& c = Add("Cid");
    Do(c, "random");
    EXPECT_EQ(a.link->Last("match")["opponent"]["name"], "Cid") << "back to waiting, matched again";
}

TEST_F(LobbyTest, PicturesRelayOnlyInARunningRace) {
    auto frame = std::make_shared<const std::string>("pic");
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Do(a, "random");
    Do(b, "random");
    lobby.Picture(a.id, frame, now);  // count-down: not yet
    EXPECT_EQ(b.link->pictures, 0);
    Advance(3000);
    lobby.Picture(a.id, frame, now);
    lobby.Picture(b.id, frame, now);
    EXPECT_EQ(b.link->pictures, 1);
    EXPECT_EQ(a.link->pictures, 1);
    // A crash decides the race at once, so the picture after it is dropped and the count stays at
    // 1.
    Score(a, "over", 10);
    lobby.Picture(b.id, frame, now);  // race over
    EXPECT_EQ(a.link->pictures, 1);
}

TEST_F(LobbyTest, TheRaceStartsWhenItsCountdownEndsNotAtTheTimersNextTurn) {
    // Between the count-down's end and the next tick a picture is relayed and a crash decides.
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Do(a, "random");
    Do(b, "random");
    // The clock is moved by hand and not with Advance, so no tick runs: the lobby has to start the
    // race from the time passed with the picture. One millisecond short of the 3000 it still
    // refuses.
    now += 2999;
    lobby.Picture(a.id, std::make_shared<const std::string>("pic"), now);
    EXPECT_EQ(b.link->pictures, 0);
    now += 1;
    lobby.Picture(a.id, std::make_shared<const std::string>("pic"), now);
    EXPECT_EQ(b.link->pictures, 1);
    Score(b, "over", 10);
    EXPECT_EQ(b.link->Last("outcome")["reason"], "crash");
    ASSERT_EQ(races.size(), 1u);
    // The match was made at the clock's first value, 1000, and the recorded start is the end of
    // the count-down, 4000, plus the wall clock's offset.
    EXPECT_EQ(races[0].startedMs, 1000 + 3000 + 1700000000000);
}

// Referee cases: who wins, why, and that each race is decided and recorded once.
TEST_F(LobbyTest, RefereeFirstCrashLoses) {
    auto [a, b] = Racing();
    Score(*a, "progress", 500);
    Score(*b, "over", 400);
    Score(*a, "over", 450);  // too late: decided
    EXPECT_EQ(b->link->Last("outcome")["win"], false);
    EXPECT_EQ(b->link->Last("outcome")["reason"], "crash");
    EXPECT_EQ(a->link->Last("outcome")["win"], true);
    EXPECT_EQ(a->link->Last("outcome")["reason"], "opponent-crash");
    EXPECT_EQ(a->link->All("outcome").size(), 1u);
    ASSERT_EQ(races.size(), 1u);
    EXPECT_EQ(races[0].winner, 0);
    // The last progress before the decision counts; the late 450 changes nothing.
    EXPECT_EQ(races[0].aScore, 500);
    EXPECT_EQ(races[0].bScore, 400);
    // The record holds the SHA-256 of the id from the hello, not the id itself.
    EXPECT_EQ(races[0].aHash, Server::Sha256Hex("id-Ann"));
}

TEST_F(LobbyTest, RefereeLeaverAndClosedConnectionLose) {
    auto [a, b] = Racing();
    Do(*a, "leave");
    EXPECT_EQ(a->link->Last("outcome")["reason"], "left");
    EXPECT_EQ(b->link->Last("outcome")["win"], true);
    EXPECT_EQ(b->link->Last("outcome")["reason"], "opponent-left");

    auto [c, d] = Racing();
    lobby.Disconnect(d->id, now);
    EXPECT_EQ(c->link->Last("outcome")["reason"], "opponent-left");
    ASSERT_EQ(races.size(), 2u);
    // Ann made this room too, so she is player 0 and wins when Bob's connection closes.
    EXPECT_EQ(races[1].winner, 0);
}

TEST_F(LobbyTest, RefereeSilentRacerLosesAfterFifteenSeconds) {
    auto [a, b] = Racing();
    silent.insert(b->id);
    // Bob's last ping came in the step that ended the count-down, so his silence is 14.9 s here
    // and 15.1 s after the next advance. Ann keeps pinging and stays.
    Advance(14900);
    EXPECT_FALSE(a->link->Got("outcome"));
    Advance(200);
    EXPECT_EQ(a->link->Last("outcome")["win"], true);
    EXPECT_EQ(a->link->Last("outcome")["reason"], "opponent-left");
    EXPECT_EQ(b->link->closedWith, 1001);
    ASSERT_EQ(races.size(), 1u);
    EXPECT_EQ(races[0].winner, 0);
}

TEST_F(LobbyTest, RefereeImplausibleScoreLoses) {
    auto [a, b] = Racing();
    Advance(10000);  // 10 s of race: up to 2000 x 15 + 100 points
    // 2000 x 15 + 100 = 30100 is exactly the limit and is accepted; 30200 is over it and loses at
    // once, with no crash reported.
    Score(*a, "progress", 30100);
    EXPECT_FALSE(a->link->Got("outcome"));
    Score(*b, "progress", 30200);
    EXPECT_EQ(b->link->Last("outcome")["reason"], "implausible");
    EXPECT_EQ(b->link->Last("outcome")["win"], false);
    EXPECT_EQ(a->link->Last("outcome")["win"], true);
}

TEST_F(LobbyTest, RefereeTimeLimitHigherScoreWinsTieToFirstPlayer) {
    {
        auto [a, b] = Racing();
        Score(*a, "progress", 100);
        Score(*b, "progress", 200);
        // Stops 100 ms before the 30 minutes; the next 200 ms cross them. The pings from Advance
        // keep both racers from losing by silence during the wait.
        Advance(30 * 60 * 1000 - 100);
        EXPECT_FALSE(a->link->Got("outcome"));
        Advance(200);
        EXPECT_EQ(b->link->Last("outcome")["win"], true);
        EXPECT_EQ(b->link->Last("outcome")["reason"], "time-limit");
        EXPECT_EQ(a->link->Last("outcome")["win"], false);
    }
    {
        auto [a, b] = Racing();
        Score(*a, "progress", 300);
        Score(*b, "progress", 300);
        Advance(30 * 60 * 1000 + 100);
        EXPECT_EQ(a->link->Last("outcome")["win"], true) << "a tie goes to the room's first player";
        EXPECT_EQ(b->link->Last("outcome")["win"], false);
    }
    // One record for each of the two races.
    EXPECT_EQ(races.size(), 2u);
}

TEST_F(LobbyTest, ScoresOutsideARaceAreIgnored) {
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    Do(a, "random");
    Do(b, "random");
    Score(a, "over", 5);  // still counting down
    EXPECT_FALSE(a.link->Got("outcome"));
    // The fixture turns bots off unless asked, so the request is refused for that reason.
    Do(a, "bot");
    EXPECT_EQ(a.link->Last("error")["code"], "no-bots");
}

// A lobby with a bot host that starts what it is asked to while `capacity` lasts.
class BotLobbyTest : public LobbyTest {
protected:
    // The three callbacks start a bot for a key, tell the host that a key is finished with, and
    // supply random numbers. The numbers come from a counter times an odd constant: they differ
    // from draw to draw yet are the same in each run.
    BotLobbyTest() : LobbyTest(true) {
        lobby.SetBotHost([this](const std::string& key) {
            // Counts the bots ever launched, not those still running, so `capacity` is a total for
            // the test.
            if (launched.size() >= capacity) return false;
            launched.push_back(key);
            return true;
        }, [this](const std::string& key) { done.push_back(key); }, [this] { return ++draws * 0x9e3779b97f4a7c15ull; });
    }

    // A bot process connecting with `key`.
    Client& AddBot(const std::string& key) {
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        c.id = lobby.Connect(c.link.get(), now);
        // EncodeHello takes no bot key, so the key is added to the parsed message before it is
        // sent.
        json hello = json::parse(Protocol::EncodeHello("bot-id", "Robo", "Null", "CZ"));
        hello["botKey"] = key;
        Say(c, hello.dump());
        return c;
    }

    size_t capacity = 10;
    uint64_t draws = 0;
    std::vector<std::string> launched, done;
};

TEST_F(BotLobbyTest, BotComesOnRequestRacesMarkedAndCountsNowhere) {
    Client& a = Add("Ann");
    Room(a, "create", "Track");
    Do(a, "bot");
    // The second request is neither refused nor launched again: the host is asked for one bot.
    Do(a, "bot");  // one is on its way already
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].size(), 32u);
    Client& bot = AddBot(launched[0]);
    EXPECT_EQ(a.link->Last("match")["kind"], "bot") << "a bot needs no start";
    EXPECT_EQ(a.link->Last("match")["opponent"]["name"], "Robo");
    EXPECT_EQ(bot.link->Last("match")["kind"], "bot");
    Advance(3000);
    Score(bot, "over", 10);
    EXPECT_EQ(a.link->Last("outcome")["win"], true);
    ASSERT_EQ(races.size(), 1u);
    EXPECT_TRUE(races[0].bot);
    // The race is recorded with its bot mark but counted only among the bot races.
    EXPECT_EQ(lobby.counters().racesFinished, 0u);
    EXPECT_EQ(lobby.counters().botRaces, 1u);
    // Equal lists mean that the host was told exactly once, with the key it had been given.
    EXPECT_EQ(done, launched) << "its race is over: the host may end it";
    // The key was good once.
    Client& again = AddBot(launched[0]);
    EXPECT_EQ(again.link->closedWith, 1008);
}

TEST_F(BotLobbyTest, BotRefusals) {
    Client& a = Add("Ann");
    Client& b = Add("Bob");
    // The host was never given this key, so the hello that carries it closes the connection.
    Client& forged = AddBot("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(forged.link->closedWith, 1008);
    Do(a, "bot");
    EXPECT_EQ(a.link->Last("error")["code"], "protocol") << "not in a room";
    Room(a, "create", "Track");
    Room(b, "join", "Track");
    Do(a, "bot");
    EXPECT_EQ(a.link->Last("error")["code"], "protocol") << "not alone";
    // Ann is alone in her room again, which leaves the full host as the only reason for the next
    // refusal.
    Do(b, "leave");
    capacity = 0;
    Do(a, "bot");
    EXPECT_EQ(a.link->Last("error")["code"], "no-bots") << "the host is full";
    EXPECT_TRUE(launched.empty());
}

TEST_F(BotLobbyTest, AloneTwentySecondsInAnAutomaticRoomBringsABot) {
    Client& a = Add("Ann");
    Do(a, "random");
    // 19.9 s brings nothing and 20.1 s brings one bot, without the player asking for it.
    Advance(19900);
    EXPECT_TRUE(launched.empty());
    Advance(200);
    ASSERT_EQ(launched.size(), 1u);
    // The player leaves before the bot arrives: the bot is no longer wanted and is sent away.
    Do(a, "leave");
    // The host hears that the key is finished with as soon as the player leaves, before the bot
    // has connected.
    EXPECT_EQ(done, launched);
    Client& bot = AddBot(launched[0]);
    EXPECT_EQ(bot.link->closedWith, 1008) << "its key went with the room";
}

}  // namespace
