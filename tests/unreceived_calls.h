#pragma once
// For tests of the reporting itself: while alive, calls by name that reach nothing are
// collected here instead of failing the test.

#include <string>
#include <vector>

#include "platform/core/core.h"

class CollectUnreceivedCalls {
public:
    CollectUnreceivedCalls()
        : previous_(SetUnreceivedCallHandler([this](std::string_view m) { messages.emplace_back(m); })) {}
    ~CollectUnreceivedCalls() { SetUnreceivedCallHandler(std::move(previous_)); }
    CollectUnreceivedCalls(const CollectUnreceivedCalls&) = delete;
    CollectUnreceivedCalls& operator=(const CollectUnreceivedCalls&) = delete;

    std::vector<std::string> messages;

private:
    std::function<void(std::string_view)> previous_;
};
