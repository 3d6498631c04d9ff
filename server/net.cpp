// The network side: HTTP routes and the room WebSocket on one Asio thread.
#include <utility>  // before Asio: Boost 1.74 under C++20 needs std::exchange declared

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>

#include <openssl/rand.h>
#include <sys/resource.h>

#include "bots.h"
#include "cluster.h"
#include "redis.h"
#include "static_files.h"
#include "geocode.h"
#include "rate_limit.h"
#include "lobby.h"
#include "server.h"
#include "store.h"

namespace Server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Protocol::XmlWriter;
// Every socket runs on the one io_context: its concrete executor spares each operation the
// type-erased executor's copies and indirect calls.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using TcpStream = beast::basic_stream<tcp, Executor>;
// A connection's byte stream: plain TCP, or TLS over it with --tls-cert.
using PlainStream = TcpStream;
using TlsStream = beast::ssl_stream<TcpStream>;

// Accepts connections, answers HTTP requests and carries room messages over WebSockets on one
// event loop. An admitted socket gets a place in the connection caps and an HTTP session; a
// request to upgrade on /room moves stream and place into a room session, which feeds the cluster
// and lobby. Score reports and lists go to the store as jobs, whose completions run back on the
// loop and write the answer. Counters, rate limits and picture buffers are shared through one App
// without locks, so only loop code may touch them. The cluster must exist before accepting starts.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The system clock can be set forwards or backwards, so this serves for times that are stored or
// compared across restarts. Timeouts and rate limits take SteadyMs instead; the two must not be
// mixed in one subtraction.
int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

// Counters behind /stats.
struct Stats {
    uint64_t httpRequests = 0;
    uint64_t reportsAccepted = 0;
    // A status code gets its entry with its first refusal, so StatsText must cope with codes that
    // are absent here.
    std::map<int, uint64_t> reportsRefused;  // by status code
    std::map<std::string, uint64_t> refusedWhy;  // by reason
    uint64_t lists = 0;
    uint64_t listsRefused = 0;
    uint64_t picturesDropped = 0;   // latest-wins queue or rate
    uint64_t picturesInvalid = 0;
    uint64_t connectionsRefused = 0;
    uint64_t acceptPauses = 0;      // accepting paused: out of descriptors or memory
    uint64_t wsOpened = 0;
    uint64_t wsClosedPolicy = 0;
    uint64_t racesStored = 0;
    uint64_t storeFailures = 0;
    // A high-water mark since the start: TickLoop raises it and nothing lowers it, so one long
    // stall stays visible in /stats.
    uint64_t loopLagMaxMs = 0;
    uint64_t geocodes = 0;
    uint64_t files = 0;             // static files served
};

// Picture buffers used again and again: a picture is copied once out of the sender's read
// buffer and shared by its receivers' queues; the buffer is free again once the pool alone
// holds it. Everything runs on the network thread, so use counts are exact.
class FramePool {
public:
    // Tries up to four ring slots from the cursor and overwrites the first that the ring alone
    // holds. With slots A and B still queued and C free, the cursor passes A and B and C is
    // reused. When the tried slots are all in use a new buffer is made, and it joins the ring only
    // while there is room; after that it is freed with its last receiver.
    std::shared_ptr<const std::string> Copy(std::string_view data) {
        // Rare big frames are not kept: a pool of them would hold megabytes for nothing.
        if (data.size() > kPooledBytes) return std::make_shared<const std::string>(data);
        // Buffers come back in about the order they went out: the next few are usually free.
        for (size_t k = 0; k < 4 && !ring_.empty(); ++k) {
            std::shared_ptr<std::string>& slot = ring_[cursor_];
            cursor_ = cursor_ + 1 == ring_.size() ? 0 : cursor_ + 1;
            // A count of 1 means the ring's own pointer is the last one. Writing into a slot with
            // a higher count would change a picture that is still queued or being sent to
            // somebody.
            if (slot.use_count() == 1) {
                slot->assign(data);
                return slot;
            }
        }
        auto fresh = std::make_shared<std::string>();
        fresh->reserve(kPooledBytes);
        fresh->assign(data);
        // The ring grows by one buffer per miss and never shrinks, so its size shows the greatest
        // need so far, up to the cap.
        if (ring_.size() < kMaxBuffers) ring_.push_back(fresh);
        return fresh;
    }
    size_t size() const { return ring_.size(); }

    static constexpr size_t kPooledBytes = 4096;   // a 60 x 80 picture is about 2 KB
    static constexpr size_t kMaxBuffers = 4096;    // 16 MB at most

private:
    std::vector<std::shared_ptr<std::string>> ring_;
    size_t cursor_ = 0;
};

// Named ahead because ConnectionSlot keeps a reference to it; the slot's constructor and
// destructor need its members, so their bodies come after the class.
class App;

// Holds one connection's place in the caps while it lives.
class ConnectionSlot {
public:
    ConnectionSlot(App& app, std::string address);
    ~ConnectionSlot();
    // A copy would give the same place back twice and drive the counters below the real number of
    // connections. Sessions pass the slot on by moving the unique_ptr that owns it.
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    const std::string& address() const { return address_; }

private:
    App& app_;
    std::string address_;
};

// The state shared by the sessions, the timers and the store's completions. It must outlive them,
// since they hold plain references to it, and it has no lock because they run on the loop.
class App {
public:
    // The first number of each bucket pair is a rate per second, the second a burst. A limit of 30
    // reports a minute becomes 0.5 a second with a burst of 30. The floor of 1 on the burst
    // matters for limits below one: a bucket that cannot hold a whole token could never let a
    // request through.
    explicit App(const Options& options)
        : options(options),
          reportsPerAddress(options.reportsPerMinute / 60.0, std::max(1.0, options.reportsPerMinute)),
          reportsPerId(0.5, 3),
          listsPerAddress(options.listsPerSecond, std::max(1.0, options.listsPerSecond * 2)),
          newIdsPerAddress(options.newIdsPerHour / 3600.0, std::max(1.0, options.newIdsPerHour)),
          opensPerAddress(options.opensPer10s / 10.0, std::max(1.0, options.opensPer10s)),
          filesPerAddress(options.filesPerSecond, std::max(1.0, options.filesPerSecond * 2)),
          lobby(MakeLobbyConfig(options), [this](const RaceRecord& r) { StoreRace(r); }, WallMs) {}

    // The room service: the lobby, and other nodes through Redis once `bus` is set.
    void StartCluster(Bus* clusterBus) {
        // A null bus is a valid argument and means a node on its own. The cluster keeps references
        // into this object, and the sessions and the tick use the pointer without checking it.
        cluster = std::make_unique<Cluster>(options.nodeId, lobby, clusterBus, WallMs, SteadyMs);
    }

    // Static because it runs in the constructor's initializer list, before the lobby exists.
    // Settings not copied here keep the defaults of LobbyConfig.
    static LobbyConfig MakeLobbyConfig(const Options& o) {
        LobbyConfig c;
        c.node = o.nodeId;
        c.avatarHost = o.avatarHost;
        c.maxScoreRate = o.maxScoreRate;
        c.maxRooms = o.maxRooms;
        c.bots = o.bots > 0;
        return c;
    }

    void Log(const std::string& line) const {
        if (!options.quiet) std::cerr << "trolvane-server: " << line << "\n";
    }

    // The lobby calls this through its race sink on the loop. The job takes its own copy of the
    // race because it may run after this call has returned. A race counts as stored only when the
    // completion reports success, and a job that could not be queued counts as a failure at once.
    void StoreRace(const RaceRecord& race) {
        const bool queued = store->Submit([race](Db& db) { db.RecordRace(race); },
                                          [this](bool ok) { ok ? ++stats.racesStored : ++stats.storeFailures; });
        if (!queued) ++stats.storeFailures;
    }

    // Asks whether one more connection fits both caps, but takes no place: the ConnectionSlot made
    // next does the counting. Nothing else can run between the two steps on the single thread, so
    // the answer still holds by then.
    bool Admit(const std::string& address) {
        if (connections >= maxConnections || perAddress[address] >= options.maxPerIp) {
            // Looking an address up with [] inserts a zero entry. Without this erase, each refused
            // address that has no open connection would leave one behind and the map would grow
            // with the number of callers.
            if (perAddress[address] == 0) perAddress.erase(address);
            ++stats.connectionsRefused;
            return false;
        }
        return true;
    }

    std::string StatsText() {
        std::string out;
        const auto line = [&](const std::string& name, uint64_t v) { out += name + " " + std::to_string(v) + "\n"; };
        line("connections", connections);
        line("room_connections", lobby.connections());
        line("rooms", lobby.rooms());
        line("races_running", lobby.racesRunning());
        line("matches", lobby.counters().matches);
        line("races_finished", lobby.counters().racesFinished);
        line("races_stored", stats.racesStored);
        line("pictures_relayed", lobby.counters().picturesRelayed);
        line("pictures_dropped", stats.picturesDropped);
        line("pictures_invalid", stats.picturesInvalid);
        line("picture_buffers", frames.size());
        line("pictures_outside_race", lobby.counters().picturesRefused);
        line("room_protocol_errors", lobby.counters().protocolErrors);
        line("ws_opened", stats.wsOpened);
        line("ws_closed_policy", stats.wsClosedPolicy);
        line("http_requests", stats.httpRequests);
        line("reports_accepted", stats.reportsAccepted);
        // These codes are printed even when their count is zero, so a reader of /stats finds the
        // same lines from the start. The reasons below appear only once they have happened.
        for (int code : {400, 404, 413, 422, 429, 503}) {
            const auto it = stats.reportsRefused.find(code);
            line("reports_refused_" + std::to_string(code), it == stats.reportsRefused.end() ? 0 : it->second);
        }
        for (const auto& [why, n] : stats.refusedWhy) line("reports_refused_" + why, n);
        line("lists", stats.lists);
        line("lists_refused", stats.listsRefused);
        line("connections_refused", stats.connectionsRefused);
        line("accept_pauses", stats.acceptPauses);
        line("store_pending", store->Pending());
        line("store_transactions", store->committedTransactions());
        line("store_failures", stats.storeFailures);
        line("loop_lag_max_ms", stats.loopLagMaxMs);
        line("geocodes", stats.geocodes);
        line("files", stats.files);
        line("bots_sent", lobby.counters().botsSent);
        // The bot host exists only when bots are configured, so its absence is reported as zero.
        // The cluster needs no such test, as it is created before the first connection is
        // accepted.
        line("bots_running", bots ? bots->running() : 0);
        line("bot_races", lobby.counters().botRaces);
        line("cluster_degraded", cluster->degraded());
        line("cluster_published", cluster->counters().published);
        line("cluster_received", cluster->counters().received);
        line("cluster_remote_players", cluster->remotePlayers());
        line("cluster_players_away", cluster->playersAway());
        line("cluster_nodes_lost", cluster->counters().nodesLost);
        line("cluster_redis_lost", cluster->counters().busDowns);
        return out;
    }

    // A reference, not a copy: the options given to RunServer must live as long as this object.
    const Options& options;
    std::unique_ptr<Store> store;
    std::unique_ptr<Geocoder> geocoder;
    std::unique_ptr<BotHost> bots;
    size_t connections = 0;
    size_t maxConnections = 0;  // --max-connections, within the descriptors the process may open
    // Open connections by client address. An entry goes when its count returns to zero, so the map
    // is bounded by the connections now open.
    std::unordered_map<std::string, size_t> perAddress;
    BucketMap reportsPerAddress, reportsPerId, listsPerAddress, newIdsPerAddress, opensPerAddress, filesPerAddress;
    std::filesystem::path webRoot;  // canonical, with --web-root
    Lobby lobby;
    std::unique_ptr<Bus> bus;          // Redis, with --redis
    // Declared after the lobby and the bus because it uses both: members are destroyed in reverse
    // order, so the cluster goes before what it points to.
    std::unique_ptr<Cluster> cluster;  // always; one node without a bus
    Stats stats;
    FramePool frames;
};

// The address is moved into the member first, and the count is taken under the member, since the
// parameter is empty or unspecified after the move.
ConnectionSlot::ConnectionSlot(App& app, std::string address) : app_(app), address_(std::move(address)) {
    ++app_.connections;
    ++app_.perAddress[address_];
}
ConnectionSlot::~ConnectionSlot() {
    --app_.connections;
    if (--app_.perAddress[address_] == 0) app_.perAddress.erase(address_);
}

// ---- WebSocket ------------------------------------------------------------------------------

template <class Stream>
class RoomSession : public std::enable_shared_from_this<RoomSession<Stream>>, public PeerLink {
public:
    RoomSession(App& app, Stream stream, std::unique_ptr<ConnectionSlot> slot)
        : app_(app), ws_(std::move(stream)), slot_(std::move(slot)) {}

    // Completes the WebSocket handshake from the request the HTTP session has already read. The
    // lobby hears of the player only after it succeeds, so a failed handshake needs no Disconnect
    // and the session simply ends with its last reference.
    void Start(http::request<http::string_body> request) {
        ws_.read_message_max(Protocol::kMessageMax);
        // The handshake and the closing handshake get 5 s each. Silence is the lobby's to
        // judge (every client pings every 2 s; 15 s without a word closes it): an idle timer
        // here would be re-armed, and its old wait cancelled, at every message read.
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(5);
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws_.set_option(timeout);
        const std::string offered(request[http::field::sec_websocket_protocol]);
        const bool ours = offered.find(Protocol::kSubprotocol) != std::string::npos;
        // The subprotocol is echoed only when the client's offer contains it, because a WebSocket
        // client must fail a handshake that selects one it did not ask for.
        ws_.set_option(websocket::stream_base::decorator([ours](websocket::response_type& res) {
            if (ours) res.set(http::field::sec_websocket_protocol, std::string(Protocol::kSubprotocol));
        }));
        // The HTTP session left its own deadline on this stream. Two timers on one connection
        // would conflict, and the old one would cut the room connection off after the request
        // timeout, so it is switched off before the WebSocket timeouts take over.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            ++self->app_.stats.wsOpened;
            self->id_ = self->app_.lobby.Connect(self.get(), SteadyMs());
            // Set together with the id: from here on Finish owes the lobby exactly one Disconnect.
            self->connected_ = true;
            self->Read();
        });
    }

    // Queues a control message and starts writing if nothing is being written. The bytes are
    // counted before the text is stored, so a message that would pass the cap closes the
    // connection and is not queued.
    void SendText(std::string text) override {
        if (closing_) return;
        queued_ += text.size();
        if (queued_ > Protocol::kSendQueueMax) return Overflow();
        texts_.push_back(std::move(text));
        Pump();
    }

    void SendPicture(std::shared_ptr<const std::string> frame) override {
        if (closing_) return;
        // Latest first: a lagging receiver keeps the newest pictures, never a backlog.
        while (pictures_.size() >= 2) {
            queued_ -= pictures_.front()->size();
            pictures_.pop_front();
            ++app_.stats.picturesDropped;
        }
        queued_ += frame->size();
        pictures_.push_back(std::move(frame));
        if (queued_ > Protocol::kSendQueueMax) return Overflow();
        Pump();
    }

    // Begins the end of the connection and may be called repeatedly; the first code wins. Queued
    // messages are thrown away, but a write already under way must complete first, as the close
    // frame cannot be put into the middle of a message. In that case the write's completion calls
    // DoClose.
    void Close(uint16_t code) override {
        if (closing_) return;
        closing_ = true;
        closeCode_ = code;
        if (code == 1008) ++app_.stats.wsClosedPolicy;
        texts_.clear();
        pictures_.clear();
        // A peer that reads nothing holds its last write, and with it the close, for ever:
        // the socket goes after the closing handshake's time whatever is still pending.
        closeGuard_.expires_after(std::chrono::seconds(6));
        // The guard holds a reference to the session for up to six seconds. Closing the socket
        // makes the pending operations fail, which lets the read side run Finish; a cancelled
        // guard leaves the socket alone.
        closeGuard_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
        if (!writing_) DoClose();
    }

private:
    void Overflow() {
        // A receiver that does not read its control messages cannot be served.
        Close(1008);
    }

    // Reached from Close when no write is pending, or from the end of the last write. Cancelling
    // the guard also releases the reference that its handler holds, so the session does not linger
    // for the rest of the six seconds.
    void DoClose() {
        ws_.async_close(websocket::close_reason(closeCode_), [self = this->shared_from_this()](beast::error_code) {
            self->closeGuard_.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().shutdown(Socket::shutdown_both, ignored);
        });
    }

    void Read() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    // Handles one whole message and reads the next. Reading goes on after Close with the content
    // ignored, because the peer's closing frame arrives through the read; the read then ends with
    // an error and leads to Finish.
    void OnRead(beast::error_code ec) {
        if (ec) return Finish();
        const int64_t now = SteadyMs();
        // A view into the read buffer, valid until the consume below. Whoever keeps the message
        // longer has to copy it, as OnBinary does with a picture.
        const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (!closing_) {
            if (ws_.got_text()) OnText(data, now);
            else OnBinary(data, now);
        }
        buffer_.consume(buffer_.size());
        Read();
    }

    void Strike() {
        // Repeated abuse ends the connection instead of costing the loop forever.
        if (++strikes_ >= 20) Close(1008);
    }

    void OnText(std::string_view data, int64_t now) {
        // Ten messages a second with a burst of twenty. The limit comes before parsing, so a
        // message over it costs little more than its answer.
        if (!control_.Take(10, 20, now)) {
            SendText(Protocol::Encode({{"t", Protocol::Msg::kError}, {"code", Protocol::Err::kRate}}));
            return Strike();
        }
        const auto message = Protocol::ParseClientMessage(data);
        if (!message) {
            app_.lobby.BadMessage(id_, now);
            return Strike();
        }
        app_.cluster->Message(id_, *message, data, now);
    }

    // The check runs before the rate limit, so a bad picture earns a strike even when the sender
    // is already too fast. A valid picture over the rate is merely dropped, without a strike,
    // since a newer one replaces it anyway.
    void OnBinary(std::string_view data, int64_t now) {
        const auto jpeg = Protocol::PictureFromFrame(data);
        if (!jpeg || !Protocol::CheckPicture(*jpeg)) {
            ++app_.stats.picturesInvalid;
            app_.lobby.BadMessage(id_, now);
            return Strike();
        }
        if (!pictures_in_.Take(12, 20, now)) {
            ++app_.stats.picturesDropped;
            return;
        }
        // The whole frame is passed on, not just the JPEG found in it, and it is copied once
        // because the read buffer is about to be reused.
        app_.cluster->Picture(id_, app_.frames.Copy(data), now);
    }

    // Starts the next write unless one is running, as a Beast stream allows one write at a time.
    // Texts go before pictures, so a control message waits for at most the message now being
    // written plus the texts ahead of it. Each completion calls Pump again until both queues are
    // empty.
    void Pump() {
        if (writing_ || closing_) return;
        std::shared_ptr<const std::string> picture;
        if (!texts_.empty()) {
            // Asio does not copy the bytes it sends. This member keeps them alive until the
            // completion, even if Close empties the queues in the meantime.
            current_ = std::make_shared<const std::string>(std::move(texts_.front()));
            texts_.pop_front();
            ws_.text(true);
        } else if (!pictures_.empty()) {
            current_ = std::move(pictures_.front());
            pictures_.pop_front();
            ws_.binary(true);
        } else {
            return;
        }
        writing_ = true;
        ws_.async_write(asio::buffer(*current_), [self = this->shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            // The bytes stay counted until they are written, so the cap covers the message under
            // way as well as the queues. The min keeps the unsigned counter from wrapping round.
            self->queued_ -= std::min(self->queued_, self->current_->size());
            self->current_.reset();
            if (ec) return;  // the read side sees the failure and finishes
            if (self->closing_) return self->DoClose();
            self->Pump();
        });
    }

    // The end of the read chain. The flag makes a second call harmless, and closing_ is set before
    // the lobby is told, so messages it may send to this link while it clears up are ignored.
    void Finish() {
        if (!connected_) return;
        connected_ = false;
        closing_ = true;
        app_.cluster->Disconnect(id_, SteadyMs());
    }

    App& app_;
    websocket::stream<Stream> ws_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    uint64_t id_ = 0;
    bool connected_ = false;
    bool closing_ = false;
    bool writing_ = false;
    uint16_t closeCode_ = 1000;
    // Bytes of texts and pictures queued or being written. Close does not reset it, which has no
    // effect because nothing more is queued after that.
    size_t queued_ = 0;
    int strikes_ = 0;
    std::deque<std::string> texts_;
    std::deque<std::shared_ptr<const std::string>> pictures_;
    std::shared_ptr<const std::string> current_;
    TokenBucket control_, pictures_in_;
    // Built from the stream's executor, so it has to be declared after ws_: members are
    // initialised in the order of their declaration.
    asio::steady_timer closeGuard_{beast::get_lowest_layer(ws_).get_executor()};
};

// ---- HTTP -----------------------------------------------------------------------------------

struct Answer {
    http::status status = http::status::ok;
    std::string body;
    std::string contentType = "application/xml; charset=utf-8";
    int retryAfter = 0;  // seconds, 0 = none
};

// Builds the short answers that carry a status word and, where it helps, the offending field.
// XmlStatus(bad_request, "error", "BAD_REQUEST", "path") gives a root named error with a status of
// BAD_REQUEST and a field of path.
Answer XmlStatus(http::status status, std::string_view root, std::string_view code, std::string_view field = {},
                 int retryAfter = 0) {
    XmlWriter xml;
    xml.Open(root).Text("status", code);
    if (!field.empty()) xml.Text("field", field);
    return {status, xml.Finish(), "application/xml; charset=utf-8", retryAfter};
}

int RetrySeconds(double waitS) { return std::max(1, static_cast<int>(std::ceil(waitS))); }

// One HTTP connection, handling its requests one after the other: header, body, route, answer,
// then the next header. No operation is pending on the stream while a store job works for the
// request; the job's completion holds the reference that keeps the session alive.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(App& app, Stream stream, std::unique_ptr<ConnectionSlot> slot)
        : app_(app), stream_(std::move(stream)), slot_(std::move(slot)) {}

    void Run() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // The handshake shares the first request's time limit.
            Lowest().expires_after(std::chrono::seconds(app_.options.requestTimeoutS));
            stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                // Without a finished TLS handshake there is no channel for an HTTP answer, so the
                // socket is closed directly.
                if (ec) return self->Lowest().close();
                self->ReadHeader();
            });
        } else {
            ReadHeader();
        }
    }

private:
    void ReadHeader() {
        // A Beast parser reads a single message, so each request gets a new one. The buffer is
        // kept, since it can already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(Protocol::kHeaderMax);
        parser_->body_limit(Protocol::kBodyMax);
        // The first request gets the request timeout; later ones the keep-alive, which also
        // bounds how long a slow client may take to send the request itself.
        Lowest().expires_after(std::chrono::seconds(first_ ? app_.options.requestTimeoutS : app_.options.keepAliveS));
        first_ = false;
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    // The header is read apart from the body so that an upgrade can be taken over, and an
    // oversized request refused, before a body is read. A peer that has gone or timed out gets no
    // answer; other read errors are answered and the connection closed.
    void OnHeader(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
            ec == asio::error::eof)
            return Shutdown();
        // The parser refuses a declared length over the body cap while reading the header.
        if (ec == http::error::header_limit || ec == http::error::body_limit) return Refuse(http::status::payload_too_large, "TOO_LARGE");
        if (ec) return Refuse(http::status::bad_request, "BAD_REQUEST");
        auto& req = parser_->get();
        if (req.has_content_length() && parser_->content_length().value_or(0) > Protocol::kBodyMax)
            return Refuse(http::status::payload_too_large, "TOO_LARGE");
        if (websocket::is_upgrade(req)) return Upgrade();
        // The body gets a fresh time limit. On a kept connection this also replaces the keep-alive
        // limit that was set while waiting for the header.
        Lowest().expires_after(std::chrono::seconds(app_.options.requestTimeoutS));
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (ec == http::error::body_limit) return Refuse(http::status::payload_too_large, "TOO_LARGE");
        if (ec == beast::error::timeout || ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == http::error::partial_message)
            return Shutdown();
        if (ec) return Refuse(http::status::bad_request, "BAD_REQUEST");
        // Counts requests whose body was read in full. Upgrades and requests refused at the header
        // do not reach this line.
        ++app_.stats.httpRequests;
        Route(parser_->get());
    }

    // Answers a request that cannot be read on, then closes: the body left unread would be
    // taken for the next request.
    void Refuse(http::status status, std::string_view code) {
        if (status == http::status::payload_too_large && IsScorePath()) {
            ++app_.stats.reportsRefused[413];
        }
        keepAlive_ = false;
        Write(XmlStatus(status, "error", code));
    }

    // Tells a report from other requests while the header is all there is. "/score" and
    // "/score?x=1" match; "/scores" does not, because its seventh character is neither missing nor
    // a question mark.
    bool IsScorePath() {
        const std::string_view target = Target(parser_->get());
        return target.substr(0, 6) == "/score" && (target.size() == 6 || target[6] == '?');
    }

    // Turns the connection into a room session when path, rate and origin allow it. The order
    // matters for the counters: a wrong path costs no token of the address, while a refused origin
    // does.
    void Upgrade() {
        auto& req = parser_->get();
        if (req.method() != http::verb::get || Path(Target(req)) != "/room")
            return Refuse(http::status::not_found, "NOT_FOUND");
        const int64_t now = SteadyMs();
        double wait = 0;
        if (!app_.opensPerAddress.Take(slot_->address(), now, &wait)) {
            keepAlive_ = false;
            return Write(XmlStatus(http::status::too_many_requests, "error", "RATE_LIMITED", {}, RetrySeconds(wait)));
        }
        const std::string origin(req[http::field::origin]);
        if (!origin.empty() && !OriginAllowed(origin, std::string(req[http::field::host]))) {
            keepAlive_ = false;
            return Write(XmlStatus(http::status::forbidden, "error", "FORBIDDEN", "Origin"));
        }
        // Stream and slot are moved out, so this session may use neither afterwards. It has no
        // operation pending and ends when the handler returns. Moving the slot instead of making a
        // new one keeps the connection counted exactly once.
        std::make_shared<RoomSession<Stream>>(app_, std::move(stream_), std::move(slot_))->Start(parser_->release());
    }

    bool OriginAllowed(const std::string& origin, const std::string& host) {
        for (const auto& allowed : app_.options.allowOrigins)
            if (origin == allowed) return true;
        return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
    }

    // The views returned here and by the two helpers below point into the request, so they must
    // not be used after the parser is replaced for the next one.
    static std::string_view Target(const http::request<http::string_body>& req) {
        return {req.target().data(), req.target().size()};
    }
    static std::string_view Path(std::string_view target) { return target.substr(0, target.find('?')); }
    static std::string_view Query(std::string_view target) {
        const size_t q = target.find('?');
        return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    }

    // The first match answers, so order matters: the file lookup comes last and cannot hide a
    // service path that has answered before it. A method other than GET on a read-only path falls
    // through to the 404, whereas /score answers a wrong method with 405.
    void Route(const http::request<http::string_body>& req) {
        // Must be set before anything is written: Write and File put it into the answer, and their
        // completions use it to choose between the next request and the close.
        keepAlive_ = req.keep_alive();
        const std::string_view target = Target(req);
        const std::string_view path = Path(target);
        const bool get = req.method() == http::verb::get;
        if (path == "/score") {
            if (req.method() != http::verb::post) return Write(XmlStatus(http::status::method_not_allowed, "report", "BAD_REQUEST"));
            return Score(req.body());
        }
        if (path == "/scores" && get) return Lists(Query(target), false);
        if (path == "/rivals" && get) return Lists(Query(target), true);
        if (path == "/health" && get) {
            // Degraded: Redis is away, so this node serves its own rooms only.
            XmlWriter xml;
            xml.Open("health").Text("status", app_.cluster->degraded() ? "DEGRADED" : "OK").Text("node", app_.options.nodeId);
            return Write({http::status::ok, xml.Finish()});
        }
        if (path == "/maps/api/geocode/xml" && get && app_.geocoder) {
            // Coordinates are personal: answered, counted, never logged.
            double wait = 0;
            // Geocoding draws on the same bucket as the score lists, so heavy use of one leaves
            // less for the other.
            if (!app_.listsPerAddress.Take(slot_->address(), SteadyMs(), &wait))
                return Write(XmlStatus(http::status::too_many_requests, "GeocodeResponse", "OVER_QUERY_LIMIT", {}, RetrySeconds(wait)));
            ++app_.stats.geocodes;
            return Write({http::status::ok, app_.geocoder->Answer(Query(target))});
        }
        if (path == "/stats" && get) return Write({http::status::ok, app_.StatsText(), "text/plain; charset=utf-8"});
        if (path == "/room") return Write(XmlStatus(http::status::bad_request, "error", "BAD_REQUEST", "Upgrade"));
        if (get && !app_.webRoot.empty()) return File(path, req);
        Write(XmlStatus(http::status::not_found, "error", "NOT_FOUND"));
    }

    // A file of the web root, streamed from disk.
    void File(std::string_view path, const http::request<http::string_body>& req) {
        double wait = 0;
        if (!app_.filesPerAddress.Take(slot_->address(), SteadyMs(), &wait))
            return Write(XmlStatus(http::status::too_many_requests, "error", "RATE_LIMITED", {}, RetrySeconds(wait)));
        const StaticFile file = ResolveStatic(app_.webRoot, path, AcceptsGzip(std::string(req[http::field::accept_encoding])));
        if (file.status == 400) return Write(XmlStatus(http::status::bad_request, "error", "BAD_REQUEST", "path"));
        if (file.status == 413) return Write(XmlStatus(http::status::payload_too_large, "error", "TOO_LARGE"));
        if (file.status != 200) return Write(XmlStatus(http::status::not_found, "error", "NOT_FOUND"));
        auto res = std::make_shared<http::response<http::file_body>>(http::status::ok, 11);
        beast::error_code ec;
        // The file may have disappeared since it was resolved, so a failed open is answered like a
        // missing file. The response owns the open file, and the completion handler holds the
        // response until the last byte is written.
        res->body().open(file.path.c_str(), beast::file_mode::scan, ec);
        if (ec) return Write(XmlStatus(http::status::not_found, "error", "NOT_FOUND"));
        ++app_.stats.files;
        res->set(http::field::server, "trolvane-server");
        res->set(http::field::content_type, file.contentType);
        res->set(http::field::cache_control, "no-cache");
        // Sent with the uncompressed form too, so that a shared cache keeps the two forms apart
        // for clients that differ in Accept-Encoding.
        res->set(http::field::vary, "Accept-Encoding");
        res->set("X-Content-Type-Options", "nosniff");
        if (file.gzip) res->set(http::field::content_encoding, "gzip");
        res->keep_alive(keepAlive_);
        res->prepare_payload();
        // A big file on a slow link may take a while; the connection is still bounded.
        Lowest().expires_after(std::chrono::seconds(app_.options.requestTimeoutS * 6));
        http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !self->keepAlive_) return self->Shutdown();
            self->ReadHeader();
        });
    }

    // Keeps both counters in step: one by status code, one by reason. The reason tells apart cases
    // the client sees alike, such as the 429 of rate_address and that of rate_id.
    void RefuseReport(http::status status, std::string_view code, std::string_view field, std::string why,
                      int retryAfter = 0) {
        ++app_.stats.reportsRefused[static_cast<int>(status)];
        ++app_.stats.refusedWhy[why];
        Write(XmlStatus(status, "report", code, field, retryAfter));
    }

    // Takes a report through the cheap checks first: address rate, form, table, then the rate of
    // the player's id. What needs the stored player is decided inside the store job, and the
    // completion turns the outcome into the answer.
    void Score(const std::string& body) {
        const int64_t now = SteadyMs();
        const std::string& address = slot_->address();
        double wait = 0;
        if (!app_.reportsPerAddress.Take(address, now, &wait))
            return RefuseReport(http::status::too_many_requests, "RATE_LIMITED", {}, "rate_address", RetrySeconds(wait));
        auto form = Protocol::ParseScoreForm(body, app_.options.avatarHost);
        if (!form.report) return RefuseReport(http::status::bad_request, "BAD_REQUEST", form.field, "form");
        if (form.report->table != Protocol::kTable)
            return RefuseReport(http::status::not_found, "UNKNOWN_TABLE", "table", "table");
        // The hash stands in for the id from here on, both as the key of the rate limit and as the
        // key under which the player is loaded.
        const std::string idHash = Sha256Hex(form.report->idUser);
        if (!app_.reportsPerId.Take(idHash, now, &wait))
            return RefuseReport(http::status::too_many_requests, "RATE_LIMITED", {}, "rate_id", RetrySeconds(wait));

        struct Result {
            bool isNew = false;
            bool refusedNew = false;
            bool implausible = false;
            int64_t best = 0;
        };
        // Shared by the job, which fills it in, and the completion, which reads it afterwards. The
        // job touches neither the session nor the App, because those belong to the loop.
        auto result = std::make_shared<Result>();
        // Asked here because the buckets belong to the loop and the job cannot use them. Whether
        // the id is new is not yet known, so the token is taken later, once a new player's report
        // has been committed.
        const bool allowNew = app_.newIdsPerAddress.Ready(address, now);
        const double rate = app_.options.maxScoreRate;
        Protocol::ScoreReport report = std::move(*form.report);
        const bool queued = app_.store->Submit(
            [result, report, idHash, allowNew, rate](Db& db) {
                const int64_t wall = WallMs();
                const PlayerState prior = db.LoadPlayer(report.table, idHash);
                result->isNew = !prior.found;
                if (!prior.found && !allowNew) {
                    result->refusedNew = true;
                    return;
                }
                // A new installation starts from 100 points an hour back.
                const int64_t lastBest = prior.found ? prior.best : 100;
                // Together with the 100 points above, this gives a first report one hour of play
                // to account for: a new player sending 5000 is judged as a rise from 100 to 5000
                // within 3,600,000 ms.
                const int64_t lastAt = prior.found ? prior.bestAtMs : wall - 3600 * 1000;
                if (!Protocol::ScorePlausible(report.score, lastBest, wall - lastAt, rate)) {
                    result->implausible = true;
                    return;
                }
                db.SaveReport(report, idHash, wall);
                // The answer carries the player's best, which a lower report does not reduce: with
                // 900 stored, a report of 700 returns 900.
                result->best = std::max(prior.best, report.score);
            },
            [self = this->shared_from_this(), result, address](bool committed) {
                // Looked at first, because the other flags mean nothing if the transaction did not
                // go through.
                if (!committed) {
                    ++self->app_.stats.storeFailures;
                    return self->RefuseReport(http::status::service_unavailable, "BUSY", {}, "store", 1);
                }
                if (result->refusedNew)
                    return self->RefuseReport(http::status::too_many_requests, "RATE_LIMITED", "idUser", "new_ids", 60);
                if (result->implausible)
                    return self->RefuseReport(http::status::unprocessable_entity, "IMPLAUSIBLE", "score", "implausible");
                if (result->isNew) self->app_.newIdsPerAddress.Take(address, SteadyMs());
                ++self->app_.stats.reportsAccepted;
                XmlWriter xml;
                xml.Open("report").Text("status", "OK").Number("best", result->best);
                self->Write({http::status::ok, xml.Finish()});
            });
        // The completion is relied on not to run when the job was not queued; otherwise the
        // request would be answered twice.
        if (!queued) RefuseReport(http::status::service_unavailable, "BUSY", {}, "queue", 1);
    }

    // Serves both /scores and /rivals. The parameters are checked on the loop, the rows are read
    // in a store job, and the completion writes the XML. The two differ in the root element, the
    // parameters they accept and the query they run.
    void Lists(std::string_view query, bool rivals) {
        const char* root = rivals ? "rivals" : "scores";
        const int64_t now = SteadyMs();
        double wait = 0;
        if (!app_.listsPerAddress.Take(slot_->address(), now, &wait)) {
            ++app_.stats.listsRefused;
            return Write(XmlStatus(http::status::too_many_requests, root, "RATE_LIMITED", {}, RetrySeconds(wait)));
        }
        const auto fields = Protocol::ParseFields(query);
        if (!fields.error.empty()) return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", fields.field));
        std::string table, list, idUser, country, limitText;
        for (const auto& [name, value] : fields.fields) {
            // Maps a parameter name to its variable. A null slot means an unknown name, which for
            // rivals includes list and country; a slot that is already filled means the parameter
            // came twice. Both are refused, and the echoed name is cut to 32 characters.
            std::string* slot = name == "table" ? &table : name == "idUser" ? &idUser : name == "limit" ? &limitText
                              : (!rivals && name == "list") ? &list : (!rivals && name == "country") ? &country : nullptr;
            if (!slot || !slot->empty()) return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", name.substr(0, 32)));
            *slot = value;
        }
        if (table != Protocol::kTable) return Write(XmlStatus(http::status::not_found, root, "UNKNOWN_TABLE", "table"));
        const size_t maxRows = rivals ? Protocol::kRivalsMax : Protocol::kListMax;
        size_t limit = rivals ? Protocol::kRivalsMax : 50;
        if (!limitText.empty()) {
            // The length test comes first so that std::stoul meets at most four digits and cannot
            // throw for a number out of range. "0" is refused by the lower bound, and "-5" by the
            // digit test.
            if (limitText.size() > 4 || limitText.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(limitText) < 1 || std::stoul(limitText) > (rivals ? 20 : Protocol::kListMax))
                return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", "limit"));
            limit = std::min<size_t>(std::stoul(limitText), maxRows);
        }
        ListKind kind = ListKind::world;
        if (!rivals) {
            if (list == "world") kind = ListKind::world;
            else if (list == "country") kind = ListKind::country;
            else if (list == "race") kind = ListKind::race;
            else return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", "list"));
        }
        if (!country.empty() && !(country.size() == 2 && std::isupper(static_cast<unsigned char>(country[0])) &&
                                  std::isupper(static_cast<unsigned char>(country[1]))))
            return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", "country"));
        if (idUser.size() > Protocol::kIdUserMax) return Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", "idUser"));
        const std::string idHash = idUser.empty() ? std::string() : Sha256Hex(idUser);
        // Counts requests that passed the checks, including those the store then fails to serve.
        ++app_.stats.lists;

        struct Result {
            std::vector<ScoreRow> rows;
            bool me = false;
            int64_t rank = 0, score = 0;
            bool noCountry = false;
        };
        auto result = std::make_shared<Result>();
        const bool queued = app_.store->Read(
            [result, table, idHash, country, kind, limit, rivals](Db& db) {
                PlayerState me;
                if (!idHash.empty()) me = db.LoadPlayer(table, idHash);
                if (rivals) {
                    // A player who sends no id, or one the store does not know, is placed at score
                    // 0.
                    result->rows = db.Rivals(table, me.found ? me.best : 0, idHash, limit);
                    return;
                }
                std::string where = country;
                // A country list without a country parameter falls back to the player's own
                // country. If that is missing as well, or holds the null marker, there is nothing
                // to list and the completion answers 400 naming the country field.
                if (kind == ListKind::country && where.empty()) where = me.found ? me.country : "";
                if (kind == ListKind::country && (where.empty() || where == Protocol::kNull)) {
                    result->noCountry = true;
                    return;
                }
                result->rows = db.List(table, kind, where, limit);
                if (me.found) {
                    result->me = true;
                    // The player's own place is worked out from the value the list is about: races
                    // won for the race list, the best score for the others.
                    result->score = kind == ListKind::race ? me.raceWin : me.best;
                    result->rank = db.Rank(table, kind, where, result->score);
                }
            },
            [self = this->shared_from_this(), result, root, kind, rivals](bool committed) {
                if (!committed) return self->Write(XmlStatus(http::status::service_unavailable, root, "BUSY", {}, 1));
                if (result->noCountry) return self->Write(XmlStatus(http::status::bad_request, root, "BAD_REQUEST", "country"));
                XmlWriter xml;
                xml.Open(root).Text("status", "OK");
                if (!rivals) xml.Text("list", kind == ListKind::world ? "world" : kind == ListKind::country ? "country" : "race");
                int64_t rank = 0;
                for (const auto& row : result->rows) {
                    // Ranks follow the position in the result, so rows with equal scores still get
                    // consecutive numbers.
                    xml.Open("row").Number("rank", ++rank).Text("name", row.name).Number("score", row.score)
                        .Text("avatar", row.avatar).Text("country", row.country).Number("win", row.raceWin)
                        .Number("lose", row.raceLose).Close();
                }
                if (result->me) xml.Open("me").Number("rank", result->rank).Number("score", result->score).Close();
                self->Write({http::status::ok, xml.Finish()});
            });
        if (!queued) Write(XmlStatus(http::status::service_unavailable, root, "BUSY", {}, 1));
    }

    // Sends an answer and goes on according to keepAlive_. The response is held by the completion
    // handler, because the serializer refers to it until the write ends. A failed write also goes
    // to Shutdown.
    void Write(Answer answer) {
        auto res = std::make_shared<http::response<http::string_body>>(answer.status, 11);
        res->set(http::field::server, "trolvane-server");
        res->set(http::field::content_type, answer.contentType);
        res->set(http::field::cache_control, "no-store");
        if (answer.retryAfter > 0) res->set(http::field::retry_after, std::to_string(answer.retryAfter));
        res->keep_alive(keepAlive_);
        res->body() = std::move(answer.body);
        res->prepare_payload();
        Lowest().expires_after(std::chrono::seconds(app_.options.requestTimeoutS));
        http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !self->keepAlive_) return self->Shutdown();
            self->ReadHeader();
        });
    }

    // Closes after the answer has gone: the sending side first, then whatever the client
    // still sends is read and dropped for a moment, so an unread body does not turn the close
    // into a reset that could destroy the answer (a 413) before the client reads it.
    void Shutdown() {
        Lowest().expires_after(std::chrono::seconds(2));
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // TLS ends with close_notify both ways; the timer bounds a peer that never answers.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->Lowest().close(); });
        } else {
            beast::error_code ignored;
            stream_.socket().shutdown(Socket::shutdown_send, ignored);
            Drain();
        }
    }

    // Reads and discards until the peer closes, the two-second deadline set in Shutdown passes, or
    // too much has come. Full reads of 4096 bytes reach exactly 65,536 after sixteen, which still
    // passes the test; the seventeenth leads to the close.
    void Drain() {
        if (drained_ > 64 * 1024) return Lowest().close();
        stream_.async_read_some(asio::buffer(scratch_), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->Lowest().close();
            self->drained_ += n;
            self->Drain();
        });
    }

    App& app_;
    TcpStream& Lowest() { return beast::get_lowest_layer(stream_); }

    Stream stream_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keepAlive_ = true;
    bool first_ = true;
    size_t drained_ = 0;
    std::array<char, 4096> scratch_{};
};

// A connection over the caps gets a short 503 and is closed.
void RefuseConnection(Socket socket) {
    // Built once and kept for the life of the process, so concurrent refusals share the bytes and
    // the buffer outlives each write without being copied.
    static const std::string kBusy = [] {
        XmlWriter xml;
        const std::string body = xml.Open("error").Text("status", "BUSY").Finish();
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/xml; charset=utf-8\r\n"
               "Retry-After: 5\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }();
    // The shared pointer in the handler is the socket's only owner once this function returns. No
    // ConnectionSlot is taken, so refusals are not in the connection count.
    auto s = std::make_shared<Socket>(std::move(socket));
    asio::async_write(*s, asio::buffer(kBusy), [s](beast::error_code, size_t) {
        beast::error_code ignored;
        s->shutdown(Socket::shutdown_both, ignored);
        s->close(ignored);
    });
}

// Starts a session on a newly accepted connection, or refuses it over the caps.
void Serve(App& app, Socket socket, asio::ssl::context* tls) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // The peer may have gone between the accept and this line. The socket then closes as it leaves
    // scope, with nothing counted yet.
    if (ec) return;
    const std::string address = remote.address().to_string();
    // Small frames go out at once: Nagle's wait for an ACK would add tens of ms.
    socket.set_option(tcp::no_delay(true), ec);
    if (!app.Admit(address)) return RefuseConnection(std::move(socket));
    auto slot = std::make_unique<ConnectionSlot>(app, address);
    if (tls)
        std::make_shared<HttpSession<TlsStream>>(app, TlsStream(std::move(socket), *tls), std::move(slot))->Run();
    else
        std::make_shared<HttpSession<PlainStream>>(app, PlainStream(std::move(socket)), std::move(slot))->Run();
}

// Connections taken per turn of the loop beyond the one the accept completed with.
constexpr int kAcceptBurst = 256;

// Out of descriptors (or kernel memory) the waiting connection stays queued and the listening
// socket stays readable: accepting again at once would spin the loop. Accepting pauses this
// long instead, while the connections already open go on.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

bool OutOfResources(const beast::error_code& ec) {
    // Error numbers have a meaning only within their category; the same value in another category
    // could be an unrelated error.
    if (ec.category() != asio::error::get_system_category()) return false;
    const int e = ec.value();
    return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

// Takes connections for as long as the loop runs, re-arming itself after each round. An aborted
// accept ends the chain; a shortage of resources continues it after a pause; other errors, such as
// a peer that gave up early, continue it at once. The acceptor and the timer are held by reference
// and must outlive the loop's run.
void Accept(App& app, Acceptor& acceptor, asio::steady_timer& pause, asio::ssl::context* tls) {
    acceptor.async_accept([&app, &acceptor, &pause, tls](beast::error_code ec, Socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            Serve(app, std::move(socket), tls);
            // Every connection already waiting is taken now (the acceptor does not block): one
            // accept per turn of a loop busy relaying pictures left list requests queued in the
            // kernel for seconds.
            for (int i = 0; i < kAcceptBurst; ++i) {
                beast::error_code more;
                Socket next = acceptor.accept(more);
                // Would-block, meaning the queue is empty, is the usual way out. Another error
                // ends the burst too, and the next asynchronous accept deals with it if it
                // persists.
                if (more) break;
                Serve(app, std::move(next), tls);
            }
        } else if (OutOfResources(ec)) {
            // Logs the first pause and then each hundredth, so a lasting shortage at 100 ms a
            // pause writes about one line every ten seconds.
            if (app.stats.acceptPauses++ % 100 == 0) app.Log("accept: " + ec.message() + ", pausing");
            pause.expires_after(kAcceptPause);
            pause.async_wait([&app, &acceptor, &pause, tls](beast::error_code wait) {
                if (!wait) Accept(app, acceptor, pause, tls);
            });
            return;
        }
        Accept(app, acceptor, pause, tls);
    });
}

// The connections the process can hold: the descriptor limit is raised to its hard limit, and
// connections stay a reserve below it (the store, Redis, bots and a refusal's 503 need some),
// so a flood is refused with 503 instead of running the process out of descriptors.
size_t ConnectionBudget(App& app, size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    const size_t files = static_cast<size_t>(limit.rlim_cur);
    // The reserve is 64 descriptors, or half of them when the limit is small. A limit of 1024
    // leaves 960 connections, and a limit of 100 leaves 50; the min keeps the subtraction from
    // reaching zero or wrapping.
    const size_t budget = files - std::min<size_t>(64, files / 2);
    if (budget >= wanted) return wanted;
    app.Log("--max-connections " + std::to_string(wanted) + " lowered to " + std::to_string(budget) +
            ": the process may open " + std::to_string(files) + " descriptors");
    return budget;
}

// Writes to a neighbouring file and renames it. The inner block closes the stream before the
// rename, and the flush is tested so that a full disk is reported instead of an empty file being
// put in place.
bool WritePortFile(const std::string& path, unsigned short port) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);  // atomic: a reader never sees half a number
    return !ec;
}

// Runs the periodic work and arms the timer again at the end, so ticks cannot overlap and the
// interval is 100 ms plus the time the work took.
void TickLoop(App& app, asio::steady_timer& timer) {
    // The moment the handler should run. If it runs at due + 40, the loop was busy for those 40 ms
    // and the lag is 40; the clamp below turns an early wake-up into 0 before the cast to
    // unsigned.
    const int64_t due = SteadyMs() + 100;
    timer.expires_after(std::chrono::milliseconds(100));
    timer.async_wait([&app, &timer, due](beast::error_code ec) {
        if (ec) return;
        const int64_t now = SteadyMs();
        // How late the loop came round: everything it serves waited as long.
        app.stats.loopLagMaxMs = std::max<uint64_t>(app.stats.loopLagMaxMs, static_cast<uint64_t>(std::max<int64_t>(0, now - due)));
        app.cluster->Tick(now);
        if (app.bots) app.bots->Tick(now);
        static int64_t lastPrune = 0;
        // Every 30 seconds is enough for housekeeping. Without it the maps would keep an entry for
        // each address and player id ever seen.
        if (now - lastPrune > 30000) {
            lastPrune = now;
            for (BucketMap* m : {&app.reportsPerAddress, &app.reportsPerId, &app.listsPerAddress,
                                 &app.newIdsPerAddress, &app.opensPerAddress, &app.filesPerAddress})
                m->Prune(now);
        }
        TickLoop(app, timer);
    });
}

}  // namespace

// Sets the server up step by step and then runs the loop until a signal stops it. Settings are
// checked and the port is bound before bots, Redis or accepting begin, so a bad setting returns 1
// with a message before a connection is served.
int RunServer(const Options& options) {
    // Writing to a socket or pipe whose reader has gone raises SIGPIPE, which by default ends the
    // process. Ignored, it becomes an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    // The app outlives the loop: handlers still queued at exit hold sessions that refer to it.
    App app(options);
    app.maxConnections = ConnectionBudget(app, options.maxConnections);
    // One thread runs every socket: the reactor's per-socket locks are left out. The store
    // threads only post completions, which the scheduler's own lock still guards.
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
    std::string error;
    // The function handed over posts completions to the loop. That is what lets them use sessions,
    // counters and rate limits without a lock.
    app.store = Store::Open(options.store, options.dataDir, [&io](std::function<void()> fn) { asio::post(io, std::move(fn)); }, error);
    if (!app.store) {
        std::cerr << "trolvane-server: " << error << "\n";
        return 1;
    }

    if (!options.webRoot.empty()) {
        app.webRoot = StaticRoot(options.webRoot);
        if (app.webRoot.empty()) {
            std::cerr << "trolvane-server: --web-root " << options.webRoot << ": not a folder\n";
            return 1;
        }
    }

    if (options.geocode) {
        app.geocoder = Geocoder::Load(error);
        if (!app.geocoder) {
            std::cerr << "trolvane-server: --geocode: " << error << "\n";
            return 1;
        }
    }

    std::optional<asio::ssl::context> tls;
    if (!options.tlsCert.empty()) {
        tls.emplace(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        beast::error_code tec;
        tls->use_certificate_chain_file(options.tlsCert, tec);
        if (tec) {
            std::cerr << "trolvane-server: --tls-cert " << options.tlsCert << ": " << tec.message() << "\n";
            return 1;
        }
        tls->use_private_key_file(options.tlsKey, asio::ssl::context::pem, tec);
        if (tec) {
            std::cerr << "trolvane-server: --tls-key " << options.tlsKey << ": " << tec.message() << "\n";
            return 1;
        }
    }

    // The last colon is the separator, so an IPv6 address keeps its own: "::1:8080" gives ::1 and
    // port 8080.
    const size_t colon = options.listen.rfind(':');
    beast::error_code ec;
    const auto address = asio::ip::make_address(
        colon == std::string::npos ? options.listen : options.listen.substr(0, colon), ec);
    // Stays at -1 when there is no colon or the text is not a number, which the range test below
    // then reports. Port 0 passes and lets the system choose.
    int port = -1;
    try {
        port = colon == std::string::npos ? -1 : std::stoi(options.listen.substr(colon + 1));
    } catch (const std::exception&) {
    }
    if (ec || port < 0 || port > 65535) {
        std::cerr << "trolvane-server: --listen " << options.listen << ": expected ADDR:PORT\n";
        return 1;
    }
    Acceptor acceptor(io.get_executor());
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    // Lets the server bind again right after a restart, while connections of the previous run are
    // still in TIME_WAIT. Each step in this chain runs only if the ones before it succeeded, so ec
    // holds the first failure.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) acceptor.non_blocking(true, ec);  // the accept burst stops at the first would-block
    if (ec) {
        std::cerr << "trolvane-server: cannot listen on " << options.listen << ": " << ec.message() << "\n";
        return 1;
    }
    // Read back from the socket because the system chooses the number when port 0 was asked for.
    // The port file, the log and the bots all need the real one.
    const unsigned short bound = acceptor.local_endpoint().port();
    if (!options.portFile.empty() && !WritePortFile(options.portFile, bound)) {
        std::cerr << "trolvane-server: cannot write " << options.portFile << "\n";
        return 1;
    }
    app.Log("listening on " + address.to_string() + ":" + std::to_string(bound) + ", data in " + options.dataDir +
            ", node " + options.nodeId);

    if (options.bots > 0) {
        // Bots reach this server over loopback when it listens on every address.
        const std::string host = address.is_unspecified() ? "127.0.0.1" : address.to_string();
        std::vector<std::string> env = {"TROLVANE_SERVER=" + host + ":" + std::to_string(bound)};
        if (tls) env.push_back("TROLVANE_TLS=1");
        BotLimits limits;
        limits.memoryMb = options.botMemoryMb;
        app.bots = std::make_unique<BotHost>(options.botCommand, options.bots, limits, std::move(env));
        // The callbacks reach the bot host through the App at the time of the call and add the
        // current time, which the lobby does not pass.
        app.lobby.SetBotHost([&app](const std::string& key) { return app.bots->Launch(key, SteadyMs()); },
                             [&app](const std::string& key) { app.bots->Done(key, SteadyMs()); },
                             [] {
                                 uint64_t v = 0;
                                 // A key lets a process into a player's race: unguessable.
                                 if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
                                     std::random_device device;  // the kernel's source, as a fallback
                                     v = (static_cast<uint64_t>(device()) << 32) ^ device();
                                 }
                                 return v;
                             });
    }
    if (!options.redis.empty()) {
        RedisEvents events;
        // The handlers capture the App, not the cluster, because the cluster is created only after
        // the bus it is given.
        events.message = [&app](std::string_view payload) { app.cluster->Delivered(payload, SteadyMs()); };
        events.up = [&app] { app.cluster->BusUp(SteadyMs()); };
        events.down = [&app] { app.cluster->BusDown(SteadyMs()); };
        events.log = [&app](const std::string& line) { app.Log(line); };
        app.bus = OpenRedisBus(io, options.redis, "trolvane:node:" + options.nodeId, std::move(events));
    }
    // Has to come before Accept: room sessions, /health and the tick use the cluster without a
    // check.
    app.StartCluster(app.bus.get());
    asio::steady_timer acceptPause(io);
    Accept(app, acceptor, acceptPause, tls ? &*tls : nullptr);
    asio::steady_timer ticker(io);
    TickLoop(app, ticker);
    asio::signal_set signals(io, SIGTERM, SIGINT);
    // Capturing by reference is fine here, since the handler can run only inside io.run below,
    // while these locals exist.
    signals.async_wait([&](beast::error_code, int) {
        app.Log("stopping");
        io.stop();
    });
    io.run();
    // Explicit because order matters: the cluster holds a pointer to the bus and so goes first,
    // and the store goes last. Sessions still held by queued handlers are destroyed with the
    // io_context, after this and before the App their slots count in.
    app.bots.reset();  // their process groups end with the server
    app.cluster.reset();
    app.bus.reset();  // while the loop it posts to still exists
    app.store.reset();  // drains the queue: every accepted report is committed before exit
    return 0;
}

}  // namespace Server
