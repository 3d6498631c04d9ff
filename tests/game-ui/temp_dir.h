#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// An empty folder of that name in the tests' scratch folder (TROLVANE_TEST_TMP, else /tmp).
inline std::filesystem::path FreshTempDir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    auto dir = std::filesystem::path(base ? base : "/tmp") / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
