// The cluster's bus on Redis: hiredis's asynchronous client driven by the server's own Asio
// loop (no thread of its own), one connection for commands and one subscribed to this node's
// channel, reconnected with backoff while Redis is away.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cluster.h"

namespace boost::asio {
class io_context;
}

namespace Server {

struct RedisEvents {
    std::function<void(std::string_view payload)> message;  // published on the channel
    std::function<void()> up, down;                          // both connections ready / one lost
    std::function<void(const std::string&)> log;
};

// `address`: a unix socket path (with a '/') or HOST:PORT. Connecting starts at once.
std::unique_ptr<Bus> OpenRedisBus(boost::asio::io_context& io, const std::string& address, const std::string& channel,
                                  RedisEvents events);

}  // namespace Server
