// The web root: which request paths reach which file, and which never leave the root.
#include <gtest/gtest.h>

#include <fstream>

#include "process.h"
#include "static_files.h"

namespace {

namespace fs = std::filesystem;

// Builds a web root with a sibling directory outside it and symlinks pointing both ways, then runs
// a table of request paths through ResolveStatic. StaticRoot has to succeed first, because each
// case resolves against the path it returns.
TEST(StaticFiles, PathsStayInsideTheRoot) {
    const fs::path dir = TestServer::TempDir("static");
    const fs::path root = dir / "web";
    fs::create_directories(root / "sub");
    fs::create_directories(dir / "outside");
    for (const char* name : {"index.html", "app.wasm", "app.wasm.gz", "sub/index.html", ".secret", "a+b.txt"})
        std::ofstream(root / name) << name;
    std::ofstream(dir / "outside" / "secret.txt") << "secret";
    // Three links: to an outside file, to an outside directory, and to a file within the root. The
    // cases expect 404 through the first two; the third must answer with its target app.wasm, not
    // with the link's name.
    fs::create_symlink(dir / "outside" / "secret.txt", root / "link-out");
    fs::create_symlink(dir / "outside", root / "dirlink");
    fs::create_symlink(root / "app.wasm", root / "link-in");
    std::ofstream(root / "big.data").close();
    // One byte past kStaticFileMax is the smallest size over the limit, and the case for it
    // expects 413.
    fs::resize_file(root / "big.data", Server::kStaticFileMax + 1);  // sparse: no disk used
    const fs::path real = Server::StaticRoot(root);
    ASSERT_FALSE(real.empty());
    // A directory that does not exist gives an empty path, which is how StaticRoot reports
    // failure.
    EXPECT_TRUE(Server::StaticRoot(dir / "none").empty());

    const struct {
        const char* path;
        bool gzip;
        int status;
        const char* file;  // relative to the root, for 200
        // An empty string here means the type is not compared for that case.
        const char* type;
    } cases[] = {
        {"/", false, 200, "index.html", "text/html; charset=utf-8"},
        {"/app.wasm", false, 200, "app.wasm", "application/wasm"},
        {"/app.wasm", true, 200, "app.wasm.gz", "application/wasm"},
        {"/index.html", true, 200, "index.html", "text/html; charset=utf-8"},  // no twin: as it is
        {"/sub/", false, 200, "sub/index.html", ""},
        {"/sub", false, 200, "sub/index.html", ""},
        {"/a+b.txt", false, 200, "a+b.txt", "text/plain; charset=utf-8"},
        {"/link-in", false, 200, "app.wasm", ""},
        {"/../outside/secret.txt", false, 400, "", ""},
        {"/%2e%2e/outside/secret.txt", false, 400, "", ""},
        {"/sub/../index.html", false, 400, "", ""},
        {"/./index.html", false, 400, "", ""},
        {"//etc/passwd", false, 400, "", ""},
        {"/%2Fetc%2Fpasswd", false, 400, "", ""},
        {"/index.html%00.png", false, 400, "", ""},
        {"/sub%5c..%5cindex.html", false, 400, "", ""},
        {"/%zz", false, 400, "", ""},
        {"index.html", false, 400, "", ""},
        {"/link-out", false, 404, "", ""},
        {"/dirlink/secret.txt", false, 404, "", ""},
        {"/.secret", false, 404, "", ""},
        {"/missing.js", false, 404, "", ""},
        {"/big.data", false, 413, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + std::string(c.gzip ? " (gzip)" : ""));
        const Server::StaticFile f = Server::ResolveStatic(real, c.path, c.gzip);
        EXPECT_EQ(f.status, c.status);
        // A refusal is judged by its status alone, so path, gzip and contentType are not compared
        // for it.
        if (c.status != 200) continue;
        EXPECT_EQ(f.path, real / c.file);
        // The expected flag comes from the file name: app.wasm.gz wants true, while index.html
        // wants false even though that request accepted gzip.
        EXPECT_EQ(f.gzip, std::string(c.file).ends_with(".gz"));
        if (*c.type) {
            EXPECT_EQ(f.contentType, c.type);
        }
    }
}

// The coding must match as a whole name, so gzipx is no match, and a zero weight turns gzip off
// however many decimals it has.
TEST(StaticFiles, AcceptEncoding) {
    const struct {
        const char* header;
        bool gzip;
    } cases[] = {
        {"gzip", true}, {"deflate, gzip;q=0.5", true}, {"x-gzip", true}, {"br,gzip", true},
        {"gzip;q=0", false}, {"gzip; q=0.000", false}, {"br", false}, {"", false}, {"gzipx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Server::AcceptsGzip(c.header), c.gzip) << c.header;
}

}  // namespace
