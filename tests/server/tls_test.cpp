// The server over TLS with a certificate made here: the client checks the chain against that
// certificate, so an answer proves the server used it.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "process.h"

namespace {

using namespace TestServer;

// One request over TLS to 127.0.0.1:port, trusting only `caFile`; the reply until the server
// closes (or the first 101 reply's header, which leaves the connection open).
Reply TlsRaw(int port, const std::string& caFile, const std::string& request) {
    // Returned as it is when the certificate cannot be loaded or the connection fails, so callers
    // see a reply without the expected status.
    Reply reply;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // With SSL_VERIFY_PEER the client's handshake fails when the chain does not verify, so no
    // request is sent to a server with another certificate.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The certificate is self-signed, so the same file serves as its own trust anchor.
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        SSL_CTX_free(ctx);
        return reply;
    }
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        SSL_CTX_free(ctx);
        return reply;
    }
    timeval timeout{10, 0};
    // Bounds each wait for data at 10 seconds, so a server that goes silent ends the read instead
    // of hanging the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string all;
    // A failed handshake or write skips the reading and leaves all empty, and the empty text is
    // what gets parsed.
    if (SSL_connect(ssl) == 1 &&
        SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        char buf[4096];
        int n;
        // Zero or less covers a close, an error and the receive timeout alike; whatever arrived
        // before it is still parsed.
        while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) {
            all.append(buf, static_cast<size_t>(n));
            // After a 101 the server keeps the connection open, so without this break the loop
            // would sit until the receive timeout. The blank line shows that the header is
            // complete even when it came in several reads.
            if (all.rfind("HTTP/1.1 101", 0) == 0 && all.find("\r\n\r\n") != std::string::npos) break;
        }
    }
    // SSL_set_fd does not hand over ownership of the socket, so SSL_free leaves it open and it is
    // closed separately.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return ParseReply(all);
}

TEST(Tls, ReportsListsAndTheRoomUpgradeOverTls) {
    const auto dir = TempDir("tls");
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // Makes a key and a self-signed certificate for the loopback address. With -nodes the key is
    // stored unencrypted, so it can be loaded without a passphrase.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                             "subjectAltName=IP:127.0.0.1 -days 2 -keyout " + key + " -out " + cert + " >" +
                             (dir / "openssl.log").string() + " 2>&1";
    // The tool's output goes to a log file, which is printed if the command fails.
    ASSERT_EQ(std::system(make.c_str()), 0) << ReadFile(dir / "openssl.log");
    Server server(dir, {"--tls-cert", cert, "--tls-key", key});
    ASSERT_GT(server.port(), 0) << server.Log();

    const std::string body = "table=useTrolvane&idUser=tls-1&name=Ann&avatar=Null&score=500&country=CZ&win=0&lose=0&fail=0";
    // Asking for Connection: close matters here, since TlsRaw reads until the server closes; a
    // connection kept alive would hold it up to the receive timeout.
    const Reply report = TlsRaw(server.port(), cert,
                                "POST /score HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(report.status, 200) << report.body;
    EXPECT_EQ(Element(report.body, "best"), "500");
    // A new connection reads back the score that the previous one reported, so the list has
    // exactly one entry, 500.
    const Reply list = TlsRaw(server.port(), cert,
                              "GET /scores?table=useTrolvane&list=world HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Elements(list.body, "score"), (std::vector<std::string>{"500"})) << list.body;
    // Sends no Connection: close, because the Connection header has to carry Upgrade; TlsRaw stops
    // by itself at the end of the 101 header.
    const Reply upgrade = TlsRaw(server.port(), cert,
                                 "GET /room HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Protocol: trolvane.room.1\r\nOrigin: https://127.0.0.1\r\n\r\n");
    EXPECT_EQ(upgrade.status, 101) << upgrade.headers;

    // Plain HTTP on the TLS port gets no answer in clear, and the server goes on.
    const Reply plain = Get(server.port(), "/health");
    EXPECT_NE(plain.status, 200);
    EXPECT_EQ(plain.headers.find("<status>"), std::string::npos);
    // Asked over TLS after the plain request, so an OK shows the listener survived the failed
    // handshake.
    const Reply health = TlsRaw(server.port(), cert, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Element(health.body, "status"), "OK");
    EXPECT_EQ(server.Stop(), 0);
}

// Each bad set of options must end the process with a nonzero code, a message in the log and no
// port file.
TEST(Tls, BadKeyOrCertificateStopsTheServer) {
    const auto dir = TempDir("tls-bad");
    std::ofstream(dir / "junk.pem") << "not a certificate";
    const std::string junk = (dir / "junk.pem").string();
    // The first case names files that exist but hold no PEM data; the second gives a certificate
    // without its key.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--tls-cert", junk, "--tls-key", junk}, "--tls-cert"},
        {{"--tls-cert", junk}, "go together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Both cases use the same port file path, so a file left by the first would spoil the
        // existence check of the second.
        std::filesystem::remove(dir / "port");
        // The server is spawned directly rather than through the Server helper, since here it is
        // the exit code of a failed start that counts.
        std::vector<std::string> argv = {TROLVANE_SERVER_BIN, "--listen", "127.0.0.1:0", "--port-file",
                                         (dir / "port").string(), "--data-dir", (dir / "data").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const int code = WaitFor(Spawn(argv, dir / "log"), 10);
        EXPECT_NE(code, 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "port")) << "never a half-start";
        EXPECT_NE(ReadFile(dir / "log").find(c.message), std::string::npos) << ReadFile(dir / "log");
    }
}

}  // namespace
