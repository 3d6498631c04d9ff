// trolvane-roomctl: a scripted room peer and a load client for trolvane-server.
//   trolvane-roomctl --server HOST:PORT --script FILE        one scripted peer (as a bot of
//                    the server's bot host, TROLVANE_SERVER and TROLVANE_BOT_KEY from it)
//   trolvane-roomctl --server HOST:PORT --clients N --seconds S [--pictures HZ] [--picture-bytes B]
//                    [--abusers N] [--reports R] [--lists L] [--threads T]
//                    load: pairs race via random, T client loops (default 1)
// Loopback only: HOST must be 127.0.0.1 (or localhost).
#include <utility>  // before Asio: Boost 1.74 under C++20 needs std::exchange declared

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Only the difference between two readings means something, since the clock's starting point is
// arbitrary.
int64_t NowNs() {
    // steady_clock is CLOCK_MONOTONIC on Linux: one clock for every process on the machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A picture the server's check accepts: SOI, a comment carrying the send time, a 60 x 80
// baseline frame header, a scan of filler and EOI; `bytes` long in all.
std::string MakePicture(size_t bytes, int64_t stampNs) {
    static const unsigned char kFrame[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x50, 0x00, 0x3C, 0x03, 0x01,
                                           0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    static const unsigned char kScan[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                          0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    // The fixed parts come to 47 bytes (14 up to the end of the stamp, 19 of frame, 14 of scan).
    // The two bytes of EOI make 49 the shortest picture possible.
    std::string out = "\xFF\xD8";
    out += "\xFF\xFE";
    // Added as a single character, because a zero byte inside a string literal would end the text
    // there.
    out += '\0';
    out += '\x0A';  // comment length 10: the length bytes and 8 bytes of time
    // The time is written in the machine's own byte order at offset 6, where StampOf reads it
    // back, so both ends must be the same kind of machine.
    out.append(reinterpret_cast<const char*>(&stampNs), 8);
    out.append(reinterpret_cast<const char*>(kFrame), sizeof kFrame);
    out.append(reinterpret_cast<const char*>(kScan), sizeof kScan);
    // For 2000 bytes the filler is 2000 - 47 - 2 = 1951. A request below 49 gets no filler instead
    // of wrapping below zero.
    const size_t fill = bytes > out.size() + 2 ? bytes - out.size() - 2 : 0;
    out.append(fill, '\x55');
    out += "\xFF\xD9";
    return out;
}

// Reads the time that MakePicture stored. The picture must have come from there; data shorter than
// 14 bytes gives 0. The copy avoids an unaligned read.
int64_t StampOf(std::string_view jpeg) {
    int64_t stamp = 0;
    if (jpeg.size() >= 14) std::memcpy(&stamp, jpeg.data() + 6, 8);
    return stamp;
}

// The host must be a numeric address or "localhost", as the connecting code does no name lookup.
// An empty port means that none was given yet.
struct Target {
    std::string host = "127.0.0.1";
    std::string port;
};

// ---- one WebSocket peer ---------------------------------------------------------------------

class Peer : public std::enable_shared_from_this<Peer> {
public:
    // Set these before Connect. An empty one is skipped. Text that is not valid JSON still reaches
    // `onText`, as a discarded value, so the receiver has to test is_object() first.
    std::function<void(const json&)> onText;
    // The view points into the read buffer and is valid only during the call.
    std::function<void(std::string_view jpeg)> onPicture;
    std::function<void(const std::string& why)> onClosed;
    std::function<void()> onOpen;

    explicit Peer(asio::io_context& io) : io_(io), ws_(io) {}

    // Runs TCP connect, WebSocket handshake, `onOpen` and then the read loop, each step started by
    // the one before. The Peer must be held in a shared_ptr, because the handlers keep it alive
    // that way. A malformed address or port throws here.
    void Connect(const Target& target) {
        tcp::endpoint ep(asio::ip::make_address(target.host == "localhost" ? "127.0.0.1" : target.host),
                         static_cast<unsigned short>(std::stoi(target.port)));
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
        beast::get_lowest_layer(ws_).async_connect(ep, [self = shared_from_this(), target](beast::error_code ec) {
            if (ec) return self->Closed("connect: " + ec.message());
            // The five-second limit is for the TCP connect. From here the WebSocket layer's own
            // timeouts apply, and the two must not run together.
            beast::get_lowest_layer(self->ws_).expires_never();
            // Sends small messages at once instead of collecting them, which would distort the
            // measured delays.
            beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ec);
            self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
            self->ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
                req.set(http::field::sec_websocket_protocol, std::string(Protocol::kSubprotocol));
            }));
            self->ws_.read_message_max(Protocol::kMessageMax * 4);
            self->ws_.async_handshake(target.host + ":" + target.port, "/room", [self](beast::error_code ec) {
                if (ec) return self->Closed("handshake: " + ec.message());
                // Set before `onOpen`, since Queue discards whatever is sent while the peer is not
                // open.
                self->open_ = true;
                if (self->onOpen) self->onOpen();
                self->Read();
            });
        });
    }

    void SendText(std::string text) { Queue(std::move(text), false); }
    void SendBinary(std::string data) { Queue(std::move(data), true); }
    bool open() const { return open_; }

    // A write in progress is allowed to finish, and its handler then starts the close. Messages
    // queued behind it are dropped. A second call does nothing.
    void Close() {
        if (!open_) return;
        open_ = false;
        closing_ = true;
        if (!writing_) DoClose();
    }

    // Drops the connection without a close frame, as a killed process would.
    void Abort() {
        open_ = false;
        beast::error_code ignored;
        // Closing the socket makes the pending read fail, and that failure is what leads to
        // `onClosed`.
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    // Drops the message silently if the peer is not open or the queue is full, so callers get no
    // sign that it went out.
    void Queue(std::string data, bool binary) {
        if (!open_) return;
        // The test comes before the push, so the queue holds at most 65 messages, counting the one
        // being written.
        if (out_.size() > 64) return;  // a stalled link: do not pile up
        out_.push_back({std::move(data), binary});
        Pump();
    }
    // Beast permits one write at a time, so the handler of each write starts the next. The message
    // stays at the front until its write ends because the buffer refers to its bytes; adding to
    // the back of a deque does not move them.
    void Pump() {
        if (writing_ || out_.empty()) return;
        writing_ = true;
        ws_.binary(out_.front().second);
        ws_.async_write(asio::buffer(out_.front().first), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            self->out_.pop_front();
            // Sending just stops after a write error. Reporting the end of the connection is left
            // to the read loop.
            if (ec) return;
            if (self->closing_) return self->DoClose();
            self->Pump();
        });
    }
    // The result is ignored because the read loop sees the connection end and reports it through
    // Closed.
    void DoClose() {
        ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
    }
    // Handles one message and then asks for the next. Binary data that is not a picture frame is
    // ignored.
    void Read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                std::string why = ec.message();
                // Puts the code from the server's close frame into the reason, for example "closed
                // 1000" after a normal close.
                if (ec == websocket::error::closed) why = "closed " + std::to_string(self->ws_.reason().code);
                return self->Closed(why);
            }
            const std::string_view data(static_cast<const char*>(self->buffer_.data().data()), self->buffer_.size());
            if (self->ws_.got_text()) {
                const json j = json::parse(data, nullptr, false);
                if (self->onText) self->onText(j);
            } else if (auto jpeg = Protocol::PictureFromFrame(data)) {
                if (self->onPicture) self->onPicture(*jpeg);
            }
            // Async reads append to the buffer, so it must be emptied or the next message would be
            // read with this one still in front.
            self->buffer_.consume(self->buffer_.size());
            self->Read();
        });
    }
    // Connect, handshake and read failures all end here. `closedReported_` limits `onClosed` to
    // one call in the life of a Peer.
    void Closed(const std::string& why) {
        const bool was = open_ || !closedReported_;
        open_ = false;
        if (was && !closedReported_) {
            closedReported_ = true;
            if (onClosed) onClosed(why);
        }
    }

    asio::io_context& io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    // Waiting messages, each with a flag that is true for binary.
    std::deque<std::pair<std::string, bool>> out_;
    bool writing_ = false, open_ = false, closing_ = false, closedReported_ = false;
};

// ---- scripted peer --------------------------------------------------------------------------

class Script {
public:
    Script(asio::io_context& io, Target target, std::vector<std::string> lines)
        : io_(io), target_(std::move(target)), lines_(std::move(lines)), timer_(io), picTimer_(io), pingTimer_(io),
          deadline_(io) {}

    // Runs the script on the calling thread and returns the exit status: 0 when the script reached
    // its end, a close or an abort, and 1 after a failure or when the 300 seconds run out.
    int Run() {
        peer_ = std::make_shared<Peer>(io_);
        peer_->onText = [this](const json& j) {
            std::cout << "< " << Protocol::Encode(j) << std::endl;
            // The time of the latest match is the base from which "progress" and "over" compute
            // their seconds.
            if (j.is_object() && j.value("t", "") == "match") matchNs_ = NowNs();
            // Kept even when nothing is being awaited, so a later "expect" can still find a
            // message that came early.
            inbox_.push_back(j);
            CheckWait();
        };
        peer_->onPicture = [this](std::string_view jpeg) {
            ++picturesIn_;
            if (!Protocol::CheckPicture(jpeg)) ++badPictures_;
            CheckWait();
        };
        peer_->onClosed = [this](const std::string& why) {
            std::cout << "closed " << why << std::endl;
            // Recorded before CheckWait, which needs it both to satisfy "expect-close" and to fail
            // the other waits.
            closed_ = true;
            closeWhy_ = why;
            CheckWait();
        };
        // The first command runs only once the handshake is done.
        peer_->onOpen = [this] { Next(); };
        peer_->Connect(target_);
        Ping();
        io_.run_for(std::chrono::seconds(300));  // bounded, whatever the script says
        std::cout << "pictures received " << picturesIn_ << " sent " << picturesOut_ << std::endl;
        if (!failure_.empty()) {
            // `line_` has already moved past the failing command, which makes it that command's
            // number counted from 1.
            std::cout << "FAIL line " << line_ << ": " << failure_ << std::endl;
            return 1;
        }
        return done_ ? 0 : 1;
    }

private:
    void Fail(const std::string& why) {
        failure_ = why;
        Stop();
    }
    // Stopping the loop is what makes run_for return early in Run.
    void Stop() {
        timer_.cancel();
        picTimer_.cancel();
        pingTimer_.cancel();
        deadline_.cancel();
        io_.stop();
    }
    // Posted instead of called directly, because Step can reach this through Expect and CheckWait.
    // A run of expectations that are already met would otherwise nest ever deeper.
    void Next() {
        asio::post(io_, [this] { Step(); });
    }

    // The timer keeps going while pings are switched off, so "pings on" takes effect at its next
    // two-second turn.
    void Ping() {
        pingTimer_.expires_after(std::chrono::seconds(2));
        pingTimer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            if (pings_ && peer_->open()) peer_->SendText(Protocol::Encode({{"t", "ping"}, {"n", ++pingN_}}));
            Ping();
        });
    }

    // Setting the timer cancels a wait already pending, so a second "pictures" command replaces
    // the running series and does not add another. At 10 Hz the pause is 100000 microseconds.
    void Pictures() {
        picTimer_.expires_after(std::chrono::microseconds(static_cast<int64_t>(1e6 / pictureHz_)));
        picTimer_.async_wait([this](beast::error_code ec) {
            if (ec || pictureHz_ <= 0) return;
            // The frame number has 16 bits, so it goes from 65535 back to 0 while the total goes
            // on counting.
            peer_->SendBinary(Protocol::EncodePictureFrame(static_cast<uint16_t>(++picturesOut_), MakePicture(1500, NowNs())));
            Pictures();
        });
    }

    // An expectation: a text message of a type with fields, or a count of pictures, or a close.
    struct Wait {
        // CheckWait looks at `close` first, then at `pictures` if it is 0 or more, and falls back
        // to the message type. A count of -1 means that pictures are not awaited.
        std::string type;
        std::vector<std::pair<std::string, std::string>> fields;
        int pictures = -1;
        bool close = false;
        bool active = false;
    };

    // Every listed field has to be present and equal; further fields in the message do not matter.
    // Values other than strings are compared in their encoded form, so n=3 matches the number 3.
    static bool Matches(const json& j, const Wait& w) {
        if (!j.is_object() || j.value("t", "") != w.type) return false;
        for (const auto& [k, v] : w.fields) {
            const auto it = j.find(k);
            if (it == j.end()) return false;
            const std::string text = it->is_string() ? it->get<std::string>() : Protocol::Encode(*it);
            if (text != v) return false;
        }
        return true;
    }

    // Called after each incoming event and once when a wait begins. It ends the wait, fails the
    // script or leaves things as they are.
    void CheckWait() {
        if (!wait_.active) return;
        bool met = false;
        if (wait_.close) {
            met = closed_;
        } else if (wait_.pictures >= 0) {
            // The count runs from the start of the script, so "expect-pictures 5" is met at once
            // if five have already come.
            met = picturesIn_ >= wait_.pictures;
        } else {
            // Messages that do not match are removed too, so expectations must follow the order of
            // arrival. Those behind the match stay for the next "expect".
            while (!inbox_.empty() && !met) {
                met = Matches(inbox_.front(), wait_);
                inbox_.pop_front();
            }
        }
        if (met) {
            // Cleared before the next step is posted; otherwise another event arriving in between
            // could advance the script twice.
            wait_.active = false;
            deadline_.cancel();
            Next();
        } else if (closed_ && !wait_.close) {
            // Reached only after the inbox was searched, so a message that came in before the
            // close still counts.
            Fail("connection closed (" + closeWhy_ + ") while waiting");
        }
    }

    void Expect(Wait w, double seconds) {
        wait_ = std::move(w);
        wait_.active = true;
        deadline_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
        deadline_.async_wait([this](beast::error_code ec) {
            // The second test covers a timer that had already expired when the wait was met, since
            // cancelling no longer reaches its handler.
            if (ec || !wait_.active) return;
            Fail("timed out waiting for " + (wait_.close ? std::string("close") : wait_.pictures >= 0
                 ? std::to_string(wait_.pictures) + " pictures" : wait_.type));
        });
        // What is awaited may have arrived already, and no further event might come to trigger the
        // check.
        CheckWait();
    }

    // Runs commands one after another until one has to wait. That branch returns, and a timer or
    // Next calls Step again to go on from `line_`.
    void Step() {
        while (line_ < lines_.size()) {
            std::istringstream in(lines_[line_++]);
            std::string cmd;
            in >> cmd;
            if (cmd.empty() || cmd[0] == '#') continue;
            std::string rest;
            std::getline(in, rest);
            // Removes just the one separating blank, so further leading blanks remain part of what
            // "send" transmits.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            // Takes a one-word name and an optional id. Without an id a random one is made, so
            // that several peers are unlikely to share one.
            if (cmd == "hello") {
                std::istringstream a(rest);
                std::string name, id;
                a >> name >> id;
                if (id.empty()) id = "roomctl-" + std::to_string(std::random_device{}());
                std::string hello = Protocol::EncodeHello(id, name, "Null", "Null");
                // Started by the server's bot host: the key it was given says which room it is for.
                if (const char* key = std::getenv("TROLVANE_BOT_KEY")) {
                    json j = json::parse(hello);
                    j["botKey"] = key;
                    hello = j.dump();
                }
                peer_->SendText(hello);
            } else if (cmd == "send") {
                // Goes out exactly as written, so a script can also send text that is not valid
                // JSON.
                peer_->SendText(rest);
            } else if (cmd == "create" || cmd == "join") {
                peer_->SendText(Protocol::EncodeRoomMessage(cmd, rest));
            } else if (cmd == "random" || cmd == "leave" || cmd == "kick" || cmd == "start" || cmd == "list" || cmd == "bot") {
                peer_->SendText(Protocol::Encode({{"t", cmd}}));
            } else if (cmd == "progress" || cmd == "over") {
                // Seconds since the match less 3, but not below 0: five seconds after the match
                // gives 2. Without a match it is 0.
                const double seconds = matchNs_ ? std::max(0.0, (NowNs() - matchNs_) / 1e9 - 3) : 0;
                peer_->SendText(Protocol::EncodeScoreMessage(cmd, std::stod(rest), seconds));
            } else if (cmd == "pictures") {
                // A rate of 0 stops the series, and a positive one starts or replaces it.
                pictureHz_ = std::stod(rest);
                if (pictureHz_ > 0) Pictures();
                else picTimer_.cancel();
            } else if (cmd == "pings") {
                pings_ = rest == "on";
            } else if (cmd == "sleep") {
                // Leaves the loop so that messages, pings and pictures go on during the pause.
                timer_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(std::stod(rest) * 1000)));
                timer_.async_wait([this](beast::error_code ec) { if (!ec) Step(); });
                return;
            } else if (cmd == "expect" || cmd == "expect-pictures" || cmd == "expect-close") {
                // "expect error code=full within 3" waits up to 3 seconds for a message of type
                // "error" whose field "code" is "full". The limit is 10 seconds if not given.
                // Words are split at blanks, so a value cannot contain one.
                std::istringstream a(rest);
                Wait w;
                double within = 10;
                std::string word;
                if (cmd == "expect") a >> w.type;
                if (cmd == "expect-pictures") a >> w.pictures;
                w.close = cmd == "expect-close";
                while (a >> word) {
                    if (word == "within") {
                        a >> within;
                    } else if (const size_t eq = word.find('='); eq != std::string::npos) {
                        // Split at the first equals sign, so "a=b=c" asks for the value "b=c".
                        w.fields.emplace_back(word.substr(0, eq), word.substr(eq + 1));
                    }
                }
                return Expect(std::move(w), within);
            } else if (cmd == "abort") {
                peer_->Abort();
                // An abort counts as a finished script, so the exit status is 0.
                done_ = true;
                return Stop();
            } else if (cmd == "close") {
                // Ends the script; lines after it are not run. The 300 ms keep the loop alive long
                // enough for the close frame to be exchanged.
                peer_->Close();
                timer_.expires_after(std::chrono::milliseconds(300));
                timer_.async_wait([this](beast::error_code) { done_ = true; Stop(); });
                return;
            } else {
                return Fail("unknown command " + cmd);
            }
        }
        // Running out of lines is success, and this is noted before the closing pause.
        done_ = true;
        peer_->Close();
        timer_.expires_after(std::chrono::milliseconds(300));
        timer_.async_wait([this](beast::error_code) { Stop(); });
    }

    asio::io_context& io_;
    Target target_;
    std::vector<std::string> lines_;
    // Index of the next line to read.
    size_t line_ = 0;
    std::shared_ptr<Peer> peer_;
    asio::steady_timer timer_, picTimer_, pingTimer_, deadline_;
    std::deque<json> inbox_;
    Wait wait_;
    int picturesIn_ = 0, picturesOut_ = 0, badPictures_ = 0;
    double pictureHz_ = 0;
    bool pings_ = true, closed_ = false, done_ = false;
    int64_t pingN_ = 0, matchNs_ = 0;
    std::string failure_, closeWhy_;
};

// ---- load -----------------------------------------------------------------------------------

struct LoadConfig {
    int clients = 2;
    // Counted from the moment the last client is due to start, not from the start of the program.
    double seconds = 10;
    double pictureHz = 10;
    size_t pictureBytes = 2000;
    int abusers = 0;
    // This rate and the next are totals for the whole run, not per client.
    double reportsPerS = 0;
    double listsPerS = 0;
    int threads = 1;
};

// Every worker thread has a record of its own, so counting needs no lock. RunLoad adds them up
// after the threads have ended.
struct LoadStats {
    int opened = 0, matched = 0, outcomes = 0, errors = 0, closedEarly = 0;
    uint64_t sent = 0, received = 0;
    // One entry per received picture, kept in full because the quantiles are computed at the end.
    std::vector<double> latencyMs;
    uint64_t httpSent = 0, httpOk = 0, httpRefused = 0, httpFailed = 0;
    std::vector<double> listMs;
    uint64_t abuseSent = 0;
};

// One simulated player: it says hello, asks for a random opponent and then acts from a repeating
// Tick. The peer's callbacks and the timer run on one loop, so its fields need no lock.
class LoadClient : public std::enable_shared_from_this<LoadClient> {
public:
    LoadClient(asio::io_context& io, const LoadConfig& config, LoadStats& stats, int index, int64_t endNs)
        : io_(io), config_(config), stats_(stats), index_(index), endNs_(endNs), timer_(io) {}

    void Start(const Target& target) {
        peer_ = std::make_shared<Peer>(io_);
        // The peer's callbacks hold a plain pointer: the load keeps every client alive, and a
        // shared one would make a cycle that outlives the run.
        LoadClient* self = this;
        peer_->onOpen = [self] {
            ++self->stats_.opened;
            // The clock reading in the id makes a repeated run appear as new players.
            self->peer_->SendText(Protocol::EncodeHello("load-" + std::to_string(self->index_) + "-" +
                                  std::to_string(NowNs()), "Load " + std::to_string(self->index_), "Null", "Null"));
            self->peer_->SendText(Protocol::Encode({{"t", "random"}}));
            self->Tick();
        };
        peer_->onText = [self](const json& j) {
            const std::string t = j.is_object() ? j.value("t", "") : "";
            if (t == "match") {
                ++self->stats_.matched;
                // Pictures and progress are held back until the countdown is over; Tick compares
                // the clock with this time.
                self->raceAtNs_ = NowNs() + static_cast<int64_t>(Protocol::kCountdownSeconds) * 1000000000;
            } else if (t == "outcome") {
                // Outcomes of pairs closing at the end are no decided race of the run.
                if (NowNs() < self->endNs_) ++self->stats_.outcomes;
                // Zero means no race. Nothing here asks for another, so the client then just sends
                // pings unless the server matches it again.
                self->raceAtNs_ = 0;
            } else if (t == "error") {
                ++self->stats_.errors;
            }
        };
        peer_->onPicture = [self](std::string_view jpeg) {
            ++self->stats_.received;
            // Time from making the picture at the sender to its arrival here, in milliseconds.
            // Both readings come from the same clock because all the clients live in this process.
            self->stats_.latencyMs.push_back(static_cast<double>(NowNs() - StampOf(jpeg)) / 1e6);
        };
        peer_->onClosed = [self](const std::string&) {
            // Closes after the end time are the clients' own doing and are not counted.
            if (NowNs() < self->endNs_) ++self->stats_.closedEarly;
            self->timer_.cancel();
        };
        peer_->Connect(target);
    }

private:
    // Does whatever is due and sets the timer for the next turn. The due times start at 0, so the
    // first ping goes out on the first turn.
    void Tick() {
        const int64_t now = NowNs();
        if (now >= endNs_) {
            peer_->Close();
            return;
        }
        const bool racing = raceAtNs_ && now >= raceAtNs_;
        // The 2 ms of slack let a turn that comes slightly early send its picture; without it the
        // picture would slip to the following turn.
        if (racing && config_.pictureHz > 0 && now + 2000000 >= nextPictureNs_) {
            // Counted from now and not from the previous due time, so a late turn does not lead to
            // a burst of pictures.
            nextPictureNs_ = now + static_cast<int64_t>(1e9 / config_.pictureHz);
            peer_->SendBinary(Protocol::EncodePictureFrame(static_cast<uint16_t>(++seq_),
                                                           MakePicture(config_.pictureBytes, now)));
            ++stats_.sent;
        }
        if (now >= nextPingNs_) {
            nextPingNs_ = now + 2000000000LL;
            peer_->SendText(Protocol::Encode({{"t", "ping"}, {"n", seq_}}));
        }
        if (racing && now >= nextProgressNs_) {
            nextProgressNs_ = now + 1000000000LL;
            // The score grows by 100 points per second: 7 seconds into the race it is 700.
            const double raceS = static_cast<double>(now - raceAtNs_) / 1e9;
            peer_->SendText(Protocol::EncodeScoreMessage("progress", raceS * 100, raceS));
        }
        // One wake-up per picture: thousands of clients share this one thread.
        const int64_t stepNs = config_.pictureHz > 0 ? static_cast<int64_t>(1e9 / config_.pictureHz) : 100000000;
        // Capped at 100 ms so that pings, progress and the end time are noticed at low picture
        // rates. At 30 Hz the turn is about 33 ms; at 2 Hz it is 100 ms, and `nextPictureNs_` does
        // the spacing.
        timer_.expires_after(std::chrono::nanoseconds(std::min<int64_t>(stepNs, 100000000)));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) { if (!ec) self->Tick(); });
    }

    asio::io_context& io_;
    // These two references point into RunLoad's data, which must outlive the client.
    const LoadConfig& config_;
    LoadStats& stats_;
    int index_;
    int64_t endNs_;
    std::shared_ptr<Peer> peer_;
    asio::steady_timer timer_;
    int64_t raceAtNs_ = 0, nextPictureNs_ = 0, nextPingNs_ = 0, nextProgressNs_ = 0;
    uint16_t seq_ = 0;
};

// A client that sends garbage, floods and oversize messages.
class Abuser : public std::enable_shared_from_this<Abuser> {
public:
    Abuser(asio::io_context& io, LoadStats& stats, int index, int64_t endNs, Target target)
        : io_(io), stats_(stats), index_(index), endNs_(endNs), target_(std::move(target)), timer_(io) {}

    // Also used for coming back after a close. It makes a new Peer because one Peer serves a
    // single connection; `step_` is kept, so the cycle continues where it broke off.
    void Start() {
        peer_ = std::make_shared<Peer>(io_);
        Abuser* self = this;  // kept alive by the load, as the clients are
        peer_->onOpen = [self] { self->Tick(); };
        peer_->onClosed = [self](const std::string&) {
            // The same timer drives both Tick and the return, so the pending Tick is cancelled
            // first.
            self->timer_.cancel();
            // Thrown out: come back, as a hostile client would, until the time is up.
            if (NowNs() < self->endNs_) {
                self->timer_.expires_after(std::chrono::milliseconds(200));
                self->timer_.async_wait([self](beast::error_code ec) { if (!ec) self->Start(); });
            }
        };
        peer_->Connect(target_);
    }

private:
    void Tick() {
        if (NowNs() >= endNs_) return peer_->Close();
        // One kind of misuse per turn, with 50 ms between turns, so a full round of five takes
        // about 250 ms.
        switch (step_++ % 5) {
            case 0: peer_->SendText("{not json"); break;
            // Text ten characters over the control message limit.
            case 1: peer_->SendText(std::string(Protocol::kControlMax + 10, 'x')); break;
            // A properly framed picture whose content is not a picture, so it tests the content
            // check and not the framing.
            case 2: peer_->SendBinary(Protocol::EncodePictureFrame(1, std::string(3000, '\xFF'))); break;
            case 3: for (int i = 0; i < 30; ++i) peer_->SendText(Protocol::Encode({{"t", "list"}})); break;
            // A binary message that exceeds the message limit by 100 bytes.
            case 4: peer_->SendBinary(std::string(Protocol::kMessageMax + 100, '\x01')); break;
        }
        // Counts turns, not messages: the burst of 30 list requests adds one.
        ++stats_.abuseSent;
        timer_.expires_after(std::chrono::milliseconds(50));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) { if (!ec) self->Tick(); });
    }

    asio::io_context& io_;
    LoadStats& stats_;
    int index_;
    int64_t endNs_;
    Target target_;
    std::shared_ptr<Peer> peer_;
    asio::steady_timer timer_;
    int step_ = 0;
};

// Score reports and list requests over HTTP at a steady rate, one connection each.
class HttpLoad : public std::enable_shared_from_this<HttpLoad> {
public:
    HttpLoad(asio::io_context& io, LoadStats& stats, Target target, bool list, int index)
        : io_(io), stats_(stats), target_(std::move(target)), list_(list), index_(index), stream_(io) {}

    // Sends one request and ends. Nothing but the pending handlers holds the object, so it goes
    // away after Done.
    void Start() {
        startNs_ = NowNs();
        ++stats_.httpSent;
        req_ = {};
        req_.version(11);
        req_.set(http::field::host, target_.host);
        if (list_) {
            req_.method(http::verb::get);
            // The remainder limits the list requests to 500 different user ids, however many are
            // sent.
            req_.target("/scores?table=useTrolvane&list=world&limit=50&idUser=load-http-" + std::to_string(index_ % 500));
        } else {
            Protocol::ScoreReport r;
            r.table = std::string(Protocol::kTable);
            r.idUser = "load-http-" + std::to_string(index_);
            r.name = "Load " + std::to_string(index_);
            r.avatar = "Null";
            r.country = index_ % 2 ? "CZ" : "FR";
            // Spreads the scores over 1000 to 5999, so the reports do not all tie.
            r.score = 1000 + index_ % 5000;
            req_.method(http::verb::post);
            req_.target("/score");
            req_.set(http::field::content_type, "application/x-www-form-urlencoded");
            req_.body() = Protocol::EncodeScoreForm(r);
            // Sets the content length from the body, so it must come after the body is filled in.
            req_.prepare_payload();
        }
        tcp::endpoint ep(asio::ip::make_address(target_.host == "localhost" ? "127.0.0.1" : target_.host),
                         static_cast<unsigned short>(std::stoi(target_.port)));
        // A single limit of ten seconds for connecting, sending and receiving together, as it is
        // not renewed between the steps.
        stream_.expires_after(std::chrono::seconds(10));
        stream_.async_connect(ep, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Done(false, 0);
            http::async_write(self->stream_, self->req_, [self](beast::error_code ec, size_t) {
                if (ec) return self->Done(false, 0);
                http::async_read(self->stream_, self->buffer_, self->res_, [self](beast::error_code ec, size_t) {
                    self->Done(!ec, ec ? 0 : self->res_.result_int());
                });
            });
        });
    }

private:
    // `ok` says that an answer arrived, whatever its status. An answer other than 200, such as one
    // from a rate limit, counts as refused and not as failed.
    void Done(bool ok, unsigned status) {
        if (!ok) ++stats_.httpFailed;
        else if (status == 200) ++stats_.httpOk;
        else ++stats_.httpRefused;
        // The time includes making the connection, and refused list requests are part of the
        // sample.
        if (ok && list_) stats_.listMs.push_back(static_cast<double>(NowNs() - startNs_) / 1e6);
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    asio::io_context& io_;
    LoadStats& stats_;
    Target target_;
    bool list_;
    int index_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    int64_t startNs_ = 0;
};

// Sorts the caller's vector in place and takes the element at the rounded-down rank. With 11
// values and q = 0.99 the position is 9.9, so index 9 is returned. An empty vector gives 0.
double Quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

int RunLoad(const Target& target, const LoadConfig& config) {
    // Clients are spread over `threads` loops: one loop for thousands of clients would itself
    // be the slowest part of the measurement.
    const int threads = std::clamp(config.threads, 1, 16);
    // One record more than `threads`, for the extra worker that carries the HTTP load and the
    // abusers.
    std::vector<LoadStats> perThread(static_cast<size_t>(threads) + 1);
    const int64_t startNs = NowNs();
    // Clients come in over a second or so; each runs `seconds` from when all have started.
    const int64_t rampNs = static_cast<int64_t>(config.clients) * 1000000LL;
    // With 200 clients and 10 seconds the ramp takes 200 ms, and the end lies 10.2 seconds after
    // the start.
    const int64_t endNs = startNs + rampNs + static_cast<int64_t>(config.seconds * 1e9);
    // Runs on several threads at once. It shares `config`, `target` and the end time read-only and
    // writes just to its own record.
    const auto worker = [&](int w) {
        // Declared first so that it is destroyed last, after the clients and timers that refer to
        // it.
        asio::io_context io(1);
        LoadStats& stats = perThread[static_cast<size_t>(w)];
        std::vector<std::shared_ptr<LoadClient>> clients;
        std::vector<std::shared_ptr<Abuser>> abusers;
        // The last loop carries the HTTP load and the abusers alone, apart from the racers.
        for (int i = w; i < config.clients && w < threads; i += threads) {
            // Clients are dealt out in turn: with four threads, worker 1 takes numbers 1, 5, 9 and
            // so on.
            clients.push_back(std::make_shared<LoadClient>(io, config, stats, i, endNs));
            clients.back()->Start(target);
            // Waits `threads` milliseconds per client while serving those already started. Four
            // workers pausing 4 ms each still make one new client per millisecond overall.
            io.run_for(std::chrono::milliseconds(threads));
        }
        asio::steady_timer httpTimer(io);
        int httpIndex = 0;
        double reportDebt = 0, listDebt = 0;
        std::function<void()> httpTick = [&] {
            if (NowNs() >= endNs) return;
            // Each turn adds a hundredth of the per-second rate, and whole units become requests.
            // At 30 per second the debt grows by 0.3, so the fourth turn reaches 1.2, sends one
            // request and carries 0.2 over.
            reportDebt += config.reportsPerS / 100;
            listDebt += config.listsPerS / 100;
            for (; reportDebt >= 1; reportDebt -= 1) std::make_shared<HttpLoad>(io, stats, target, false, httpIndex++)->Start();
            for (; listDebt >= 1; listDebt -= 1) std::make_shared<HttpLoad>(io, stats, target, true, httpIndex++)->Start();
            httpTimer.expires_after(std::chrono::milliseconds(10));
            httpTimer.async_wait([&](beast::error_code ec) { if (!ec) httpTick(); });
        };
        // True just for the extra worker, whose number is one past the last worker with racing
        // clients.
        if (w == threads) {
            for (int i = 0; i < config.abusers; ++i) {
                abusers.push_back(std::make_shared<Abuser>(io, stats, i, endNs, target));
                abusers.back()->Start();
            }
            if (config.reportsPerS > 0 || config.listsPerS > 0) httpTick();
        }
        // Polled, never parked in the kernel's wait: each picture the server sends to a
        // sleeping client thread would cost the server a wake-up of that thread (loopback
        // delivers in the sender's time), which a remote client never costs it.
        const int64_t stopNs = endNs + 3000000000LL;
        // Goes on for up to three seconds past the end so that closes and late answers are still
        // handled. The loop counts as stopped once it has no work left, which ends the wait
        // sooner.
        while (NowNs() < stopNs && !io.stopped()) {
            if (io.poll() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::vector<std::thread> pool;
    // Starts workers 1 to `threads`, while worker 0 runs on the calling thread. With one thread,
    // worker 0 has the racers and worker 1 the rest.
    for (int w = 1; w <= threads; ++w) pool.emplace_back(worker, w);
    worker(0);
    // The records may be read only after every worker has ended.
    for (auto& t : pool) t.join();

    LoadStats stats;
    for (auto& s : perThread) {
        stats.opened += s.opened;
        stats.matched += s.matched;
        stats.outcomes += s.outcomes;
        stats.errors += s.errors;
        stats.closedEarly += s.closedEarly;
        stats.sent += s.sent;
        stats.received += s.received;
        stats.httpSent += s.httpSent;
        stats.httpOk += s.httpOk;
        stats.httpRefused += s.httpRefused;
        stats.httpFailed += s.httpFailed;
        stats.abuseSent += s.abuseSent;
        // The samples themselves are merged, since quantiles of separate threads cannot be
        // combined into one for the whole run.
        stats.latencyMs.insert(stats.latencyMs.end(), s.latencyMs.begin(), s.latencyMs.end());
        stats.listMs.insert(stats.listMs.end(), s.listMs.begin(), s.listMs.end());
    }
    const double p50 = Quantile(stats.latencyMs, 0.5), p99 = Quantile(stats.latencyMs, 0.99),
                 pmax = Quantile(stats.latencyMs, 1.0), list99 = Quantile(stats.listMs, 0.99);
    // Prints everything on one line of name=value pairs. Pictures still on their way when the run
    // ends count as lost.
    std::cout << "clients=" << config.clients << " opened=" << stats.opened << " matched=" << stats.matched
              << " outcomes=" << stats.outcomes << " errors=" << stats.errors << " closed_early=" << stats.closedEarly
              << " pictures_sent=" << stats.sent << " pictures_received=" << stats.received
              << " pictures_lost=" << (stats.sent > stats.received ? stats.sent - stats.received : 0)
              << " relay_p50_ms=" << p50 << " relay_p99_ms=" << p99 << " relay_max_ms=" << pmax
              << " http_sent=" << stats.httpSent << " http_ok=" << stats.httpOk << " http_refused=" << stats.httpRefused
              << " http_failed=" << stats.httpFailed << " list_p99_ms=" << list99 << " abuse_sent=" << stats.abuseSent
              << std::endl;
    // Does not depend on the figures; whoever runs the test has to judge the printed line.
    return 0;
}

}  // namespace

// Returns 2 for a usage error; otherwise the status comes from the chosen mode, or is 0 after the
// help text.
int main(int argc, char** argv) {
    Target target;
    std::string scriptPath, portFile;
    LoadConfig load;
    bool loadMode = false;
    // Options come in pairs of name and value, so the index moves by two. The second half of the
    // condition lets --help stand last without a value.
    for (int i = 1; i + 1 < argc || (i < argc && std::string(argv[i]) == "--help"); i += 2) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << "usage: trolvane-roomctl --server 127.0.0.1:PORT | --port-file F\n"
                         "  --script FILE                      run one scripted peer\n"
                         "  --clients N --seconds S [--pictures HZ] [--picture-bytes B]\n"
                         "  [--abusers N] [--reports R] [--lists L] [--threads T]   load on loopback\n";
            return 0;
        }
        const std::string value = argv[i + 1];
        if (arg == "--server") {
            const size_t colon = value.rfind(':');
            // The comma operator prints the message and then yields 2 as the exit status.
            if (colon == std::string::npos) return std::cerr << "roomctl: --server HOST:PORT\n", 2;
            target.host = value.substr(0, colon);
            target.port = value.substr(colon + 1);
        } else if (arg == "--port-file") portFile = value;
        else if (arg == "--script") scriptPath = value;
        else if (arg == "--clients") { load.clients = std::stoi(value); loadMode = true; }
        else if (arg == "--seconds") load.seconds = std::stod(value);
        else if (arg == "--pictures") load.pictureHz = std::stod(value);
        else if (arg == "--picture-bytes") load.pictureBytes = std::stoul(value);
        else if (arg == "--abusers") load.abusers = std::stoi(value);
        else if (arg == "--reports") load.reportsPerS = std::stod(value);
        else if (arg == "--lists") load.listsPerS = std::stod(value);
        else if (arg == "--threads") load.threads = std::stoi(value);
        else return std::cerr << "roomctl: unknown option " << arg << "\n", 2;
    }
    // Replaces the port from --server but not the host. The server's own --port-file writes such a
    // file, which helps when it was told to pick a free port.
    if (!portFile.empty()) {
        std::ifstream in(portFile);
        in >> target.port;
    }
    // Used only if the options gave no port, so the command line wins over the environment.
    if (const char* server = std::getenv("TROLVANE_SERVER"); server && target.port.empty()) {
        // The bot host's address for its bots (HOST:PORT).
        const std::string value = server;
        const size_t colon = value.rfind(':');
        if (colon != std::string::npos) {
            target.host = value.substr(0, colon);
            target.port = value.substr(colon + 1);
        }
    }
    // Checked after the options and the environment have been read, so it covers a host from
    // either source.
    if (target.host != "127.0.0.1" && target.host != "localhost") {
        std::cerr << "roomctl: loopback only (127.0.0.1)\n";
        return 2;
    }
    if (target.port.empty()) return std::cerr << "roomctl: --server or --port-file needed\n", 2;
    // Bounds: this is a test tool for one machine.
    load.clients = std::clamp(load.clients, 1, 5000);
    load.abusers = std::clamp(load.abusers, 0, 500);
    load.seconds = std::clamp(load.seconds, 0.1, 120.0);
    load.pictureHz = std::clamp(load.pictureHz, 0.0, 30.0);
    // The lower bound of 64 is above the 49 bytes that MakePicture needs at least, so the
    // requested size is met exactly.
    load.pictureBytes = std::clamp<size_t>(load.pictureBytes, 64, Protocol::kMessageMax - 8);
    load.reportsPerS = std::clamp(load.reportsPerS, 0.0, 2000.0);
    load.listsPerS = std::clamp(load.listsPerS, 0.0, 2000.0);
    // Giving --clients selects the load test even if a script was named too.
    if (loadMode) return RunLoad(target, load);
    if (scriptPath.empty()) return std::cerr << "roomctl: --script or --clients needed\n", 2;
    std::vector<std::string> lines;
    // A dash as the script path reads the commands from standard input.
    std::ifstream in(scriptPath == "-" ? "/dev/stdin" : scriptPath);
    if (!in) return std::cerr << "roomctl: cannot read " << scriptPath << "\n", 2;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Created before the script, whose timers and peer refer to it, and therefore destroyed after
    // it.
    asio::io_context io(1);
    Script script(io, target, std::move(lines));
    return script.Run();
}
