#pragma once
// Scratch folders and file reads shared by the program's tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// An empty folder of its own under the build's scratch area.
inline std::filesystem::path TempDir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    auto dir = std::filesystem::path(base ? base : "/tmp") / ("app-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
