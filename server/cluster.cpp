#include "cluster.h"

#include <algorithm>

namespace Server {

using Protocol::Kind;
using nlohmann::json;
namespace Msg = Protocol::Msg;
namespace Err = Protocol::Err;

namespace {

// Redis keys, all under one prefix.
const std::string kRoomsKey = "trolvane:rooms";     // hash: room name -> "node|wall ms|players"
const std::string kQueueKey = "trolvane:random";    // list of "node|room" waiting for a second
const std::string kAlivePrefix = "trolvane:alive:";  // per node, expires unless refreshed
const std::string kChannelPrefix = "trolvane:node:";

constexpr int64_t kAliveTtlMs = 5000;       // a node silent this long is gone
constexpr int64_t kAliveEveryMs = 1000;
constexpr int64_t kDirectoryEveryMs = 5000;
constexpr int64_t kDirectoryStaleMs = 15000;  // entries of a dead node fade after this
constexpr int64_t kDirectorySoonMs = 200;     // after a change, at most this late
constexpr int kRandomTries = 3;

// Node-to-node message kinds (first byte of a payload).
constexpr char kJoinThere = 'J';   // seat my player in your room (body: JSON)
constexpr char kClientText = 'C';  // my seated player's control message (body: its text)
constexpr char kClientPicture = 'F';
constexpr char kGone = 'G';        // my seated player left you (closed, or went elsewhere)
constexpr char kText = 'T';        // to your player (body: the text)
constexpr char kPicture = 'P';
constexpr char kRelease = 'R';     // your player is in no room here now (body "" or "retry:N")
constexpr char kClose = 'X';       // close your player's connection (body: the code)

// Creates a named room's directory entry unless a live node holds the name.
const char* kClaimScript = R"(
local v = redis.call('HGET', KEYS[1], ARGV[1])
if v then
  local node, at = string.match(v, '^([^|]*)|(%d+)')
  if node and node ~= ARGV[2] and tonumber(at) > tonumber(ARGV[3]) - tonumber(ARGV[4]) then return 0 end
end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2] .. '|' .. ARGV[3] .. '|1')
return 1
)";

// Join-or-create for `random` as one step in Redis: the oldest entry of a live node is taken,
// otherwise the searcher's own room is queued. Two searchers can never both queue.
const char* kRandomScript = R"(
while true do
  local e = redis.call('LPOP', KEYS[1])
  if not e then break end
  local node = string.match(e, '^([^|]*)|')
  if node and redis.call('EXISTS', ARGV[3] .. node) == 1 then return e end
end
redis.call('RPUSH', KEYS[1], ARGV[1] .. '|' .. ARGV[2])
return false
)";

// Drops a directory entry only while it is still this node's.
const char* kUnpublishScript = R"(
local v = redis.call('HGET', KEYS[1], ARGV[1])
if v and string.sub(v, 1, string.len(ARGV[2]) + 1) == ARGV[2] .. '|' then redis.call('HDEL', KEYS[1], ARGV[1]) end
return 0
)";

std::string RemoteKey(std::string_view node, uint64_t session) {
    return std::string(node) + "\n" + std::to_string(session);
}

void SendError(PeerLink* link, std::string_view code) {
    if (link) link->SendText(Protocol::Encode({{"t", Msg::kError}, {"code", code}}));
}

}  // namespace

// A player of another node as this node's lobby sees it: what the lobby sends goes to that node.
class Cluster::RemoteLink : public PeerLink {
public:
    RemoteLink(Cluster& cluster, std::string node, uint64_t session)
        : cluster_(cluster), node_(std::move(node)), session_(session) {}
    void SendText(std::string text) override { cluster_.Publish(node_, kText, session_, text); }
    void SendPicture(std::shared_ptr<const std::string> frame) override {
        cluster_.Publish(node_, kPicture, session_, *frame);
    }
    void Close(uint16_t code) override {
        cluster_.Publish(node_, kClose, session_, std::to_string(code));
        cluster_.closing_.push_back(lobbyId);
    }
    const std::string& node() const { return node_; }
    uint64_t session() const { return session_; }
    uint64_t lobbyId = 0;

private:
    Cluster& cluster_;
    std::string node_;
    uint64_t session_;
};

Cluster::Cluster(std::string node, Lobby& lobby, Bus* bus, std::function<int64_t()> wall,
                 std::function<int64_t()> steady)
    : node_(std::move(node)), lobby_(lobby), bus_(bus), wall_(std::move(wall)), now_(std::move(steady)),
      boot_(std::to_string(wall_())) {}

Cluster::~Cluster() { *alive_ = false; }

void Cluster::Publish(const std::string& node, char kind, uint64_t session, std::string_view body) {
    if (!bus_ || !bus_->up()) return;  // at most once: a lost message is a lost message
    std::string payload;
    payload.reserve(body.size() + node_.size() + 24);
    payload += kind;
    payload += node_;
    payload += '\n';
    payload += std::to_string(session);
    payload += '\n';
    payload.append(body);
    // Built in place: a picture is copied once, into the payload.
    std::vector<std::string> argv;
    argv.reserve(3);
    argv.emplace_back("PUBLISH");
    argv.emplace_back(kChannelPrefix + node);
    argv.push_back(std::move(payload));
    if (bus_->Command(std::move(argv))) ++counters_.published;
}

void Cluster::Forward(uint64_t id, std::string_view raw) {
    Publish(away_.at(id).home, kClientText, id, raw);
}

void Cluster::Message(uint64_t id, const Protocol::ClientMessage& m, std::string_view raw, int64_t nowMs) {
    const bool roomKind = m.kind == Kind::create || m.kind == Kind::join || m.kind == Kind::random;
    if (const auto it = away_.find(id); it != away_.end()) {
        lobby_.Heard(id, nowMs);
        if (m.kind == Kind::list) return List(id);
        if (!roomKind) {
            Forward(id, raw);
            return;
        }
        // Off to another room: the home node lets this player go first.
        Publish(it->second.home, kGone, id, {});
        away_.erase(it);
    }
    const bool cross = bus_ && bus_->up() && lobby_.IdentityOf(id).has_value();
    if (cross && m.kind == Kind::create) Create(id, m, raw, nowMs);
    else if (cross && m.kind == Kind::join) Join(id, m, raw, nowMs);
    else if (cross && m.kind == Kind::random) Random(id, nowMs, 0);
    else if (cross && m.kind == Kind::list) List(id);
    else lobby_.Message(id, m, nowMs);
    if (m.kind != Kind::ping && m.kind != Kind::progress) Touched();
    ReleaseIdle();
}

void Cluster::Create(uint64_t id, const Protocol::ClientMessage& m, std::string_view, int64_t nowMs) {
    const auto name = Protocol::SanitizeName(m.room);
    // Faults, this node's own names and racers are the lobby's to answer.
    if (!name || name->empty() || lobby_.HasNamedRoom(*name) || lobby_.Racing(id)) return lobby_.Message(id, m, nowMs);
    const auto sent = bus_->Command(
        {"EVAL", kClaimScript, "1", kRoomsKey, *name, node_, std::to_string(wall_()), std::to_string(kDirectoryStaleMs)},
        [this, alive = alive_, id, m, name = *name](const BusReply& r) {
            if (!*alive) return;
            if (!lobby_.IdentityOf(id) || away_.count(id)) return;
            if (r.type == BusReply::Type::integer && r.integer == 0) return SendError(lobby_.LinkOf(id), Err::kRoomTaken);
            const int64_t now = now_();
            lobby_.Message(id, m, now);  // Redis lost on the way: a local room as without it
            if (lobby_.InRoom(id)) published_.insert(name);
            Touched();
            ReleaseIdle();
        });
    if (!sent) {
        lobby_.Message(id, m, nowMs);
    }
}

void Cluster::Join(uint64_t id, const Protocol::ClientMessage& m, std::string_view, int64_t nowMs) {
    const auto name = Protocol::SanitizeName(m.room);
    if (!name || name->empty() || lobby_.HasNamedRoom(*name) || lobby_.Racing(id)) return lobby_.Message(id, m, nowMs);
    const auto sent = bus_->Command({"HGET", kRoomsKey, *name}, [this, alive = alive_, id, m, name = *name](const BusReply& r) {
        if (!*alive) return;
        if (!lobby_.IdentityOf(id) || away_.count(id)) return;
        std::string node;
        int64_t at = 0;
        if (r.type == BusReply::Type::string) {
            const size_t bar = r.text.find('|');
            node = r.text.substr(0, bar);
            if (bar != std::string::npos) at = std::atoll(r.text.c_str() + bar + 1);
        }
        if (!node.empty() && node != node_ && at > wall_() - kDirectoryStaleMs) return SendAway(id, node, name, false, 0);
        lobby_.Message(id, m, now_());  // no-room, or this node's own after all
        Touched();
        ReleaseIdle();
    });
    if (!sent) {
        lobby_.Message(id, m, nowMs);
    }
}

void Cluster::Random(uint64_t id, int64_t nowMs, int tries) {
    Protocol::ClientMessage local;
    local.kind = Kind::random;
    if (lobby_.Racing(id) || !bus_ || !bus_->up()) return lobby_.Message(id, local, nowMs);
    if (lobby_.Searching(id)) return;
    lobby_.LeaveQuietly(id, nowMs);  // a named room is left to search
    const std::string mine = NewQueueRoom();
    if (tries >= kRandomTries) {
        // Rooms keep vanishing under this searcher: it waits in its own, found by the next.
        lobby_.CreateAuto(id, mine, nowMs);
        queued_.insert(mine);
        bus_->Command({"RPUSH", kQueueKey, node_ + "|" + mine});
        return;
    }
    const bool sent = bus_->Command(
        {"EVAL", kRandomScript, "1", kQueueKey, node_, mine, kAlivePrefix},
        [this, alive = alive_, id, mine, tries](const BusReply& r) {
            if (!*alive) return;
            const int64_t now = now_();
            const bool here = lobby_.IdentityOf(id) && !lobby_.InRoom(id) && !away_.count(id);
            if (r.type == BusReply::Type::nil) {
                if (here) {
                    lobby_.CreateAuto(id, mine, now);
                    queued_.insert(mine);
                } else {
                    // Gone or busy meanwhile: its queued room will never exist.
                    bus_->Command({"LREM", kQueueKey, "0", node_ + "|" + mine});
                }
            } else if (r.type == BusReply::Type::string) {
                const size_t bar = r.text.find('|');
                const std::string node = r.text.substr(0, bar), room = bar == std::string::npos ? "" : r.text.substr(bar + 1);
                if (!here) {
                    // The taken entry goes back for the next searcher.
                    bus_->Command({"LPUSH", kQueueKey, r.text});
                } else if (node != node_) {
                    SendAway(id, node, room, true, tries);
                } else if (lobby_.JoinAuto(id, room, now)) {
                    queued_.erase(room);
                } else {
                    Random(id, now, tries + 1);
                }
            } else if (here) {
                Protocol::ClientMessage fallback;  // Redis lost on the way: local matching
                fallback.kind = Kind::random;
                lobby_.Message(id, fallback, now);
            }
            Touched();
            ReleaseIdle();
        });
    if (!sent) {
        lobby_.Message(id, local, nowMs);
    }
}

void Cluster::List(uint64_t id) {
    const bool sent = bus_ && bus_->up() && bus_->Command({"HGETALL", kRoomsKey}, [this, alive = alive_, id](const BusReply& r) {
        if (!*alive) return;
        std::vector<OpenRoom> others;
        const int64_t oldest = wall_() - kDirectoryStaleMs;
        for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
            const std::string& value = r.elements[i + 1].text;
            const size_t a = value.find('|'), b = value.find('|', a == std::string::npos ? a : a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            if (value.compare(0, a, node_) == 0 && a == node_.size()) continue;  // listed from the lobby
            if (std::atoll(value.c_str() + a + 1) <= oldest) continue;
            others.push_back({r.elements[i].text, static_cast<size_t>(std::max(1LL, std::atoll(value.c_str() + b + 1)))});
        }
        // A hash has no order: by name, so a list is stable; the lobby cuts it at its cap.
        std::sort(others.begin(), others.end(), [](const OpenRoom& x, const OpenRoom& y) { return x.name < y.name; });
        lobby_.ListRooms(id, others);
    });
    if (!sent) lobby_.ListRooms(id, {});
}

void Cluster::SendAway(uint64_t id, const std::string& node, const std::string& room, bool autoRoom, int tries) {
    const auto identity = lobby_.IdentityOf(id);
    if (!identity) return;
    lobby_.LeaveQuietly(id, now_());
    away_[id] = Away{node, false, {}};
    ++counters_.sentAway;
    const json body = {{"room", room}, {"auto", autoRoom}, {"tries", tries},
                       {"who", {{"hash", identity->idHash}, {"name", identity->name}, {"avatar", identity->avatar},
                                {"country", identity->country}, {"bot", identity->bot}}}};
    Publish(node, kJoinThere, id, Protocol::Encode(body));
}

void Cluster::Picture(uint64_t id, std::shared_ptr<const std::string> frame, int64_t nowMs) {
    if (const auto it = away_.find(id); it != away_.end()) {
        lobby_.Heard(id, nowMs);
        Publish(it->second.home, kClientPicture, id, *frame);
        return;
    }
    lobby_.Picture(id, std::move(frame), nowMs);
}

void Cluster::Disconnect(uint64_t id, int64_t nowMs) {
    if (const auto it = away_.find(id); it != away_.end()) {
        Publish(it->second.home, kGone, id, {});
        away_.erase(it);
    }
    lobby_.Disconnect(id, nowMs);
    Touched();
    ReleaseIdle();
}

void Cluster::HomeLost(uint64_t id) {
    const auto it = away_.find(id);
    if (it == away_.end()) return;
    const Away away = it->second;
    away_.erase(it);
    PeerLink* link = lobby_.LinkOf(id);
    if (!link) return;
    // No referee is left: the one still here wins a running race, and is in no room.
    if (away.racing)
        link->SendText(Protocol::Encode({{"t", Msg::kOutcome}, {"race", away.race}, {"win", true},
                                         {"reason", Protocol::Reason::kOpponentLeft}}));
    else
        link->SendText(Protocol::Encode({{"t", Msg::kLeft}}));
}

void Cluster::RemoteGone(uint64_t lobbyId, int64_t nowMs) {
    const auto it = remote_.find(lobbyId);
    if (it == remote_.end()) return;
    remoteIds_.erase(RemoteKey(it->second->node(), it->second->session()));
    auto link = std::move(it->second);
    remote_.erase(it);
    lobby_.Disconnect(lobbyId, nowMs);  // in a race: its opponent wins by opponent-left
}

void Cluster::ReleaseIdle() {
    if (!closing_.empty()) {
        const auto closing = std::move(closing_);
        closing_.clear();
        for (uint64_t lid : closing) RemoteGone(lid, now_());
    }
    std::vector<uint64_t> idle;
    for (const auto& [lid, link] : remote_)
        if (!lobby_.InRoom(lid)) idle.push_back(lid);
    for (uint64_t lid : idle) {
        const auto& link = remote_.at(lid);
        Publish(link->node(), kRelease, link->session(), {});
        RemoteGone(lid, now_());
    }
}

void Cluster::Delivered(std::string_view payload, int64_t nowMs) {
    const size_t a = payload.find('\n');
    const size_t b = a == std::string_view::npos ? a : payload.find('\n', a + 1);
    if (payload.size() < 2 || b == std::string_view::npos) return;
    const char kind = payload[0];
    const std::string from(payload.substr(1, a - 1));
    const uint64_t session = std::strtoull(std::string(payload.substr(a + 1, b - a - 1)).c_str(), nullptr, 10);
    const std::string_view body = payload.substr(b + 1);
    if (from == node_ || session == 0) return;
    ++counters_.received;
    const std::string key = RemoteKey(from, session);
    const auto seated = remoteIds_.find(key);
    const uint64_t lid = seated == remoteIds_.end() ? 0 : seated->second;
    switch (kind) {
        case kJoinThere: {
            const json j = json::parse(body, nullptr, false);
            if (!j.is_object() || !j.contains("who")) return;
            if (lid) RemoteGone(lid, nowMs);
            Identity who;
            const json& w = j["who"];
            who.idHash = w.value("hash", "");
            who.name = w.value("name", "");
            who.avatar = w.value("avatar", std::string(Protocol::kNull));
            who.country = w.value("country", std::string(Protocol::kNull));
            who.bot = w.value("bot", false);
            auto link = std::make_unique<RemoteLink>(*this, from, session);
            const uint64_t id = lobby_.ConnectRemote(link.get(), who, nowMs);
            link->lobbyId = id;
            remote_[id] = std::move(link);
            remoteIds_[key] = id;
            ++counters_.remoteSeated;
            const std::string room = j.value("room", "");
            if (j.value("auto", false)) {
                if (!lobby_.JoinAuto(id, room, nowMs)) {
                    // Taken or gone since it was queued: the searcher tries again.
                    Publish(from, kRelease, session, "retry:" + std::to_string(j.value("tries", 0)));
                    RemoteGone(id, nowMs);
                    return;
                }
                queued_.erase(room);
            } else {
                Protocol::ClientMessage join;
                join.kind = Kind::join;
                join.room = room;
                lobby_.Message(id, join, nowMs);
            }
            break;
        }
        case kClientText: {
            if (!lid) return Publish(from, kRelease, session, {});
            const auto m = Protocol::ParseClientMessage(body);
            if (m && m->kind != Kind::hello) lobby_.Message(lid, *m, nowMs);
            else lobby_.BadMessage(lid, nowMs);
            break;
        }
        case kClientPicture:
            if (lid) lobby_.Picture(lid, std::make_shared<const std::string>(body), nowMs);
            return;  // a picture opens and closes no room
        case kGone:
            if (lid) RemoteGone(lid, nowMs);
            break;
        case kText: {
            const auto away = away_.find(session);
            PeerLink* link = lobby_.LinkOf(session);
            if (away == away_.end() || away->second.home != from || !link) return;
            // The match and the outcome say whether a race runs there, should that node go.
            if (body.find("\"t\":\"match\"") != std::string_view::npos ||
                body.find("\"t\":\"outcome\"") != std::string_view::npos) {
                const json j = json::parse(body, nullptr, false);
                if (j.is_object() && j.value("t", "") == Msg::kMatch) {
                    away->second.racing = true;
                    away->second.race = j.value("race", "");
                } else if (j.is_object()) {
                    away->second.racing = false;
                }
            }
            link->SendText(std::string(body));
            return;
        }
        case kPicture: {
            const auto away = away_.find(session);
            PeerLink* link = lobby_.LinkOf(session);
            if (away != away_.end() && away->second.home == from && link)
                link->SendPicture(std::make_shared<const std::string>(body));
            return;
        }
        case kRelease: {
            const auto away = away_.find(session);
            if (away == away_.end() || away->second.home != from) return;
            away_.erase(away);
            if (body.rfind("retry:", 0) == 0) Random(session, nowMs, std::atoi(std::string(body.substr(6)).c_str()) + 1);
            break;
        }
        case kClose: {
            const auto away = away_.find(session);
            if (away == away_.end() || away->second.home != from) return;
            away_.erase(away);
            if (PeerLink* link = lobby_.LinkOf(session)) link->Close(static_cast<uint16_t>(std::atoi(std::string(body).c_str())));
            return;
        }
        default: return;
    }
    Touched();
    ReleaseIdle();
}

void Cluster::RefreshDirectory(int64_t nowMs) {
    lastRefreshMs_ = nowMs;
    dirty_ = false;
    const std::string wall = std::to_string(wall_());
    std::set<std::string> open;
    for (const auto& room : lobby_.OpenRooms()) {
        open.insert(room.name);
        bus_->Command({"HSET", kRoomsKey, room.name, node_ + "|" + wall + "|" + std::to_string(room.players)});
    }
    for (const auto& name : published_)
        if (!open.count(name)) bus_->Command({"EVAL", kUnpublishScript, "1", kRoomsKey, name, node_});
    published_ = std::move(open);
    // Queued automatic rooms that filled or went: out of the queue.
    const auto waiting = lobby_.WaitingAutoRooms();
    for (auto it = queued_.begin(); it != queued_.end();) {
        if (std::find(waiting.begin(), waiting.end(), *it) != waiting.end()) {
            ++it;
            continue;
        }
        bus_->Command({"LREM", kQueueKey, "0", node_ + "|" + *it});
        it = queued_.erase(it);
    }
}

void Cluster::CheckPeers(int64_t) {
    lastPeerCheckMs_ = now_();
    std::set<std::string> nodes;
    for (const auto& [id, away] : away_) nodes.insert(away.home);
    for (const auto& [id, link] : remote_) nodes.insert(link->node());
    for (const auto& node : nodes) {
        bus_->Command({"GET", kAlivePrefix + node}, [this, alive = alive_, node](const BusReply& r) {
            if (!*alive || r.type == BusReply::Type::error) return;
            // A node that restarted within the key's life has a new boot mark: gone all the same.
            if (r.type == BusReply::Type::string) {
                const auto seen = peerBoots_.emplace(node, r.text).first;
                if (seen->second == r.text) return;
            }
            peerBoots_.erase(node);
            // That node is gone: its players here lose by leaving, mine there are back.
            ++counters_.nodesLost;
            std::vector<uint64_t> homeless, seated;
            for (const auto& [id, away] : away_)
                if (away.home == node) homeless.push_back(id);
            for (const auto& [id, link] : remote_)
                if (link->node() == node) seated.push_back(id);
            for (uint64_t id : homeless) HomeLost(id);
            for (uint64_t id : seated) RemoteGone(id, now_());
            Touched();
            ReleaseIdle();
        });
    }
}

void Cluster::Tick(int64_t nowMs) {
    lobby_.Tick(nowMs);
    ReleaseIdle();
    if (!bus_ || !bus_->up()) return;
    if (nowMs - lastAliveMs_ >= kAliveEveryMs) {
        lastAliveMs_ = nowMs;
        bus_->Command({"SET", kAlivePrefix + node_, boot_, "PX", std::to_string(kAliveTtlMs)});
    }
    if (nowMs - lastPeerCheckMs_ >= kAliveEveryMs && (!away_.empty() || !remote_.empty())) CheckPeers(nowMs);
    if (nowMs - lastRefreshMs_ >= kDirectoryEveryMs || (dirty_ && nowMs - lastRefreshMs_ >= kDirectorySoonMs))
        RefreshDirectory(nowMs);
}

void Cluster::BusUp(int64_t nowMs) {
    lastAliveMs_ = nowMs;
    bus_->Command({"SET", kAlivePrefix + node_, boot_, "PX", std::to_string(kAliveTtlMs)});
    published_.clear();
    queued_.clear();
    RefreshDirectory(nowMs);
}

void Cluster::BusDown(int64_t nowMs) {
    ++counters_.busDowns;
    // No messages cross now: players between nodes are on their own.
    std::vector<uint64_t> away, seated;
    for (const auto& [id, a] : away_) away.push_back(id);
    for (const auto& [id, link] : remote_) seated.push_back(id);
    for (uint64_t id : away) HomeLost(id);
    for (uint64_t id : seated) RemoteGone(id, nowMs);
    published_.clear();
    queued_.clear();
    ReleaseIdle();
}

}  // namespace Server
