/*
 * Runs two hiredis asynchronous connections to one Redis server on the caller's Asio loop, one for
 * commands and one subscribed to a channel. Each Conn turns hiredis's wishes to read or write into
 * one-shot waits on the socket, and RedisBus owns the pair and treats it as a unit. The bus is up
 * once the command connection is made and the subscription is confirmed. Losing either one frees
 * both, and a timer then opens a new pair. State is shared without locks, so the callbacks have to
 * run on a single loop thread.
 */
#include "redis.h"

#include <utility>  // before Asio: Boost 1.74 under C++20 needs std::exchange declared

#include <boost/asio.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>

namespace Server {
namespace {

namespace asio = boost::asio;

class RedisBus;

// Copies a reply with its nested elements, because hiredis frees the original when the callback
// returns. Types without a case here become nil.
BusReply Convert(const redisReply* r) {
    BusReply out;
    switch (r->type) {
        case REDIS_REPLY_STRING: out.type = BusReply::Type::string; break;
        case REDIS_REPLY_STATUS: out.type = BusReply::Type::status; break;
        case REDIS_REPLY_ERROR: out.type = BusReply::Type::error; break;
        case REDIS_REPLY_INTEGER: out.type = BusReply::Type::integer; break;
        case REDIS_REPLY_ARRAY: out.type = BusReply::Type::array; break;
        default: out.type = BusReply::Type::nil; break;
    }
    // Copied by length, so zero bytes inside a value survive. `str` is null for integers and
    // arrays, and the text then stays empty.
    if (r->str) out.text.assign(r->str, r->len);
    out.integer = r->integer;
    for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
    return out;
}

// One hiredis context whose socket the loop watches when hiredis asks it to.
struct Conn : std::enable_shared_from_this<Conn> {
    // A plain pointer back to the owner; RedisBus holds the Conn through `cmd_` or `sub_`.
    RedisBus* bus = nullptr;
    redisAsyncContext* ac = nullptr;
    std::unique_ptr<asio::posix::stream_descriptor> fd;
    bool subscriber = false;
    bool connected = false, subscribed = false;
    // `reading` and `writing` say what hiredis wants now; the armed flags say that a wait is
    // pending on the socket. They differ when hiredis loses interest while a wait is still out.
    bool reading = false, writing = false, readArmed = false, writeArmed = false;

    // Asio waits fire once, so the handler arms again while hiredis is still interested. The armed
    // flag keeps a second wait for the same direction from being started, since hiredis may ask
    // again while one is pending.
    void Arm(bool read) {
        bool& armed = read ? readArmed : writeArmed;
        if (armed || !fd) return;
        armed = true;
        fd->async_wait(read ? asio::posix::stream_descriptor::wait_read : asio::posix::stream_descriptor::wait_write,
                       [self = shared_from_this(), read](const boost::system::error_code& ec) {
                           (read ? self->readArmed : self->writeArmed) = false;
                           // A wait is not cancelled when hiredis drops interest, so its handler
                           // checks here whether the event is still wanted and whether the context
                           // still exists.
                           if (ec || !self->ac || !(read ? self->reading : self->writing)) return;
                           if (read) redisAsyncHandleRead(self->ac);
                           else redisAsyncHandleWrite(self->ac);
                           // The context may be gone now (a failed read frees it).
                           if (self->ac && (read ? self->reading : self->writing)) self->Arm(read);
                       });
    }
    // hiredis's event hooks.
    static void AddRead(void* p) { auto* c = static_cast<Conn*>(p); c->reading = true; c->Arm(true); }
    static void DelRead(void* p) { static_cast<Conn*>(p)->reading = false; }
    static void AddWrite(void* p) { auto* c = static_cast<Conn*>(p); c->writing = true; c->Arm(false); }
    static void DelWrite(void* p) { static_cast<Conn*>(p)->writing = false; }
    // hiredis calls this while it frees the context. Releasing the descriptor also cancels pending
    // waits, whose handlers then return on the error code; clearing `ac` stops later use of the
    // freed context.
    static void Cleanup(void* p) {
        auto* c = static_cast<Conn*>(p);
        c->reading = c->writing = false;
        if (c->fd) {
            c->fd->release();  // the socket is hiredis's to close
            c->fd.reset();
        }
        c->ac = nullptr;
    }
};

class RedisBus : public Bus {
public:
    // Connects at once, so `log` can be called before the constructor returns if opening fails
    // right away.
    RedisBus(asio::io_context& io, std::string address, std::string channel, RedisEvents events)
        : io_(io), address_(std::move(address)), channel_(std::move(channel)), events_(std::move(events)), timer_(io) {
        Connect();
    }

    // `tearing_` is set first because freeing a context calls OnDisconnect, and Lost must then
    // return without posting work that refers to this object.
    ~RedisBus() override {
        tearing_ = true;
        for (auto* c : {&cmd_, &sub_})
            if (*c && (*c)->ac) redisAsyncFree((*c)->ac);
    }

    bool up() const override { return up_; }

    // False means nothing was sent and `done` will not be called. After true, OnReply hands `done`
    // either the reply or a "connection lost" error.
    bool Command(std::vector<std::string> argv, Done done) override {
        if (!up_ || !cmd_ || !cmd_->ac) return false;
        std::vector<const char*> args;
        std::vector<size_t> lengths;
        for (const auto& a : argv) {
            args.push_back(a.data());
            lengths.push_back(a.size());
        }
        // The callback travels through hiredis as a raw pointer. OnReply takes ownership of it; if
        // the command is not accepted, it is deleted here.
        auto* d = done ? new Done(std::move(done)) : nullptr;
        if (redisAsyncCommandArgv(cmd_->ac, &RedisBus::OnReply, d, static_cast<int>(args.size()), args.data(),
                                  lengths.data()) != REDIS_OK) {
            delete d;
            return false;
        }
        return true;
    }

private:
    // Starts one connection and returns null if it fails immediately. Later failures arrive
    // through OnConnect or OnDisconnect.
    std::shared_ptr<Conn> Open(bool subscriber) {
        redisAsyncContext* ac = nullptr;
        if (address_.find('/') != std::string::npos) {
            ac = redisAsyncConnectUnix(address_.c_str());
        } else {
            // Splits at the last colon: "cache:7000" gives host "cache" and port 7000, and "cache"
            // alone gets port 6379.
            const size_t colon = address_.rfind(':');
            const std::string host = address_.substr(0, colon);
            const int port = colon == std::string::npos ? 6379 : std::atoi(address_.c_str() + colon + 1);
            ac = redisAsyncConnect(host.c_str(), port);
        }
        if (!ac || ac->err) {
            if (ac) {
                // `reported_` keeps repeated attempts from logging the same trouble again; CheckUp
                // clears it after a success.
                if (!reported_) events_.log("redis " + address_ + ": " + ac->errstr);
                redisAsyncFree(ac);
            }
            reported_ = true;
            return nullptr;
        }
        auto c = std::make_shared<Conn>();
        c->bus = this;
        c->ac = ac;
        c->subscriber = subscriber;
        c->fd = std::make_unique<asio::posix::stream_descriptor>(io_, ac->c.fd);
        ac->data = c.get();
        ac->ev.data = c.get();
        ac->ev.addRead = &Conn::AddRead;
        ac->ev.delRead = &Conn::DelRead;
        ac->ev.addWrite = &Conn::AddWrite;
        ac->ev.delWrite = &Conn::DelWrite;
        ac->ev.cleanup = &Conn::Cleanup;
        redisAsyncSetConnectCallback(ac, &RedisBus::OnConnect);
        redisAsyncSetDisconnectCallback(ac, &RedisBus::OnDisconnect);
        // hiredis connects without blocking and waits for the socket to be writable.
        c->writing = true;
        c->Arm(false);
        return c;
    }

    // Clears `tearing_` so that this new pair can report its own loss.
    void Connect() {
        tearing_ = false;
        cmd_ = Open(false);
        sub_ = cmd_ ? Open(true) : nullptr;
        if (!cmd_ || !sub_) Lost();
    }

    static void OnConnect(const redisAsyncContext* ac, int status) {
        auto* c = static_cast<Conn*>(ac->data);
        if (status != REDIS_OK) {
            c->ac = nullptr;  // hiredis frees it after this call
            return c->bus->Lost();
        }
        c->connected = true;
        // A subscribed connection cannot carry ordinary commands, which is why there are two. The
        // bus does not count as up until the server confirms this request.
        if (c->subscriber) {
            const char* args[] = {"SUBSCRIBE", c->bus->channel_.c_str()};
            const size_t lengths[] = {9, c->bus->channel_.size()};
            redisAsyncCommandArgv(c->ac, &RedisBus::OnSubscribed, c, 2, args, lengths);
        }
        c->bus->CheckUp();
    }

    static void OnDisconnect(const redisAsyncContext* ac, int) {
        auto* c = static_cast<Conn*>(ac->data);
        c->connected = false;
        c->ac = nullptr;  // on its way out
        c->bus->Lost();
    }

    static void OnSubscribed(redisAsyncContext* ac, void* reply, void*) {
        auto* c = static_cast<Conn*>(ac->data);
        const auto* r = static_cast<const redisReply*>(reply);
        // The reply is null when the connection is being torn down. Otherwise the three elements
        // are kind, channel and payload, with a number in place of the payload for a "subscribe"
        // confirmation.
        if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 3 || !r->element[0]->str) return;
        const std::string_view what(r->element[0]->str, r->element[0]->len);
        if (what == "message" && r->element[2]->str) {
            c->bus->events_.message(std::string_view(r->element[2]->str, r->element[2]->len));
        } else if (what == "subscribe") {
            c->subscribed = true;
            c->bus->CheckUp();
        }
    }

    static void OnReply(redisAsyncContext* ac, void* reply, void* privdata) {
        std::unique_ptr<Done> done(static_cast<Done*>(privdata));
        // A command sent without a callback has a null `privdata`, so its reply is dropped.
        if (!done) return;
        if (reply) return (*done)(Convert(static_cast<const redisReply*>(reply)));
        // The connection is going: answered later, outside hiredis.
        BusReply failed;
        failed.type = BusReply::Type::error;
        failed.text = "connection lost";
        asio::post(static_cast<Conn*>(ac->data)->bus->io_, [d = std::shared_ptr<Done>(std::move(done)), failed] { (*d)(failed); });
    }

    // Called after each step that could complete the pair, in whatever order the two finish.
    void CheckUp() {
        if (up_ || tearing_ || !cmd_ || !sub_ || !cmd_->connected || !sub_->subscribed) return;
        up_ = true;
        backoffMs_ = kFirstBackoffMs;
        events_.log("redis " + address_ + " connected");
        reported_ = false;
        // Posted so that `up` runs outside hiredis's callback. The flag is tested again because
        // the connection may be lost before the handler gets its turn.
        asio::post(io_, [this] {
            if (up_) events_.up();
        });
    }

    // One connection failed: both go, and a reconnect follows after a pause.
    void Lost() {
        // Freeing the other connection below leads back here through OnDisconnect; the flag turns
        // that nested call into a no-op.
        if (tearing_) return;
        tearing_ = true;
        const bool wasUp = up_;
        up_ = false;
        for (auto* c : {&cmd_, &sub_})
            if (*c && (*c)->ac) redisAsyncFree((*c)->ac);
        // The Conn objects are released later because hiredis may still be inside a callback that
        // reaches one through `ac->data`.
        asio::post(io_, [this, wasUp] {
            cmd_.reset();
            sub_.reset();
            if (wasUp) {
                events_.log("redis " + address_ + " lost");
                events_.down();
            }
            timer_.expires_after(std::chrono::milliseconds(backoffMs_));
            // Doubles the pause after each failure: 200, 400, 800, 1600, 3200, then 5000 ms from
            // there on. CheckUp sets it back to 200.
            backoffMs_ = std::min(backoffMs_ * 2, kMaxBackoffMs);
            timer_.async_wait([this](const boost::system::error_code& ec) {
                if (!ec) Connect();
            });
        });
    }

    static constexpr int kFirstBackoffMs = 200, kMaxBackoffMs = 5000;
    asio::io_context& io_;
    std::string address_, channel_;
    RedisEvents events_;
    asio::steady_timer timer_;
    std::shared_ptr<Conn> cmd_, sub_;
    bool up_ = false, tearing_ = false, reported_ = false;
    int backoffMs_ = kFirstBackoffMs;
};

}  // namespace

std::unique_ptr<Bus> OpenRedisBus(asio::io_context& io, const std::string& address, const std::string& channel,
                                  RedisEvents events) {
    return std::make_unique<RedisBus>(io, address, channel, std::move(events));
}

}  // namespace Server
