/*
 * Referees two-player rooms: it takes each connection's messages and pictures, seats players,
 * times races and reports results. A room goes from waiting through countdown to racing, and
 * Decide or an empty room ends it in Dissolve. Players hold a room id and rooms hold player ids,
 * so Enter, Kick, LeaveRoom and Dissolve must keep both sides in step. The two name tables and the
 * bot keys point at rooms as well and are cleared with them. Time comes in as nowMs, and Tick must
 * run regularly for silence, race limits and waiting bots. Nothing here locks, so calls must not
 * overlap.
 */
#include "lobby.h"

#include <algorithm>
#include <cstdio>

namespace Server {

using Protocol::Kind;
using nlohmann::json;
namespace Msg = Protocol::Msg;
namespace Err = Protocol::Err;
namespace Reason = Protocol::Reason;

Lobby::Lobby(LobbyConfig config, RaceSink raceSink, WallClock wall)
    : config_(std::move(config)), raceSink_(std::move(raceSink)), wall_(std::move(wall)) {}

void Lobby::SetBotHost(BotLaunch launch, BotDone done, std::function<uint64_t()> random) {
    botLaunch_ = std::move(launch);
    botDone_ = std::move(done);
    random_ = std::move(random);
}

size_t Lobby::racesRunning() const {
    size_t n = 0;
    // The count-down counts as running too, since only waiting rooms are left out.
    for (const auto& [id, room] : rooms_) n += room.state != State::waiting;
    return n;
}

uint64_t Lobby::Connect(PeerLink* link, int64_t nowMs) {
    const uint64_t id = nextPlayer_++;
    Player& p = players_[id];
    p.link = link;
    // Both clocks start now: connectedMs bounds the wait for hello, heardMs the silence allowed
    // afterwards.
    p.connectedMs = p.heardMs = nowMs;
    return id;
}

void Lobby::Send(uint64_t id, const json& message) {
    const auto it = players_.find(id);
    if (it != players_.end() && it->second.link) it->second.link->SendText(Protocol::Encode(message));
}

void Lobby::Error(uint64_t id, std::string_view code) {
    if (code == Err::kProtocol) ++counters_.protocolErrors;
    Send(id, {{"t", Msg::kError}, {"code", code}});
}

// A player in no room has room 0, which finds nothing and gives null. The pointer is good only
// until the room is dissolved, so don't use it after LeaveRoom or Decide.
Lobby::Room* Lobby::RoomOf(const Player& p) {
    const auto it = rooms_.find(p.room);
    return it == rooms_.end() ? nullptr : &it->second;
}

void Lobby::BadMessage(uint64_t id, int64_t nowMs) {
    const auto it = players_.find(id);
    if (it == players_.end()) return;
    // Even an unreadable message shows that the connection is alive, so it puts off the silence
    // limit in Tick. It does not put off the hello limit, which runs from connectedMs.
    it->second.heardMs = nowMs;
    Error(id, Err::kProtocol);
}

void Lobby::Message(uint64_t id, const Protocol::ClientMessage& m, int64_t nowMs) {
    const auto it = players_.find(id);
    if (it == players_.end()) return;
    Player& p = it->second;
    p.heardMs = nowMs;
    if (!p.hello) {
        if (m.kind != Kind::hello) {
            // Nothing is served before hello: the connection is not a client of ours.
            Error(id, Err::kProtocol);
            if (p.link) p.link->Close(1008);
            return;
        }
        if (!m.botKey.empty()) BotHello(id, p, m, nowMs);
        else Hello(id, p, m);
        return;
    }
    switch (m.kind) {
        case Kind::hello: Error(id, Err::kProtocol); break;
        case Kind::list: ListRooms(id, {}); break;
        case Kind::create: Create(id, m.room, nowMs); break;
        case Kind::join: Join(id, m.room, nowMs); break;
        case Kind::random: Random(id, nowMs); break;
        case Kind::leave:
            if (p.room) LeaveRoom(id, nowMs);
            Send(id, {{"t", Msg::kLeft}});
            break;
        case Kind::kick: Kick(id, nowMs); break;
        case Kind::start: Start(id, nowMs); break;
        case Kind::bot: {
            Room* room = RoomOf(p);
            // A bot comes to a player who waits alone; asking again while one is on its way
            // changes nothing.
            if (!config_.bots) Error(id, Err::kNoBots);
            else if (!room || room->state != State::waiting || room->players.size() != 1) Error(id, Err::kProtocol);
            else if (room->botKey.empty() && !SendBot(p.room)) Error(id, Err::kNoBots);
            break;
        }
        case Kind::progress:
        case Kind::over: Score(id, m, nowMs); break;
        case Kind::ping: Send(id, {{"t", Msg::kPong}, {"n", m.n}}); break;
    }
}

void Lobby::Hello(uint64_t id, Player& p, const Protocol::ClientMessage& m) {
    if (m.v != Protocol::kProtocolVersion || m.table != Protocol::kTable) {
        Error(id, Err::kProtocol);
        if (p.link) p.link->Close(1008);
        return;
    }
    auto name = Protocol::SanitizeName(m.name);
    if (!name || name->empty()) {
        // Unlike a wrong version, a bad name leaves the connection open with hello still false, so
        // the client can send another hello until the time limit in Tick.
        Error(id, Err::kBadName);
        return;
    }
    p.hello = true;
    p.name = std::move(*name);
    // Bans and race records use this hash instead of the raw id, so a ban still holds after the
    // same user reconnects.
    p.idHash = Sha256Hex(m.idUser);
    p.country = (m.country.size() == 2 && std::all_of(m.country.begin(), m.country.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; }))
                    ? m.country : std::string(Protocol::kNull);
    p.avatar = Protocol::AcceptAvatar(m.avatar, config_.avatarHost);
    Send(id, {{"t", Msg::kWelcome}, {"session", config_.node + "-" + std::to_string(id)},
              {"node", config_.node}});
}

bool Lobby::SendBot(uint64_t rid) {
    if (!config_.bots || !botLaunch_ || !random_) return false;
    // Two 64-bit numbers at 16 hex digits each make 32 characters, plus the closing null.
    char key[33];
    std::snprintf(key, sizeof key, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                  static_cast<unsigned long long>(random_()));
    Room& room = rooms_.at(rid);
    // The room and the key table change only after the launch succeeds. A failed launch leaves
    // botKey empty, so a later request or Tick can try again.
    if (!botLaunch_(key)) return false;
    room.botKey = key;
    botKeys_[key] = rid;
    ++counters_.botsSent;
    return true;
}

void Lobby::BotHello(uint64_t id, Player& p, const Protocol::ClientMessage& m, int64_t nowMs) {
    const std::string& key = m.botKey;
    const auto it = botKeys_.find(key);
    if (it == botKeys_.end()) {
        // A key is good once, for the room it was made for: anything else is not our bot.
        Error(id, Err::kProtocol);
        if (p.link) p.link->Close(1008);
        return;
    }
    const uint64_t rid = it->second;
    // The key is spent before the room is looked at, so it cannot be used again even when the bot
    // turns out to have come too late.
    botKeys_.erase(it);
    const auto room = rooms_.find(rid);
    p.hello = true;
    p.bot = true;
    const auto name = Protocol::SanitizeName(m.name);
    p.name = name && !name->empty() ? *name : "Bot";
    p.idHash = Sha256Hex("bot:" + key);
    p.country = std::string(Protocol::kNull);
    p.avatar = std::string(Protocol::kNull);
    Send(id, {{"t", Msg::kWelcome}, {"session", config_.node + "-" + std::to_string(id)}, {"node", config_.node}});
    // The room may have been dissolved, or a human may have taken the second seat, while the bot
    // was on its way.
    if (room == rooms_.end() || room->second.state != State::waiting || room->second.players.size() != 1) {
        if (p.link) p.link->Close(1000);  // the player it was sent for is gone or matched
        return;
    }
    Enter(id, rid, nowMs);
    // In an automatic room Enter has already called Match for the second player; calling it again
    // would start a second race id and count-down.
    if (!room->second.autoRoom) Match(rid, nowMs);  // a bot never waits for the owner's start
}

void Lobby::ListRooms(uint64_t id, const std::vector<OpenRoom>& others) {
    json list = json::array();
    for (const auto& room : OpenRooms()) {
        if (list.size() == Protocol::kRoomListMax) break;
        list.push_back({{"name", room.name}, {"players", room.players}});
    }
    for (const auto& room : others) {
        if (list.size() == Protocol::kRoomListMax) break;
        // Local rooms come first and win over a directory entry of the same name. named_ also
        // holds full rooms, so an outdated entry for a room that has filled up here is left out
        // too.
        if (!named_.count(room.name)) list.push_back({{"name", room.name}, {"players", room.players}});
    }
    Send(id, {{"t", Msg::kRooms}, {"rooms", std::move(list)}});
}

std::vector<OpenRoom> Lobby::OpenRooms() const {
    std::vector<OpenRoom> out;
    for (const auto& [rid, room] : rooms_) {
        if (room.autoRoom || room.state != State::waiting || room.players.size() != 1) continue;
        out.push_back({room.name, room.players.size()});
    }
    return out;
}

std::vector<std::string> Lobby::WaitingAutoRooms() const {
    std::vector<std::string> out;
    for (const auto& [rid, room] : rooms_)
        if (room.autoRoom && room.state == State::waiting && room.players.size() == 1) out.push_back(room.name);
    return out;
}

uint64_t Lobby::ConnectRemote(PeerLink* link, const Identity& identity, int64_t nowMs) {
    const uint64_t id = Connect(link, nowMs);
    Player& p = players_.at(id);
    // The identity comes ready-made, so this player skips Hello and its checks, and the hello
    // limit in Tick does not apply to it.
    p.hello = true;
    p.idHash = identity.idHash;
    p.name = identity.name;
    p.avatar = identity.avatar;
    p.country = identity.country;
    p.bot = identity.bot;
    return id;
}

std::optional<Identity> Lobby::IdentityOf(uint64_t id) const {
    const auto it = players_.find(id);
    if (it == players_.end() || !it->second.hello) return std::nullopt;
    const Player& p = it->second;
    return Identity{p.idHash, p.name, p.avatar, p.country, p.bot};
}

PeerLink* Lobby::LinkOf(uint64_t id) const {
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second.link;
}

void Lobby::Heard(uint64_t id, int64_t nowMs) {
    if (const auto it = players_.find(id); it != players_.end()) it->second.heardMs = nowMs;
}

bool Lobby::InRoom(uint64_t id) const {
    const auto it = players_.find(id);
    return it != players_.end() && it->second.room != 0;
}

bool Lobby::Racing(uint64_t id) const {
    const auto it = players_.find(id);
    if (it == players_.end()) return false;
    const auto room = rooms_.find(it->second.room);
    return room != rooms_.end() && room->second.state != State::waiting;
}

bool Lobby::Searching(uint64_t id) const {
    const auto it = players_.find(id);
    if (it == players_.end()) return false;
    const auto room = rooms_.find(it->second.room);
    return room != rooms_.end() && room->second.autoRoom && room->second.state == State::waiting;
}

bool Lobby::JoinAuto(uint64_t id, const std::string& name, int64_t nowMs) {
    const auto it = autoNamed_.find(name);
    if (it == autoNamed_.end() || !players_.count(id)) return false;
    Room& room = rooms_.at(it->second);
    // Without the last test, a player joining its own room would first leave it, which would
    // dissolve the room that is about to be entered.
    if (room.state != State::waiting || room.players.size() != 1 || room.players[0] == id) return false;
    if (players_.at(id).room) LeaveRoom(id, nowMs);
    // Leaving the old room can erase other entries of autoNamed_ but not this one, since the
    // player was not in this room; the iterator is therefore still good.
    Enter(id, it->second, nowMs);
    return true;
}

void Lobby::CreateAuto(uint64_t id, const std::string& name, int64_t nowMs) {
    if (!players_.count(id)) return;
    if (players_.at(id).room) LeaveRoom(id, nowMs);
    const uint64_t rid = NewRoom(id, "", true);
    Room& room = rooms_.at(rid);
    // NewRoom has filed the room under a generated name. That entry must go before the given name
    // takes its place, because Dissolve erases only the current name.
    autoNamed_.erase(room.name);
    room.name = name;
    autoNamed_[name] = rid;
    Enter(id, rid, nowMs);
}

uint64_t Lobby::NewRoom(uint64_t owner, std::string name, bool autoRoom) {
    const uint64_t rid = nextRoom_++;
    Room& room = rooms_[rid];
    // On node "n1", automatic room 7 is called "n1-auto-7". Automatic and named rooms are filed in
    // separate tables, so Join cannot reach an automatic room by its name.
    room.name = autoRoom ? config_.node + "-auto-" + std::to_string(rid) : name;
    room.autoRoom = autoRoom;
    room.seq = rid;
    room.owner = owner;
    (autoRoom ? autoNamed_ : named_)[room.name] = rid;
    return rid;
}

void Lobby::Enter(uint64_t id, uint64_t rid, int64_t nowMs) {
    Room& room = rooms_.at(rid);
    Player& p = players_.at(id);
    room.players.push_back(id);
    p.room = rid;
    // The wait for a bot is measured from here; Kick and LeaveRoom set it again when a player is
    // left alone.
    if (room.players.size() == 1) room.aloneSinceMs = nowMs;
    Send(id, {{"t", Msg::kJoined}, {"room", room.name}, {"owner", room.owner == id},
              {"auto", room.autoRoom}});
    SendPlayers(room);
    // Matching comes last so that both players have been told of the room and of each other before
    // the match message. A named room waits for its owner's start instead.
    if (room.autoRoom && room.players.size() == 2) Match(rid, nowMs);
}

void Lobby::SendPlayers(const Room& room) {
    json names = json::array();
    for (uint64_t pid : room.players) names.push_back(players_.at(pid).name);
    const json message = {{"t", Msg::kPlayers}, {"players", names},
                          {"owner", players_.at(room.owner).name}};
    for (uint64_t pid : room.players) Send(pid, message);
}

std::optional<std::string> Lobby::RoomName(uint64_t id, const std::string& rawName) {
    if (Room* current = RoomOf(players_.at(id)); current && current->state != State::waiting) {
        Error(id, Err::kProtocol);  // a racer cannot wander off to another room
        return std::nullopt;
    }
    auto name = Protocol::SanitizeName(rawName);
    if (!name || name->empty()) {
        Error(id, Err::kBadName);
        return std::nullopt;
    }
    return name;
}

void Lobby::Create(uint64_t id, const std::string& rawName, int64_t nowMs) {
    Player& p = players_.at(id);
    const auto name = RoomName(id, rawName);
    if (!name) return;
    // Checked before leaving, so a player who asks for someone else's name keeps its present room.
    // Its own room's name passes here and is looked at again after it has left.
    if (const auto it = named_.find(*name); it != named_.end() && it->second != p.room) {
        Error(id, Err::kRoomTaken);
        return;
    }
    if (p.room) LeaveRoom(id, nowMs);
    if (named_.count(*name)) {  // it was the player's own room, now gone or handed over
        Error(id, Err::kRoomTaken);
        return;
    }
    if (rooms_.size() >= config_.maxRooms) {
        Error(id, Err::kRate);
        return;
    }
    Enter(id, NewRoom(id, *name, false), nowMs);
}

bool Lobby::Banned(Room& room, const Player& p, int64_t nowMs) {
    const auto it = room.bans.find(p.idHash);
    if (it == room.bans.end()) return false;
    // Ended bans are removed only when they are looked up. A ban until 5000 still holds at 4999
    // and is over at 5000.
    if (it->second > nowMs) return true;
    room.bans.erase(it);
    return false;
}

void Lobby::Join(uint64_t id, const std::string& rawName, int64_t nowMs) {
    Player& p = players_.at(id);
    const auto name = RoomName(id, rawName);
    if (!name) return;
    const auto it = named_.find(*name);
    if (it == named_.end()) {
        Error(id, Err::kNoRoom);
        return;
    }
    const uint64_t rid = it->second;
    if (rid == p.room) return;  // already there
    Room& room = rooms_.at(rid);
    // All refusals come before LeaveRoom, so a failed join does not cost the player the room it is
    // in.
    if (room.players.size() >= 2 || room.state != State::waiting) {
        Error(id, Err::kRoomFull);
        return;
    }
    if (Banned(room, p, nowMs)) {
        // The same answer as for a room that does not exist, so the banned player is not told of
        // the ban.
        Error(id, Err::kNoRoom);
        return;
    }
    if (p.room) LeaveRoom(id, nowMs);
    Enter(id, rid, nowMs);
}

void Lobby::Random(uint64_t id, int64_t nowMs) {
    Player& p = players_.at(id);
    if (Room* current = RoomOf(p)) {
        if (current->state != State::waiting) {
            Error(id, Err::kProtocol);
            return;
        }
        if (current->autoRoom) return;  // already searching
        LeaveRoom(id, nowMs);
    }
    // Join-or-create in one step on one thread: two searchers can never both create.
    for (auto& [rid, room] : rooms_) {
        // Named rooms count as well, so a searcher may land in one and then wait for its owner to
        // start. Returning right after Enter ends the loop before anything else can change the
        // rooms.
        if (room.state == State::waiting && room.players.size() == 1 && !Banned(room, p, nowMs)) {
            Enter(id, rid, nowMs);
            return;
        }
    }
    if (rooms_.size() >= config_.maxRooms) {
        Error(id, Err::kRate);
        return;
    }
    Enter(id, NewRoom(id, "", true), nowMs);
}

// The shared gate of Kick and Start: it sends the error itself and returns null, so callers just
// stop. A room it returns has two players and is still waiting.
Lobby::Room* Lobby::OwnedFullRoom(uint64_t id) {
    Room* room = RoomOf(players_.at(id));
    if (!room || room->owner != id) {
        Error(id, Err::kNotOwner);
        return nullptr;
    }
    if (room->state != State::waiting || room->players.size() < 2) {
        Error(id, Err::kProtocol);
        return nullptr;
    }
    return room;
}

void Lobby::Kick(uint64_t id, int64_t nowMs) {
    Room* room = OwnedFullRoom(id);
    if (!room) return;
    const uint64_t other = room->players[0] == id ? room->players[1] : room->players[0];
    Player& o = players_.at(other);
    // The ban belongs to this room and goes with it when it is dissolved. It is keyed by the
    // user's hash, not by the connection.
    room->bans[o.idHash] = nowMs + config_.banMs;
    room->players.erase(std::remove(room->players.begin(), room->players.end(), other), room->players.end());
    o.room = 0;
    room->aloneSinceMs = nowMs;
    Send(other, {{"t", Msg::kKicked}});
    SendPlayers(*room);
}

void Lobby::Start(uint64_t id, int64_t nowMs) {
    if (!OwnedFullRoom(id)) return;
    Match(players_.at(id).room, nowMs);
}

// Needs exactly two seated players in a waiting room; the callers see to that. The seats stay
// fixed from here on, as index 0 and 1 tell winner from loser.
void Lobby::Match(uint64_t rid, int64_t nowMs) {
    Room& room = rooms_.at(rid);
    room.state = State::countdown;
    room.race = config_.node + "-" + std::to_string(nextRace_++);
    // The server times the count-down from its configuration, while the message below carries the
    // protocol's constant; if they differ, client and server start the race at different moments.
    room.phaseEndMs = nowMs + config_.countdownMs;
    ++counters_.matches;
    const bool bot = players_.at(room.players[0]).bot || players_.at(room.players[1]).bot;
    for (size_t k = 0; k < 2; ++k) {
        Player& self = players_.at(room.players[k]);
        const Player& other = players_.at(room.players[1 - k]);
        // A connection can race more than once, and an old score left here could decide the next
        // race at its time limit.
        self.lastScore = 0;
        Send(room.players[k], {{"t", Msg::kMatch}, {"race", room.race},
                               {"opponent", {{"name", other.name}, {"avatar", other.avatar},
                                             {"country", other.country}}},
                               {"countdown", Protocol::kCountdownSeconds}, {"kind", bot ? "bot" : "human"}});
    }
}

void Lobby::StartDue(Room& room, int64_t nowMs) {
    // Does nothing outside a count-down that is over, so Tick, Score and Picture can all call it
    // freely.
    if (room.state != State::countdown || nowMs < room.phaseEndMs) return;
    // The race starts when its count-down ends, not at the timer's next turn: a picture or a
    // crash in between belongs to the race.
    room.state = State::racing;
    room.raceStartMs = room.phaseEndMs;
    // The wall clock is set back by the delay. If the count-down ended at 10000 and this runs at
    // 10180, the start is put 180 ms before the present wall time.
    room.raceStartWall = wall_() - (nowMs - room.phaseEndMs);
    // The same field now holds the end of the race, which Tick compares with for the time limit.
    room.phaseEndMs = room.raceStartMs + config_.raceLimitMs;
}

void Lobby::Score(uint64_t id, const Protocol::ClientMessage& m, int64_t nowMs) {
    Player& p = players_.at(id);
    Room* room = RoomOf(p);
    if (room) StartDue(*room, nowMs);
    if (!room || room->state != State::racing) return;  // late or early: nothing to referee
    const size_t self = room->players[0] == id ? 0 : 1;
    const uint64_t rid = p.room;
    // Stored before the verdict, so the race record shows the score that led to it, even an
    // implausible one.
    p.lastScore = m.score;
    // Race time is the server's own: a client cannot stretch it.
    const double raceSeconds = static_cast<double>(nowMs - room->raceStartMs) / 1000.0;
    if (!Protocol::RaceScorePlausible(m.score, raceSeconds, config_.maxScoreRate)) {
        // The sender loses, even if the message was its crash. Decide dissolves the room, so
        // `room` must not be touched after it, hence the return.
        Decide(rid, 1 - self, Reason::kOpponentImplausible, Reason::kImplausible);
        return;
    }
    if (m.kind == Kind::over) Decide(rid, 1 - self, Reason::kOpponentCrash, Reason::kCrash);
}

// `winner` is a seat index, 0 or 1, not a player id. The room must have both seats taken, and it
// is gone on return.
void Lobby::Decide(uint64_t rid, size_t winner, std::string_view winReason, std::string_view loseReason) {
    Room& room = rooms_.at(rid);
    const uint64_t w = room.players[winner], l = room.players[1 - winner];
    Send(w, {{"t", Msg::kOutcome}, {"race", room.race}, {"win", true}, {"reason", winReason}});
    Send(l, {{"t", Msg::kOutcome}, {"race", room.race}, {"win", false}, {"reason", loseReason}});
    const Player& a = players_.at(room.players[0]);
    const Player& b = players_.at(room.players[1]);
    RaceRecord record;
    record.table = std::string(Protocol::kTable);
    record.startedMs = room.raceStartWall;
    record.endedMs = wall_();
    record.aHash = a.idHash;
    record.bHash = b.idHash;
    record.aName = a.name;
    record.bName = b.name;
    record.winner = static_cast<int>(winner);
    // The record keeps the loser's reason, such as the crash itself, and not the winner's view of
    // it.
    record.reason = std::string(loseReason);
    record.aScore = Protocol::RoundHalfEven(a.lastScore);
    record.bScore = Protocol::RoundHalfEven(b.lastScore);
    record.bot = a.bot || b.bot;  // stored, marked, and counted in no list
    ++(record.bot ? counters_.botRaces : counters_.racesFinished);
    if (raceSink_) raceSink_(record);
    // Last, because the messages and the record above read the room and its seats.
    Dissolve(rid);
}

// The one place where a room is removed: it frees the seats, the name and the bot key together. It
// sends nothing to the players, so callers must do that first.
void Lobby::Dissolve(uint64_t rid) {
    Room& room = rooms_.at(rid);
    for (uint64_t pid : room.players) {
        const auto it = players_.find(pid);
        if (it != players_.end()) it->second.room = 0;
    }
    (room.autoRoom ? autoNamed_ : named_).erase(room.name);
    if (!room.botKey.empty()) {
        // If the bot has not said hello yet, dropping its key makes it be refused when it does.
        // botDone_ is told whether or not the bot ever arrived.
        botKeys_.erase(room.botKey);
        if (botDone_) botDone_(room.botKey);
    }
    rooms_.erase(rid);
}

void Lobby::LeaveRoom(uint64_t id, int64_t nowMs) {
    Player& p = players_.at(id);
    Room* room = RoomOf(p);
    if (!room) {
        p.room = 0;
        return;
    }
    const uint64_t rid = p.room;
    // Leaving a running race loses it. Decide also clears the leaver's seat through Dissolve, so
    // nothing is left to do here.
    if (room->state == State::racing && room->players.size() == 2) {
        const size_t self = room->players[0] == id ? 0 : 1;
        Decide(rid, 1 - self, Reason::kOpponentLeft, Reason::kLeft);
        return;
    }
    room->players.erase(std::remove(room->players.begin(), room->players.end(), id), room->players.end());
    p.room = 0;
    if (room->players.empty()) {
        Dissolve(rid);
        return;
    }
    if (players_.at(room->players[0]).bot) {
        // A bot stays only for the player it was sent to.
        PeerLink* link = players_.at(room->players[0]).link;
        Dissolve(rid);
        if (link) link->Close(1000);
        return;
    }
    // Leaving during the count-down is not a race: the other goes back to waiting.
    const bool wasCountdown = room->state == State::countdown;
    room->aloneSinceMs = nowMs;
    room->state = State::waiting;
    room->race.clear();
    // Whoever stays becomes the owner, even if it came second; otherwise the room would name a
    // player who has left.
    room->owner = room->players[0];
    if (wasCountdown) Send(room->players[0], {{"t", Msg::kOpponentLeft}});
    SendPlayers(*room);
}

void Lobby::Picture(uint64_t id, std::shared_ptr<const std::string> frame, int64_t nowMs) {
    const auto it = players_.find(id);
    if (it == players_.end()) return;
    Player& p = it->second;
    p.heardMs = nowMs;
    Room* room = RoomOf(p);
    // A picture that arrives after the count-down but before the next Tick must find the race
    // already begun, or it would be refused.
    if (room) StartDue(*room, nowMs);
    if (!room || room->state != State::racing || room->players.size() != 2) {
        ++counters_.picturesRefused;
        return;
    }
    const uint64_t other = room->players[0] == id ? room->players[1] : room->players[0];
    Player& o = players_.at(other);
    if (!o.link) return;
    // Only the shared pointer is handed on; the picture's bytes are not copied here.
    o.link->SendPicture(std::move(frame));
    ++counters_.picturesRelayed;
}

void Lobby::Disconnect(uint64_t id, int64_t nowMs) {
    const auto it = players_.find(id);
    if (it == players_.end()) return;
    it->second.link = nullptr;  // nothing more is sent to it
    // The player is erased only after this, because LeaveRoom, and Decide within it, still look up
    // its name, hash and score.
    if (it->second.room) LeaveRoom(id, nowMs);
    players_.erase(id);
}

void Lobby::Tick(int64_t nowMs) {
    // Ids are collected first, since Disconnect erases from players_ and would upset the loop over
    // it.
    std::vector<uint64_t> gone;
    for (auto& [id, p] : players_) {
        const bool late = !p.hello && nowMs - p.connectedMs >= config_.helloMs;
        if (late || nowMs - p.heardMs >= config_.silenceMs) gone.push_back(id);
    }
    for (uint64_t id : gone) {
        // Taken before Disconnect, which clears the link and erases the player.
        PeerLink* link = players_.at(id).link;
        const bool hello = players_.at(id).hello;
        Disconnect(id, nowMs);  // a silent racer loses now, not when the socket finally closes
        if (link) link->Close(hello ? 1001 : 1008);
    }
    // Decide removes rooms from rooms_, so rooms past their limit are only noted here and decided
    // after the loops.
    std::vector<uint64_t> limits;
    for (auto& [rid, room] : rooms_) {
        StartDue(room, nowMs);
        if (room.state == State::racing && nowMs >= room.phaseEndMs) limits.push_back(rid);
    }
    // One waiting alone in an automatic room gets a bot after a while.
    if (config_.bots) {
        for (auto& [rid, room] : rooms_) {
            if (room.autoRoom && room.state == State::waiting && room.players.size() == 1 && room.botKey.empty() &&
                nowMs - room.aloneSinceMs >= config_.botWaitMs && !players_.at(room.players[0]).bot)
                SendBot(rid);
        }
    }
    for (uint64_t rid : limits) {
        const Room& room = rooms_.at(rid);
        // The higher last score wins; a tie goes to the room's first player.
        const size_t winner = players_.at(room.players[1]).lastScore > players_.at(room.players[0]).lastScore;
        Decide(rid, winner, Reason::kTimeLimit, Reason::kTimeLimit);
    }
}

}  // namespace Server
