/*
 * Runs WebRequest against a real loopback server, with a fresh fixture and server for each test. A
 * test sets up routes, starts a request, drives it with PollAll from the test thread through
 * PollUntilDone, then checks status, error and body. Requests that a test doesn't release itself
 * are collected in TearDown, which also checks that none stays active.
 */
#include "platform/services/services.h"
#include "services/test_support.h"

#include <algorithm>

using Clock = std::chrono::steady_clock;

namespace {

struct WebTest : testing::Test {
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the requests are let go
        // while the server is still up. This also covers tests that leave early through a failed
        // ASSERT.
        WebRequest::ReleaseAll();
        EXPECT_EQ(0u, WebRequest::ActiveCount());
    }

    // Polls as the frame loop does (once a millisecond here) until request is done or
    // seconds have passed; returns the longest single PollAll.
    static double PollUntilDone(WebRequest* request, double seconds = 5) {
        // Only the time inside PollAll is measured, not the sleep between rounds. Running out of
        // time is not reported here, so callers must check isDone themselves.
        double worst = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!request->isDone() && Clock::now() < end) {
            const auto start = Clock::now();
            WebRequest::PollAll();
            worst = std::max(worst, std::chrono::duration<double>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return worst;
    }

    // An address on this machine where nothing listens (a port just bound and released).
    static std::string ClosedPortUrl() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in address is 0, so the kernel chooses a free one. The socket never listens,
        // and after close a connection to that port finds nobody there.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }

    static std::string PercentDecode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Turns %41 into "A"; a percent sign without two characters after it is kept as it is.
            // A plus sign is not turned into a space, so the form test passes only if spaces
            // arrive as %20.
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    TestHttpServer server;
};

}  // namespace

// An HTTP error status must still deliver the server's body, with the error text naming the
// status. /missing has no route, so it gets the server's built-in 404 answer. The row with a query
// reaches the /hello route because the server drops the query for its lookup.
TEST_F(WebTest, AnswersCarryStatusBodyAndError) {
    server.Route("/hello", TestHttpServer::Body("hello there"));
    server.Route("/gone", TestHttpServer::Body("gone", 410));
    struct Case {
        std::string path;
        int status;
        std::string error;
        std::string body;
    };
    const Case cases[] = {
        {"/hello", 200, "", "hello there"},
        {"/hello?latlng=50.08,14.42&sensor=true", 200, "", "hello there"},
        {"/missing", 404, "HTTP 404", "no such page"},
        {"/gone", 410, "HTTP 410", "gone"},
    };
    for (const Case& c : cases) {
        WebRequest* request = WebRequest::Get(server.Url(c.path));
        PollUntilDone(request);
        ASSERT_TRUE(request->isDone()) << c.path;
        EXPECT_EQ(c.status, request->status()) << c.path;
        EXPECT_EQ(c.error, request->error()) << c.path;
        EXPECT_EQ(c.body, request->body()) << c.path;
        request->Release();
    }
    EXPECT_EQ(0u, WebRequest::ActiveCount());
}

TEST_F(WebTest, FormFieldsArriveEncodedAndInOrder) {
    server.Route("/score", TestHttpServer::Body("ok"));
    // The values hold characters that carry meaning in a form body, bytes outside ASCII, a line
    // break and an empty string. The last name contains both separators, so names need encoding
    // just as values do.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"table", "useTrolvane"},
        {"name", "Ann & Bob = 1+1 ?%"},
        {"avatar", "Null"},
        {"country", "ÇZ;\n"},
        {"score", ""},
        {"odd name=&", "x"},
    };
    WebRequest* request = WebRequest::PostForm(server.Url("/score"), fields);
    PollUntilDone(request);
    ASSERT_EQ("", request->error());
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    const auto& received = requests[0];
    EXPECT_EQ("POST", received.method);
    EXPECT_EQ("application/x-www-form-urlencoded", received.headers.at("content-type"));

    std::vector<std::pair<std::string, std::string>> decoded;
    std::stringstream pairs(received.body);
    // Split first, decode afterwards: an encoded & or = inside a field would otherwise look like a
    // separator. The empty score must still arrive with its equals sign, or the ASSERT below stops
    // the test.
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const size_t equals = pair.find('=');
        ASSERT_NE(std::string::npos, equals) << received.body;
        decoded.emplace_back(PercentDecode(pair.substr(0, equals)), PercentDecode(pair.substr(equals + 1)));
    }
    EXPECT_EQ(fields, decoded) << received.body;
}

TEST_F(WebTest, SilentServerTimesOut) {
    server.Route("/hang", TestHttpServer::Hang());
    const auto start = Clock::now();
    WebRequest* request = WebRequest::Get(server.Url("/hang"), {.timeoutSeconds = 0.3});
    PollUntilDone(request);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ("timeout", request->error());
    // The lower bound shows that the request really waited for its limit and didn't fail at once
    // for another reason. It sits a little under 0.3 s to leave room for timer differences.
    EXPECT_GE(took, 0.25);
    // Typically 0.30 s; the bound is ten times that, for a loaded machine.
    EXPECT_LT(took, 3.0);
}

TEST_F(WebTest, OversizedAnswersAreCutOff) {
    server.Route("/announced", TestHttpServer::Announce(5 * 1024 * 1024));  // beyond the 4 MiB default
    server.Route("/endless", TestHttpServer::Endless());
    struct Case {
        std::string path;
        size_t limit;
    };
    // Covers both ways of going over: a length announced up front, and a chunked stream that gives
    // no total. With 16384-byte chunks the 100000 limit is passed in the seventh, as six make
    // 98304.
    for (const Case& c : {Case{"/announced", WebRequestOptions{}.maxBodyBytes}, Case{"/endless", 100000}}) {
        WebRequest* request = WebRequest::Get(server.Url(c.path), {.maxBodyBytes = c.limit});
        PollUntilDone(request);
        ASSERT_TRUE(request->isDone()) << c.path;
        EXPECT_EQ("too large", request->error()) << c.path;
        // Whatever part of the body was kept must stay within the limit, not just be flagged as
        // too large.
        EXPECT_LE(request->body().size(), c.limit) << c.path;
        request->Release();
    }
}

TEST_F(WebTest, OnlyWebAddressesAreFetched) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "javascript:alert(1)",
                            "Null", "", "http://", "/relative/path", "http://exa mple.com/", "http://a.b/\n",
                            "dict://127.0.0.1:11211/stat", "HTTP:/one-slash"}) {
        EXPECT_FALSE(IsWebAddress(url)) << url;
        // There is no polling here: a refused address must give a request that is already done
        // when Get returns, never a null pointer.
        WebRequest* request = WebRequest::Get(url);
        EXPECT_TRUE(request->isDone()) << url;
        EXPECT_EQ("unsupported address", request->error()) << url;
        request->Release();
    }
    for (const char* url : {"http://127.0.0.1:8080/a", "https://maps.example.com/maps/api/geocode/xml?latlng=1,2",
                            "HTTPS://Example.com"})
        EXPECT_TRUE(IsWebAddress(url)) << url;

    // A redirect to another scheme is refused as well.
    server.Route("/to-file", TestHttpServer::Redirect("file:///etc/passwd"));
    // The first address is a valid one, so the check on the URL given to Get can't catch this; the
    // target is known only once the server has answered.
    WebRequest* request = WebRequest::Get(server.Url("/to-file"));
    PollUntilDone(request);
    ASSERT_TRUE(request->isDone());
    EXPECT_NE("", request->error());
    // Entries in the password file usually start with root:, so finding that text would mean the
    // local file had been read.
    EXPECT_EQ(std::string::npos, request->body().find("root:"));
}

TEST_F(WebTest, MalformedPictureIsRejectedByTheDecoder) {
    std::string notAPicture = "\x89PNG\r\n\x1a\n";
    // Fills in 500 bytes that are the same on each run, behind a genuine PNG signature. The
    // decoder therefore has to fail on the contents, not just on the first bytes.
    for (int i = 0; i < 500; ++i) notAPicture += static_cast<char>((i * 7919) & 0xff);
    server.Route("/avatar.png", TestHttpServer::Body(notAPicture));
    server.Route("/avatar.jpg", TestHttpServer::Body("\xff\xd8\xff\xe0 this is no JPEG"));
    for (const char* path : {"/avatar.png", "/avatar.jpg"}) {
        WebRequest* request = WebRequest::Get(server.Url(path));
        PollUntilDone(request);
        // The download itself must succeed; judging the picture is left to DecodeImage.
        ASSERT_EQ("", request->error()) << path;
        Picture picture;
        std::string why;
        EXPECT_FALSE(DecodeImage(request->body(), picture, {}, &why)) << path;
        EXPECT_NE("", why) << path;
        EXPECT_EQ(0, picture.width);
        request->Release();
    }
}

TEST_F(WebTest, PollingNeverBlocksTheFrame) {
    server.Route("/slow", TestHttpServer::Body("late", 200, 1500));
    server.Route("/hang", TestHttpServer::Hang());
    server.Route("/endless", TestHttpServer::Endless());
    WebRequest* slow = WebRequest::Get(server.Url("/slow"));
    // Alongside: a silent server, an answer pouring in as fast as the loopback carries it, and
    // a port where nobody listens.
    struct Other {
        WebRequest* request;
        const char* error;  // nullptr: any error
    };
    // These run side by side with the slow request, since each PollAll call serves all active
    // requests. Their limits are reached at about the time the slow answer arrives or before.
    const Other others[] = {
        {WebRequest::Get(server.Url("/hang"), {.timeoutSeconds = 1}), "timeout"},
        {WebRequest::Get(server.Url("/endless"), {.maxBodyBytes = 3 * 1024 * 1024}), "too large"},
        {WebRequest::Get(ClosedPortUrl(), {.timeoutSeconds = 1}), nullptr},
    };
    const auto start = Clock::now();
    const double worst = PollUntilDone(slow, 5);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(slow->isDone());
    EXPECT_EQ("late", slow->body());
    // The clock starts after all four requests were created, so part of the 1.5 s delay may
    // already have passed; hence 1.4.
    EXPECT_GE(took, 1.4) << "the answer cannot come before the server sends it";
    for (const Other& other : others) {
        // Returns at once for a request that finished during the wait for the slow one, and
        // otherwise allows 3 s more.
        PollUntilDone(other.request, 3);
        EXPECT_TRUE(other.request->isDone()) << other.request->url();
        if (other.error) {
            EXPECT_EQ(other.error, other.request->error()) << other.request->url();
        } else {
            EXPECT_NE("", other.request->error()) << other.request->url();
        }
    }
    // A blocking wait would show here as the server's 1.5 s or the 1 s time-out; a few hundred
    // milliseconds leave room for a loaded machine preempting the test. (Measured: about 1 ms
    // with and without sanitizers while the stream is taken in.)
    EXPECT_LT(worst, 0.3) << "longest PollAll " << worst * 1000 << " ms";
    std::printf("longest PollAll while the server sleeps: %.3f ms over %.2f s\n", worst * 1000, took);
}

TEST_F(WebTest, ReleaseCancelsARunningRequest) {
    server.Route("/hang", TestHttpServer::Hang());
    WebRequest* request = WebRequest::Get(server.Url("/hang"));
    // At least 40 ms of polling gives the request time to connect and be sent, so that Release
    // meets one that is waiting for an answer.
    for (int i = 0; i < 20; ++i) {
        WebRequest::PollAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Had the request already ended, the timing below would prove nothing about cancelling.
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(1u, WebRequest::ActiveCount());
    const auto start = Clock::now();
    request->Release();
    // Typically 0.2 ms: waiting for the silent server would take its whole time-out.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.05);
    // The count must drop at once, without another PollAll.
    EXPECT_EQ(0u, WebRequest::ActiveCount());

    // Cancelling must not disturb later requests, so a new one to the same server has to complete
    // normally.
    server.Route("/after", TestHttpServer::Body("still works"));
    WebRequest* next = WebRequest::Get(server.Url("/after"));
    PollUntilDone(next);
    EXPECT_EQ("still works", next->body());
}
