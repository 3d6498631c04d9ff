/*
 * Maps a request path to a file on disk and settles the status, content type and gzip choice;
 * opening and sending the file is left to the caller. StaticRoot has to run first, because the
 * containment test compares path components against a root that is already canonical.
 * ResolveStatic then decodes the path once, checks it segment by segment, and tests the file and
 * its .gz twin where they really lie after links are followed. AcceptsGzip turns a request header
 * into the kind of flag ResolveStatic takes.
 */
#include "static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace Server {
namespace fs = std::filesystem;

namespace {

// %XX escapes only: '+' is a plus in a path. nullopt on a bad escape, NUL or backslash.
std::optional<std::string> DecodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Both digits must lie inside the path, so a trailing "%4" fails. The digit test comes
            // before stoi, which would read "4g" as 4 and throw on "zz".
            if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
                return std::nullopt;
            c = static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        // Tested after decoding, so %00 and %5C are refused like the raw characters. Decoding is a
        // single pass: "%252e" becomes "%2e" and stays that way.
        if (c == '\0' || c == '\\') return std::nullopt;
        out += c;
    }
    return out;
}

// Compares whole components, so /srv/web2 is not inside /srv/web although the text is a prefix.
// Both paths must be canonical, since a ".." left in `p` would still match.
bool Inside(const fs::path& root, const fs::path& p) {
    const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

// The file `candidate` names after every link is followed, when it is a regular file in `root`.
std::optional<fs::path> RegularInside(const fs::path& root, const fs::path& candidate) {
    std::error_code ec;
    // canonical needs an existing path, so a missing file shows up here as an error.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !Inside(root, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
    return real;
}

std::string ContentType(const fs::path& name) {
    static const std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"}, {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".txt", "text/plain; charset=utf-8"}, {".data", "application/octet-stream"},
        {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".woff2", "font/woff2"}, {".ogg", "audio/ogg"},
        {".wav", "audio/wav"}, {".xml", "application/xml; charset=utf-8"},
    }};
    std::string ext = name.extension().string();
    // The table is lower case, so "LOGO.PNG" has to become ".png" to match.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

}  // namespace

fs::path StaticRoot(const fs::path& root) {
    std::error_code ec;
    const fs::path real = fs::canonical(root, ec);
    if (ec || !fs::is_directory(real, ec)) return {};
    return real;
}

StaticFile ResolveStatic(const fs::path& root, std::string_view path, bool acceptGzip) {
    StaticFile out;
    const auto decoded = DecodePath(path);
    // An empty root answers 404 even to a malformed path; with a root, a malformed path gets 400.
    if (root.empty() || !decoded || decoded->empty() || (*decoded)[0] != '/') {
        out.status = root.empty() ? 404 : 400;
        return out;
    }
    // Segment by segment: no "." or "..", no empty ones inside; hidden files are not served.
    fs::path relative;
    size_t at = 1;
    bool folder = false;
    // "<=" lets a trailing slash be seen: "/a/" ends with an empty segment at the very end and
    // means a folder. In "/a//b" the empty segment still has a slash after it and gets 400.
    while (at <= decoded->size()) {
        const size_t slash = decoded->find('/', at);
        const std::string segment = decoded->substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (slash == std::string::npos && segment.empty()) {
            folder = true;
            break;
        }
        if (segment.empty() || segment == "." || segment == "..") {
            out.status = 400;
            return out;
        }
        // `out` still holds its default 404, so a hidden name answers like a missing one.
        if (segment[0] == '.') return out;
        relative /= segment;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    fs::path candidate = root / relative;
    std::error_code ec;
    if (folder || fs::is_directory(candidate, ec)) candidate /= "index.html";
    const auto real = RegularInside(root, candidate);
    if (!real) return out;
    out.path = *real;
    // Typed by the requested name, before the twin is chosen: ".gz" is not in the table and would
    // give application/octet-stream.
    out.contentType = ContentType(candidate);
    if (acceptGzip) {
        fs::path twin = candidate;
        twin += ".gz";
        if (const auto gz = RegularInside(root, twin)) {
            out.path = *gz;
            out.gzip = true;
        }
    }
    // Measures the file really chosen, so a twin counts with its compressed size. Exactly
    // kStaticFileMax bytes still passes.
    const auto size = fs::file_size(out.path, ec);
    out.status = ec ? 404 : size > kStaticFileMax ? 413 : 200;
    return out;
}

bool AcceptsGzip(std::string_view header) {
    size_t at = 0;
    while (at <= header.size()) {
        const size_t comma = std::min(header.find(',', at), header.size());
        std::string_view item = header.substr(at, comma - at);
        at = comma + 1;
        const size_t semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
        while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
        if (coding != "gzip" && coding != "x-gzip") continue;
        if (semi == std::string_view::npos) return true;
        std::string params(item.substr(semi + 1));
        // Without spaces "q = 0" reads as "q=0". The search starts after "q=", so "q=0.5" stops at
        // the 5 and is accepted.
        params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
        // q=0, q=0.0, q=0.000: refused.
        if (params.rfind("q=0", 0) == 0 && params.find_first_not_of("0.", 2) == std::string::npos) return false;
        return true;
    }
    return false;
}

}  // namespace Server
