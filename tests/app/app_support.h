#pragma once
// Scratch folders and file reads shared by the program's tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/core.h"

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

// What a run of the program left: its exit status and its dumps by script time.
struct Played {
    int status = -1;
    std::map<double, Json> dumps;  // by script time
    const Json& at(double t) const {
        static const Json none;
        auto it = dumps.find(t);
        return it == dumps.end() ? none : it->second;
    }
};
