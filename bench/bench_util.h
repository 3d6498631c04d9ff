#pragma once
// Small timing helpers for the benchmarks: each reports ratios measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {
using Clock = std::chrono::steady_clock;

// Runs `body` `iterations` times, `repeats` times over, and returns the best mean in µs.
template <class Body>
double BestMeanMicros(int iterations, int repeats, Body body) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < iterations; ++i) body();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
        best = std::min(best, us);
    }
    return best;
}
}  // namespace bench
