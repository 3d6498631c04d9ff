// Scale-out: several nodes share one Redis. A room lives on its home node (its creator's);
// Redis holds the open-room directory, the random queue and each node's liveness key, and
// carries messages between nodes over pub/sub (channel "node:<id>"). A player whose room is on
// another node stays connected here and is seated there as a remote player: its control
// messages and pictures go to the home node, which referees; what the home node sends it comes
// back here. Without a bus (no --redis) everything goes straight to the local lobby.
// Everything here runs on the server's network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lobby.h"

namespace Server {

// One Redis reply, copied out of the client library's.
struct BusReply {
    enum class Type { nil, error, status, string, integer, array } type = Type::nil;
    std::string text;       // string, status, error
    long long integer = 0;
    std::vector<BusReply> elements;
};

// The connection to Redis as the cluster sees it.
class Bus {
public:
    using Done = std::function<void(const BusReply&)>;
    virtual ~Bus() = default;
    // Up: connected, subscribed to this node's channel.
    virtual bool up() const = 0;
    // Sends one command (binary-safe arguments); `done` gets the reply, or an error reply when
    // the connection fails first. False, with `done` never called, when Redis is down.
    virtual bool Command(std::vector<std::string> argv, Done done = {}) = 0;
};

struct ClusterCounters {
    uint64_t published = 0;       // messages to other nodes
    uint64_t received = 0;        // messages from other nodes
    uint64_t remoteSeated = 0;    // players of other nodes seated in rooms here
    uint64_t sentAway = 0;        // players of this node sent to rooms elsewhere
    uint64_t nodesLost = 0;       // peers whose liveness key expired with players between us
    uint64_t busDowns = 0;        // times Redis was lost
};

class Cluster {
public:
    // `bus` may be null: one node.
    // `wall`: milliseconds since the epoch (directory ages); `steady`: the lobby's clock.
    Cluster(std::string node, Lobby& lobby, Bus* bus, std::function<int64_t()> wall, std::function<int64_t()> steady);
    ~Cluster();

    // The room connection's events, in place of the lobby's.
    void Message(uint64_t id, const Protocol::ClientMessage& message, std::string_view raw, int64_t nowMs);
    void Picture(uint64_t id, std::shared_ptr<const std::string> frame, int64_t nowMs);
    void Disconnect(uint64_t id, int64_t nowMs);
    // Timers: liveness, directory refresh, the lobby's own. Call a few times a second.
    void Tick(int64_t nowMs);

    // A message published on this node's channel.
    void Delivered(std::string_view payload, int64_t nowMs);
    // The bus came up (connected and subscribed) or went down.
    void BusUp(int64_t nowMs);
    void BusDown(int64_t nowMs);

    // --redis given but Redis not reachable: local rooms only.
    bool degraded() const { return bus_ && !bus_->up(); }
    const ClusterCounters& counters() const { return counters_; }
    size_t remotePlayers() const { return remote_.size(); }
    size_t playersAway() const { return away_.size(); }

    class RemoteLink;

private:
    // A player of this node seated on another (`home`).
    struct Away {
        std::string home;
        bool racing = false;   // a match went through to it
        std::string race;      // the race id from its match
    };

    void Publish(const std::string& node, char kind, uint64_t session, std::string_view body);
    void Forward(uint64_t id, std::string_view raw);
    void Create(uint64_t id, const Protocol::ClientMessage& m, std::string_view raw, int64_t nowMs);
    void Join(uint64_t id, const Protocol::ClientMessage& m, std::string_view raw, int64_t nowMs);
    void Random(uint64_t id, int64_t nowMs, int tries);
    void List(uint64_t id);
    // Seats `id` in room `room` of `node`: a remote join there.
    void SendAway(uint64_t id, const std::string& node, const std::string& room, bool autoRoom, int tries);
    // The home of an away player is gone (dead node, Redis lost): it is told, and back here.
    void HomeLost(uint64_t id);
    // Remote players whose room here ended go back to their node.
    void ReleaseIdle();
    void RemoteGone(uint64_t lobbyId, int64_t nowMs);
    void RefreshDirectory(int64_t nowMs);
    void CheckPeers(int64_t nowMs);
    // After something that may open or close rooms: the directory soon.
    void Touched() { dirty_ = true; }
    std::string NewQueueRoom() { return node_ + "-q" + std::to_string(++queueRooms_); }

    std::string node_;
    Lobby& lobby_;
    Bus* bus_;
    std::function<int64_t()> wall_, now_;
    std::string boot_;                       // this run's mark in its liveness key
    std::unordered_map<std::string, std::string> peerBoots_;  // other nodes' marks as first seen
    // Players of other nodes seated here: "node\nsession" -> lobby id, and their links.
    std::unordered_map<std::string, uint64_t> remoteIds_;
    std::unordered_map<uint64_t, std::unique_ptr<RemoteLink>> remote_;
    std::vector<uint64_t> closing_;          // remote links closed by the lobby, to disconnect
    std::unordered_map<uint64_t, Away> away_;  // local lobby id -> where it is seated
    std::set<std::string> published_;        // directory names this node put in Redis
    std::set<std::string> queued_;           // random queue entries this node put in Redis
    bool dirty_ = true;
    int64_t lastRefreshMs_ = -1000000, lastPeerCheckMs_ = 0, lastAliveMs_ = -1000000;
    uint64_t queueRooms_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // guards Redis callbacks
    ClusterCounters counters_;
};

}  // namespace Server
