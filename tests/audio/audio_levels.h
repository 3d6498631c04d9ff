#pragma once
// What the audio tests share: a silent output for each test, and level measurements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"

struct Levels {
    double peak = 0, rms = 0;  // fractions of full scale
    int fullScale = 0;         // samples at the limit (a clipped render)
};

inline Levels Measure(const std::vector<int16_t>& s) {
    Levels l;
    double sum = 0;
    for (int16_t v : s) {
        l.peak = std::max(l.peak, std::abs(double(v)) / 32768.0);
        sum += double(v) * v;
        l.fullScale += v == 32767 || v == -32768;
    }
    l.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size())) / 32768.0;
    return l;
}

// A fraction of full scale in dBFS.
inline double Db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

// Each test runs on the silent output and leaves no clips behind.
class SilentAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        AudioSettings settings;
        settings.silent = true;
        Audio::Init(settings);
    }
    void TearDown() override {
        Audio::Shutdown();
        Assets::Clear();
    }
};
