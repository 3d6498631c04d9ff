#pragma once
// What a piece of code logs (stderr), for tests of the content error policy.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

// Runs `run` with stderr captured; returns what it logged.
inline std::string Logged(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

inline int CountLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
