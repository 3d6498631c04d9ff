// The room service's rules on one thread: sessions, rooms, matching and the referee. It knows
// nothing of sockets: each connection is a PeerLink, time comes in as milliseconds, finished
// races go out to a sink. Everything here runs on the server's network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/protocol.h"
#include "store.h"

namespace Server {

struct LobbyConfig {
    std::string node = "1";          // node id, part of session and race ids
    std::string avatarHost;          // accepted picture host ("" = none)
    double maxScoreRate = Protocol::kDefaultMaxScoreRate;  // points per second
    int64_t countdownMs = Protocol::kCountdownSeconds * 1000;
    int64_t helloMs = 5000;          // a connection must say hello within this
    int64_t silenceMs = 15000;       // a connection silent this long is gone
    int64_t raceLimitMs = 30 * 60 * 1000;
    int64_t banMs = 60000;           // a kicked player stays out of the room this long
    size_t maxRooms = 5000;
    bool bots = false;               // a bot host is there (Lobby::SetBotHost)
    int64_t botWaitMs = 20000;       // alone this long in an automatic room: a bot is sent
};

// One connection as the lobby sees it.
class PeerLink {
public:
    virtual ~PeerLink() = default;
    virtual void SendText(std::string text) = 0;
    virtual void SendPicture(std::shared_ptr<const std::string> frame) = 0;
    // Ends the connection (1000 normal, 1001 going away, 1008 policy); the owner then calls
    // Lobby::Disconnect, which may also come first.
    virtual void Close(uint16_t code) = 0;
};

struct LobbyCounters {
    uint64_t matches = 0;
    uint64_t racesFinished = 0;
    uint64_t picturesRelayed = 0;
    uint64_t picturesRefused = 0;  // outside a running race
    uint64_t protocolErrors = 0;
    uint64_t botsSent = 0;
    uint64_t botRaces = 0;         // decided races against a bot (not in racesFinished)
};

// Who a player is once they said hello: what another node needs to seat them in a room.
struct Identity {
    std::string idHash, name, avatar, country;
    bool bot = false;
};

// A room open to join, as lists show it.
struct OpenRoom {
    std::string name;
    size_t players = 0;
};

class Lobby {
public:
    using RaceSink = std::function<void(const RaceRecord&)>;
    using WallClock = std::function<int64_t()>;  // milliseconds since the epoch
    // Starts a bot that will say hello with `key`; false when none can start now.
    using BotLaunch = std::function<bool(const std::string& key)>;
    // The bot of `key` is no longer wanted (its race is over, or its room gone).
    using BotDone = std::function<void(const std::string& key)>;

    Lobby(LobbyConfig config, RaceSink raceSink, WallClock wall);
    // The bot host, when config.bots is set. `random` draws 128-bit keys.
    void SetBotHost(BotLaunch launch, BotDone done, std::function<uint64_t()> random);

    // A new connection; returns its id.
    uint64_t Connect(PeerLink* link, int64_t nowMs);
    void Message(uint64_t id, const Protocol::ClientMessage& message, int64_t nowMs);
    // A text frame that was not a valid message.
    void BadMessage(uint64_t id, int64_t nowMs);
    // A checked picture message from `id`: relayed to the opponent while their race runs.
    void Picture(uint64_t id, std::shared_ptr<const std::string> frame, int64_t nowMs);
    // The connection is gone (closed, failed or silent). Idempotent.
    void Disconnect(uint64_t id, int64_t nowMs);
    // Timers: hello, silence, count-downs, race time limits. Call a few times a second.
    void Tick(int64_t nowMs);

    // For the scale-out layer, which seats players of other nodes here and sends its own
    // players to rooms of other nodes.
    // A player of another node that said hello there: no hello, no welcome here.
    uint64_t ConnectRemote(PeerLink* link, const Identity& identity, int64_t nowMs);
    // The identity of a player who said hello; nullopt otherwise.
    std::optional<Identity> IdentityOf(uint64_t id) const;
    // The connection of `id`, or null.
    PeerLink* LinkOf(uint64_t id) const;
    // Something came from `id` (handled elsewhere): it is not silent.
    void Heard(uint64_t id, int64_t nowMs);
    bool InRoom(uint64_t id) const;
    // Into the automatic room `name` waiting for a second player; false (nothing sent) when
    // there is none by that name, or it is no longer waiting.
    bool JoinAuto(uint64_t id, const std::string& name, int64_t nowMs);
    // A new automatic room named `name` with `id` in it (a searcher that found no one).
    void CreateAuto(uint64_t id, const std::string& name, int64_t nowMs);
    // The named rooms waiting for a second player, oldest first; automatic rooms likewise.
    std::vector<OpenRoom> OpenRooms() const;
    std::vector<std::string> WaitingAutoRooms() const;
    bool HasNamedRoom(const std::string& name) const { return named_.count(name) != 0; }
    // Sends the room list: this node's open rooms, then `others` (other nodes'), up to the cap.
    void ListRooms(uint64_t id, const std::vector<OpenRoom>& others);
    // Out of its room without a word to it (it is seated elsewhere next).
    void LeaveQuietly(uint64_t id, int64_t nowMs) {
        if (InRoom(id)) LeaveRoom(id, nowMs);
    }
    // The player waits in an automatic room for an opponent.
    bool Searching(uint64_t id) const;
    // The player is in a count-down or a race.
    bool Racing(uint64_t id) const;

    size_t connections() const { return players_.size(); }
    size_t rooms() const { return rooms_.size(); }
    size_t racesRunning() const;
    const LobbyCounters& counters() const { return counters_; }

private:
    enum class State { waiting, countdown, racing };
    struct Player {
        PeerLink* link = nullptr;
        bool hello = false;
        std::string idHash, name, avatar, country;
        uint64_t room = 0;
        int64_t connectedMs = 0, heardMs = 0;
        double lastScore = 0;
        bool bot = false;     // a bot the server started
    };
    struct Room {
        std::string name;     // "" for an automatic room
        bool autoRoom = false;
        uint64_t seq = 0;     // creation order: lists and random pick the oldest
        std::vector<uint64_t> players;  // players[0] joined first
        uint64_t owner = 0;
        State state = State::waiting;
        std::string race;
        int64_t phaseEndMs = 0;     // count-down end, then race time limit
        int64_t raceStartMs = 0;
        int64_t raceStartWall = 0;
        std::map<std::string, int64_t> bans;  // id hash -> until (ms)
        int64_t aloneSinceMs = 0;   // since when one player waits here
        std::string botKey;         // the key of the bot sent to this room, "" = none
    };

    void Send(uint64_t id, const nlohmann::json& message);
    void Error(uint64_t id, std::string_view code);
    void Hello(uint64_t id, Player& p, const Protocol::ClientMessage& m);
    // The sanitised room name of a create or join, or nullopt after answering the error.
    std::optional<std::string> RoomName(uint64_t id, const std::string& rawName);
    void Create(uint64_t id, const std::string& rawName, int64_t nowMs);
    void Join(uint64_t id, const std::string& rawName, int64_t nowMs);
    void Random(uint64_t id, int64_t nowMs);
    void Kick(uint64_t id, int64_t nowMs);
    void Start(uint64_t id, int64_t nowMs);
    void Score(uint64_t id, const Protocol::ClientMessage& m, int64_t nowMs);
    // Takes `id` out of its room: in a race the leaver loses, in a count-down the other waits
    // again, in a waiting room the other becomes its owner.
    void LeaveRoom(uint64_t id, int64_t nowMs);
    uint64_t NewRoom(uint64_t owner, std::string name, bool autoRoom);
    void Enter(uint64_t id, uint64_t roomId, int64_t nowMs);
    void SendPlayers(const Room& room);
    void Match(uint64_t roomId, int64_t nowMs);
    // A room whose count-down is over races from now on.
    void StartDue(Room& room, int64_t nowMs);
    // Ends a race: `winner` is 0 or 1 in room.players; each side gets its reason.
    void Decide(uint64_t roomId, size_t winner, std::string_view winReason, std::string_view loseReason);
    void Dissolve(uint64_t roomId);
    bool Banned(Room& room, const Player& p, int64_t nowMs);
    // Sends a bot to the room of `id`, who waits there alone; false when none can come.
    bool SendBot(uint64_t rid);
    // A bot's hello: it enters the room its key was made for.
    void BotHello(uint64_t id, Player& p, const Protocol::ClientMessage& m, int64_t nowMs);
    Room* RoomOf(const Player& p);
    // The waiting room of two that `id` owns; otherwise null, with the error sent to `id`.
    Room* OwnedFullRoom(uint64_t id);

    LobbyConfig config_;
    RaceSink raceSink_;
    WallClock wall_;
    std::unordered_map<uint64_t, Player> players_;
    std::map<uint64_t, Room> rooms_;                 // by id, which also orders by age
    std::unordered_map<std::string, uint64_t> named_;  // named rooms by name
    std::unordered_map<std::string, uint64_t> autoNamed_;  // automatic rooms by name
    uint64_t nextPlayer_ = 1, nextRoom_ = 1, nextRace_ = 1;
    BotLaunch botLaunch_;
    BotDone botDone_;
    std::function<uint64_t()> random_;
    std::unordered_map<std::string, uint64_t> botKeys_;  // keys not yet used -> room
    LobbyCounters counters_;
};

}  // namespace Server
