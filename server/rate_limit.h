// Token buckets: `rate` tokens per second up to `burst`, one taken per event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Server {

struct TokenBucket {
    double tokens = -1;  // -1: not yet used, starts full
    int64_t lastMs = 0;

    // Takes one token at `nowMs`; false (and the seconds until one is back) when empty.
    bool Take(double rate, double burst, int64_t nowMs, double* waitS = nullptr) {
        if (tokens < 0) {
            tokens = burst;
        } else {
            tokens = std::min(burst, tokens + rate * static_cast<double>(nowMs - lastMs) / 1000.0);
        }
        lastMs = nowMs;
        if (tokens >= 1) {
            tokens -= 1;
            return true;
        }
        if (waitS) *waitS = rate > 0 ? (1 - tokens) / rate : 3600;
        return false;
    }
    // True when a token is there, without taking it.
    bool Ready(double rate, double burst, int64_t nowMs) const {
        if (tokens < 0) return burst >= 1;
        return std::min(burst, tokens + rate * static_cast<double>(nowMs - lastMs) / 1000.0) >= 1;
    }
};

// Buckets by key (an address, an id hash), pruned of refilled entries now and then so a flood
// of keys cannot grow it without bound.
class BucketMap {
public:
    BucketMap(double rate, double burst) : rate_(rate), burst_(burst) {}

    bool Take(const std::string& key, int64_t nowMs, double* waitS = nullptr) {
        if (buckets_.size() >= kMaxKeys) Prune(nowMs);
        if (buckets_.size() >= kMaxKeys) {  // still full of live keys: refuse newcomers
            if (waitS) *waitS = 1;
            return buckets_.count(key) && buckets_[key].Take(rate_, burst_, nowMs, waitS);
        }
        return buckets_[key].Take(rate_, burst_, nowMs, waitS);
    }
    bool Ready(const std::string& key, int64_t nowMs) const {
        const auto it = buckets_.find(key);
        return it == buckets_.end() ? burst_ >= 1 : it->second.Ready(rate_, burst_, nowMs);
    }
    // Drops buckets that have refilled: they behave exactly like new ones.
    void Prune(int64_t nowMs) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double t = std::min(burst_, it->second.tokens + rate_ * static_cast<double>(nowMs - it->second.lastMs) / 1000.0);
            it = t >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    size_t size() const { return buckets_.size(); }

    static constexpr size_t kMaxKeys = 200000;

private:
    double rate_, burst_;
    std::unordered_map<std::string, TokenBucket> buckets_;
};

}  // namespace Server
