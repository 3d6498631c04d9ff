// Static files under --web-root (the browser build), served on the API's own origin. Only what
// lies inside the root after every symbolic link is resolved is ever served.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Server {

inline constexpr uint64_t kStaticFileMax = 256ull * 1024 * 1024;  // bytes of one served file

struct StaticFile {
    int status = 404;              // 200, 400 (bad path), 404 (none), 413 (over kStaticFileMax)
    std::filesystem::path path;    // the file to send (maybe its .gz twin)
    std::string contentType;
    bool gzip = false;             // send with Content-Encoding: gzip
};

// The canonical root, or "" when `root` is no folder.
std::filesystem::path StaticRoot(const std::filesystem::path& root);

// Resolves a request path (no query; %-escapes still in) below `root` (canonical, from
// StaticRoot). "/" and folders mean their index.html. `acceptGzip`: the client takes gzip, so a
// precompressed twin "NAME.gz" is sent in NAME's place when there is one.
StaticFile ResolveStatic(const std::filesystem::path& root, std::string_view path, bool acceptGzip);

// Whether an Accept-Encoding header value allows gzip (not with q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace Server
