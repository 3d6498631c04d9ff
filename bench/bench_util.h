#pragma once
// Small timing helpers for the benchmarks: each reports ratios measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/render/render.h"
#include "platform/ui/ui.h"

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

// The null renderer (real texture ids and the renderer's own copy of every UI vertex, no GPU in
// the way) at a phone-shaped 450 × 800 and the UI system; false, with a line naming `bench`,
// when the renderer does not start.
inline bool StartNullUi(const char* bench) {
    RenderOptions options;
    options.headless = true;
    options.width = 450;
    options.height = 800;
    if (!Renderer::Init(options)) {
        std::printf("%s: the null renderer did not start: %s\n", bench, Renderer::lastError().c_str());
        return false;
    }
    Input::SetScreenSize({450, 800});
    Ui::Init();
    return true;
}
}  // namespace bench
