/*
 * Runs the services inside the engine: one test lets Engine::Frame drive web requests against a
 * local test server, the other checks how the store appears in the dump. The fixture adds
 * ServicesSystem before each test. Its teardown resets the engine while the system is still added,
 * then removes it, the dump provider and the open store.
 */
#include "platform/core/core.h"
#include "platform/services/services.h"
#include "services/test_support.h"

namespace {

struct EngineWithServices : testing::Test {
    void SetUp() override { Engine::AddSystem(ServicesSystem()); }
    void TearDown() override {
        Engine::Reset();
        Engine::RemoveSystem(ServicesSystem());
        Dump::RemoveProvider("store");
        SettingsStore::Close();
    }
};

}  // namespace

TEST_F(EngineWithServices, TheFrameAdvancesRequestsAndResetReleasesThem) {
    TestHttpServer server;
    server.Route("/list", TestHttpServer::Body("rows"));
    server.Route("/hang", TestHttpServer::Hang());
    WebRequest* list = WebRequest::Get(server.Url("/list"));
    WebRequest::Get(server.Url("/hang"));
    // Only frames run here, no PollAll of our own.
    for (int frame = 0; frame < 500 && !list->isDone(); ++frame) {
        Engine::Frame(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(list->isDone());
    EXPECT_EQ("rows", list->body());
    // A finished request still counts until the reset, so both are listed here.
    EXPECT_EQ(2u, WebRequest::ActiveCount());
    Engine::Reset();
    EXPECT_EQ(0u, WebRequest::ActiveCount());
}

TEST_F(EngineWithServices, TheDumpShowsTheStoreEvenWithBytesThatAreNotText) {
    ScratchDir dir;
    ASSERT_TRUE(SettingsStore::Open(dir.str()));
    AddStoreDump();
    SettingsStore::SetString("SaveCoin", "120");
    SettingsStore::SetInt("dialog_save", 1);
    SettingsStore::SetString("NetworkNamePlay", "Zoë \xff\xfe \xc0\xaf end");  // a stray byte, an over-long '/'
    const Json dump = Dump::Build();
    EXPECT_EQ("120", dump["store"]["SaveCoin"]);
    EXPECT_EQ(1, dump["store"]["dialog_save"]);
    // Four invalid bytes become four replacement characters, EF BF BD each, while the valid "ë" is
    // kept.
    EXPECT_EQ("Zoë \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd end", dump["store"]["NetworkNamePlay"]);
    EXPECT_FALSE(dump["store"].contains("__device_id"));
    EXPECT_NO_THROW(dump.dump(2));
}
