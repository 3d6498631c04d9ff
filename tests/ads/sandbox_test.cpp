// The advertisement sandbox on its own: readiness after a load request, fill, one card at a
// time, the close and skip rules with their results, and the --ads-config file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
// Keeps the provider's events in the order they arrive, so a test can count loads, failures and
// rewards by kind. The tests drive Ads directly, without the engine: the fixture's handler fills
// this record, Start picks a configuration, and Run steps the provider's clock. Loads finish as
// that clock is stepped, and after a press the tests run one more step before they read what came
// of it.
struct Events {
    std::vector<AdEvent> all;
    int Count(AdEvent::Kind kind) const {
        int n = 0;
        for (const AdEvent& e : all) n += e.kind == kind;
        return n;
    }
};

class AdSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogQuiet(true);
        // Installed before a test starts the provider, so the first loads are heard too. It stays
        // in place when a test starts the provider again.
        Ads::SetEventHandler([this](const AdEvent& e) { events.all.push_back(e); });
    }
    void TearDown() override {
        // The provider stops while the handler and `events` still exist; then the handler goes, as
        // it holds a pointer to this fixture.
        Ads::Stop();
        Ads::SetEventHandler(nullptr);
    }
    void Start(AdSandboxConfig config = {}) { ASSERT_TRUE(Ads::Start("sandbox", config)); }
    // Frames of 0.1 s on the frame clock.
    void Run(double seconds) {
        // Rounds to the nearest step, so 14.9 s is 149 steps and 0 s is none.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) Ads::BeginFrame(0.1);
    }
    Events events;
};
}  // namespace

TEST_F(AdSandbox, APlacementIsReadyOneSecondAfterItsRequestAndARepeatedRequestDoesNotRestartIt) {
    Start();
    Ads::PreloadZoneInterstitial("zone2");
    Run(0.6);
    // Had this restarted the load, only 0.4 s of it would have passed at the last check and zone2
    // would not be ready.
    Ads::PreloadZoneInterstitial("zone2");  // while loading: nothing
    Run(0.3);
    EXPECT_FALSE(Ads::IsZoneInterstitialPreloaded("zone2"));
    Run(0.1);
    EXPECT_TRUE(Ads::IsZoneInterstitialPreloaded("zone2"));
    EXPECT_FALSE(Ads::IsZoneInterstitialPreloaded("zone1")) << "never asked for";
    EXPECT_TRUE(Ads::IsVideoReady("")) << "the video network loads when the provider starts";
    EXPECT_TRUE(Ads::IsVideoReady("rewardedVideo"));
    Ads::PreloadZoneInterstitial("zone2");  // while ready: nothing
    // Long enough for a second load, wrongly started by the request above, to finish and be
    // counted.
    Run(2);
    EXPECT_EQ(1, events.Count(AdEvent::Kind::loaded) - 2) << "one load for the zone, two for the videos";
}

TEST_F(AdSandbox, WithoutFillALoadFailsAndTheNextRequestLoadsAgain) {
    AdSandboxConfig config;
    // Only the ad units go without fill. The videos still load, so the failures counted are the
    // unit's alone.
    config.fillAdUnit = false;
    Start(config);
    Ads::LoadInterstitial("unit");
    Run(1);
    EXPECT_FALSE(Ads::IsInterstitialLoaded("unit"));
    EXPECT_EQ(1, events.Count(AdEvent::Kind::failedToLoad));
    // A failed load does not block the placement: this request runs its own second and fails
    // again, which makes two events.
    Ads::LoadInterstitial("unit");
    Run(1);
    EXPECT_EQ(2, events.Count(AdEvent::Kind::failedToLoad));
}

TEST_F(AdSandbox, NothingIsEverReadyWithoutAProvider) {
    ASSERT_TRUE(Ads::Start("none"));
    Ads::PreloadZoneInterstitial("");
    Run(2);
    EXPECT_FALSE(Ads::IsZoneInterstitialPreloaded(""));
    EXPECT_FALSE(Ads::IsVideoReady(""));
    int results = 0;
    Ads::ShowVideo("rewardedVideo", [&](VideoShowResult r) {
        ++results;
        EXPECT_EQ(VideoShowResult::failed, r);
    });
    Run(0.1);
    EXPECT_EQ(1, results) << "a show that cannot happen still answers its caller";
    EXPECT_EQ(nullptr, Ads::OpenCard());
    // A refused name changes nothing; the provider started before stays in place.
    EXPECT_FALSE(Ads::Start("elsewhere")) << "an unknown provider";
    EXPECT_EQ("none", Ads::ProviderName());
}

TEST_F(AdSandbox, CardsCloseSkipAndAnswerByTheirRules) {
    struct Case {
        const char* what;
        const char* placement;
        double watch;  // seconds before the button
        bool skip;
        bool taken;
        std::optional<VideoShowResult> result;  // after the button (or none yet)
    };
    // An interstitial can be closed from 5 s on and a rewarded card from 15 s, so 4.9 and 14.9
    // fall one step short. Only the rewarded card has a skip, and it counts as skipped even at 15
    // s.
    const Case cases[] = {
        {"interstitial closed at 4.9 s", "video", 4.9, false, false, std::nullopt},
        {"interstitial closed at 5.1 s", "video", 5.1, false, true, VideoShowResult::finished},
        {"rewarded closed before its end", "rewardedVideo", 14.9, false, false, std::nullopt},
        {"rewarded closed at its end", "rewardedVideo", 15.0, false, true, VideoShowResult::finished},
        {"rewarded skipped at once", "rewardedVideo", 0.0, true, true, VideoShowResult::skipped},
        {"rewarded skipped at its end", "rewardedVideo", 15.0, true, true, VideoShowResult::skipped},
        {"interstitial has no skip", "video", 1.0, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The row before may have left its card open, as the 4.9 s one does. This start has to
        // drop it, or the show below would wait behind it.
        Start();
        Run(1);
        std::vector<VideoShowResult> results;
        Ads::ShowVideo(c.placement, [&](VideoShowResult r) { results.push_back(r); });
        ASSERT_NE(nullptr, Ads::OpenCard()) << c.what;
        Run(c.watch);
        const bool taken = c.skip ? Ads::SkipCard() : Ads::CloseCard();
        EXPECT_EQ(c.taken, taken) << c.what;
        // The close and the back key in one frame: the second finds no card.
        if (taken) {
            // With no card open both calls return false, so both are tried.
            EXPECT_FALSE(Ads::CloseCard() || Ads::SkipCard()) << c.what;
        }
        Run(0.1);
        // A taken press answers exactly once; a refused one leaves the caller still waiting.
        ASSERT_EQ(c.result ? 1u : 0u, results.size()) << c.what;
        if (c.result) {
            EXPECT_EQ(*c.result, results[0]) << c.what;
        }
        EXPECT_EQ(!taken, Ads::OpenCard() != nullptr) << c.what;
        if (taken) {
            // The new load began without a request from the test and is at most 0.1 s old here, so
            // it cannot be ready yet.
            EXPECT_FALSE(Ads::IsVideoReady(c.placement)) << c.what << ": shown, then loading again";
            Run(1);
            EXPECT_TRUE(Ads::IsVideoReady(c.placement)) << c.what;
        }
    }
}

TEST_F(AdSandbox, CardsNeverStackAShowWaitsForTheOpenOne) {
    Start();
    Ads::PreloadZoneInterstitial("");
    Run(1);
    Ads::ShowVideo("");
    // Ready, but the video's card is up, so this show is queued.
    Ads::ShowZoneInterstitial("");
    ASSERT_NE(nullptr, Ads::OpenCard());
    EXPECT_EQ(AdNetwork::video, Ads::OpenCard()->network);
    EXPECT_EQ(1u, Ads::WaitingShows());
    Run(5);
    ASSERT_TRUE(Ads::CloseCard());
    // No frame runs in between: the waiting card has to open within the close itself.
    ASSERT_NE(nullptr, Ads::OpenCard());
    EXPECT_EQ(AdNetwork::zone, Ads::OpenCard()->network);
    EXPECT_EQ(0.0, Ads::OpenCard()->elapsed) << "the second card's wait starts when it opens";
    EXPECT_EQ(0u, Ads::WaitingShows());
}

TEST_F(AdSandbox, TheZoneNetworksRewardedInterstitialPaysOnlyAtItsEnd) {
    for (bool toEnd : {false, true}) {
        // The record spans both passes, while the counts below are meant for one.
        events.all.clear();
        Start();
        Ads::LoadZoneRewarded("zone1");
        Run(1);
        ASSERT_TRUE(Ads::IsZoneRewardedReady("zone1"));
        Ads::ShowZoneRewarded("zone1");
        Run(toEnd ? 15 : 3);
        EXPECT_TRUE(toEnd ? Ads::CloseCard() : Ads::SkipCard());
        Run(0.1);
        EXPECT_EQ(1, events.Count(AdEvent::Kind::started));
        // Started and closed arrive in both passes; only the rewarded event tells a full watch
        // from a skip.
        EXPECT_EQ(toEnd ? 1 : 0, events.Count(AdEvent::Kind::rewarded)) << toEnd;
        EXPECT_EQ(1, events.Count(AdEvent::Kind::closed));
    }
}

TEST_F(AdSandbox, AShowFailureOpensNoCardAndTheVideoAnswersFailed) {
    AdSandboxConfig config;
    config.showFails = true;
    Start(config);
    // Lets the video become ready, so the failure below comes from the show and not from a missing
    // load.
    Run(1);
    std::vector<VideoShowResult> results;
    Ads::ShowVideo("rewardedVideo", [&](VideoShowResult r) { results.push_back(r); });
    EXPECT_EQ(nullptr, Ads::OpenCard());
    Run(0.1);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(VideoShowResult::failed, results[0]);
}

TEST(AdSandboxConfig, AFileSetsFillTimesAndFailureAndABadOneSaysWhy) {
    const auto dir = std::filesystem::path(std::getenv("TROLVANE_TEST_TMP") ? std::getenv("TROLVANE_TEST_TMP") : "/tmp") /
                     "ads-config";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* text;
        bool ok;
        const char* reason;  // part of the error
    };
    // In the six bad rows the error has to point at the cause, with the path for a nested setting,
    // as in fill.moon. A misspelt key such as showFail is refused, not ignored, and a number in
    // quotes is not accepted as a number.
    const Case cases[] = {
        {R"({"fill": {"zone": false}, "readySeconds": 0.5, "interstitialCloseSeconds": 2,
             "rewardedSeconds": 4, "showFails": true})", true, ""},
        {"{}", true, ""},
        {R"({"fill": {"moon": true}})", false, "fill.moon"},
        {R"({"readySeconds": -1})", false, "readySeconds"},
        {R"({"rewardedSeconds": "15"})", false, "rewardedSeconds"},
        {R"({"showFail": true})", false, "unknown setting"},
        {"[1, 2]", false, "not a JSON object"},
        {"{\"fill\": ", false, "not a JSON object"},
    };
    for (const Case& c : cases) {
        const auto file = dir / "config.json";
        // Each pass reuses one file: opening it truncates the old text, and the temporary stream
        // closes before the read.
        std::ofstream(file) << c.text;
        AdSandboxConfig config;
        std::string error;
        EXPECT_EQ(c.ok, ReadAdSandboxConfig(file.string(), config, error)) << c.text;
        // An empty reason is found at position 0 of any string, so the good rows pass here
        // whatever the error holds.
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.text << ": " << error;
        // Leaves out the two-character {}, so only the first row has its values checked. That row
        // sets fill for the zone alone, and fillVideo must keep its default.
        if (c.ok && std::string(c.text).size() > 2) {
            EXPECT_FALSE(config.fillZone);
            EXPECT_TRUE(config.fillVideo);
            EXPECT_EQ(0.5, config.readySeconds);
            EXPECT_EQ(2.0, config.interstitialCloseSeconds);
            EXPECT_EQ(4.0, config.rewardedSeconds);
            EXPECT_TRUE(config.showFails);
        }
    }
    AdSandboxConfig config;
    std::string error;
    EXPECT_FALSE(ReadAdSandboxConfig((dir / "missing.json").string(), config, error));
    EXPECT_NE(std::string::npos, error.find("cannot read"));
}
