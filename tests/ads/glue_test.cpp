// The game's side of the networks: the interstitial cascade over the zone and video networks,
// the ad-unit controller's states, the rewarded placements' results and what they pay.

#include <gtest/gtest.h>

#include <climits>

#include "game/ads/Ads.h"
#include "alloc_counter.h"
#include "log_capture.h"
#include "platform/ui/ui.h"
#include "state/state_fixture.h"

namespace {
// Plays the game's advertisement code against the sandbox provider, frame by frame, and checks
// what comes out of it: which card opens, what state the controller is in and what is paid. SetUp
// builds everything from `config`, so a test with a table of rows calls TearDown, changes `config`
// where needed and calls SetUp again for each row; the first TearDown in such a loop undoes the
// SetUp the test framework has already run. From there a test requests loads, lets Frames pass the
// load time, shows a card, presses its button through Watch and runs further frames for the
// result.
class AdsGlue : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        Engine::AddSystem(ServicesSystem());
        MonetizationOptions options;
        options.ads = "sandbox";
        options.adsConfig = config;
        StartMonetization(options);
        EnsureMonetizationObjects();
        Frames(0.1);  // components start
    }
    void TearDown() override {
        Engine::Reset();  // also stops the providers
        // Modules outlives the fixture, so its two pointers are cleared by hand; left set, they
        // would carry over into the next SetUp.
        Modules::ads = nullptr;
        Modules::rewarded = nullptr;
        StateTest::TearDown();
    }
    // Frames of 0.05 s on the frame clock; a card holds the game meanwhile.
    void Frames(double seconds) {
        // Adding 0.5 rounds to the nearest whole frame: 1.05 s gives 21.5, cut to 21 frames, and 0
        // s gives none.
        for (int i = 0; i < static_cast<int>(seconds * 20 + 0.5); ++i) Engine::Frame(0.05);
    }
    // Watches the open card for `seconds`, then presses its close (or skip).
    bool Watch(double seconds, bool skip) {
        Frames(seconds);
        return skip ? Automation::Click("AdSandbox/ButtonSkip") : Automation::Click("AdSandbox/ButtonClose");
    }
    // Read by SetUp but not reset by it, so a change lasts for the rest of the test.
    AdSandboxConfig config;
};
}  // namespace

TEST_F(AdsGlue, TheCascadeShowsTheFirstReadyZoneThenTheDefaultZoneThenTheVideo) {
    struct Case {
        std::vector<std::string> preloaded;  // zones asked to preload ("" the default)
        bool video;
        const char* shown;  // "network/placement", or nullptr: "adsnot ready"
    };
    // Each row takes the best remaining choice away, so the next one down has to win. The last row
    // has no video fill either and must open nothing.
    const Case cases[] = {
        {{"zone1", "zone2", "zone3", ""}, true, "zone/zone1"},
        {{"zone2", "zone3", ""}, true, "zone/zone2"},
        {{"zone3", ""}, true, "zone/zone3"},
        {{""}, true, "zone/"},
        {{}, true, "video/video"},
        {{}, false, nullptr},
    };
    for (const Case& c : cases) {
        TearDown();
        config.fillVideo = c.video;
        SetUp();
        for (const std::string& zone : c.preloaded) Ads::PreloadZoneInterstitial(zone);
        // One frame more than the second a load takes. The video network needs no request, as it
        // begins loading when the provider starts.
        Frames(1.05);
        // The not-ready answer shows only as a log line, so logging is let through just around
        // this call.
        SetLogQuiet(false);
        const std::string log = Logged([&] { Modules::CheckShowAds(); });
        SetLogQuiet(true);
        const AdCard* card = Ads::OpenCard();
        if (!c.shown) {
            EXPECT_EQ(nullptr, card);
            EXPECT_NE(std::string::npos, log.find("adsnot ready")) << log;
            continue;
        }
        ASSERT_NE(nullptr, card) << c.shown;
        EXPECT_EQ(c.shown, std::string(card->network == AdNetwork::zone ? "zone/" : "video/") + card->placement);
        Frames(0.05);
        EXPECT_TRUE(Engine::held()) << "the game is held from the next frame";
    }
}

TEST_F(AdsGlue, TheAdUnitInterstitialLoadsOnTheFirstRunAndShowsOnTheNext) {
    struct Case {
        bool fill;
        bool autoShow;
        AdsState afterLoad;
        bool shownAtLoad, shownAtSecondRequest;
    };
    // Without autoShow the load rests in Loaded until the second request shows it. With it the
    // card opens as the load ends and the state is back at None, so the second request starts
    // another load. Without fill the load ends in Error and nothing is shown.
    const Case cases[] = {
        {true, false, AdsState::Loaded, false, true},
        {true, true, AdsState::None, true, false},
        {false, false, AdsState::Error, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        config.fillAdUnit = c.fill;
        SetUp();
        ADSController& ads = *ADSController::Instance;
        ads.RequestInterstitial(c.autoShow);
        EXPECT_EQ(AdsState::Loading, ads.interstitialState);
        ads.RequestInterstitial(c.autoShow);  // while loading: only the auto-show flag
        Frames(1.05);
        EXPECT_EQ(c.afterLoad, ads.interstitialState) << c.fill << c.autoShow;
        EXPECT_EQ(c.shownAtLoad, Ads::OpenCard() != nullptr) << c.fill << c.autoShow;
        if (Ads::OpenCard()) {
            // Just past the five seconds before which an interstitial refuses to close. The card
            // has to be gone here, or the check after the second request would find this one.
            ASSERT_TRUE(Watch(5.05, false));
        }
        ads.RequestInterstitial(false);
        EXPECT_EQ(c.shownAtSecondRequest, Ads::OpenCard() != nullptr) << c.fill << c.autoShow;
        // Shown or failed, the next request loads a new one.
        EXPECT_EQ(c.shownAtSecondRequest ? AdsState::None : AdsState::Loading, ads.interstitialState);
    }
}

TEST_F(AdsGlue, RewardedPlacementsPayOnlyForAVideoWatchedToItsEndAndOnlyOnce) {
    struct Case {
        const char* placement;
        double watch;
        bool skip;
        int coins, keys, boards;  // paid
    };
    // A rewarded card can be closed from 15 s on, and only that pays: the close at 14.5 s is
    // refused, and the skip at 15.05 s earns nothing although the video has run out.
    const Case cases[] = {
        {"shop", 15.05, false, 250, 0, 0},  {"shop", 3, true, 0, 0, 0},   {"shop", 14.5, false, 0, 0, 0},
        {"keys", 15.05, false, 0, 2, 0},    {"keys", 15.05, true, 0, 0, 0}, {"boards", 15.05, false, 0, 0, 2},
        {"boards", 0.1, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Modules::totalCoin = 100, Modules::totalKey = 5, Modules::totalSkis = 1;
        Frames(1.05);
        const std::string what = std::string(c.placement) + (c.skip ? " skipped at " : " closed at ") + std::to_string(c.watch);
        const std::string p = c.placement;
        if (p == "shop") {
            VideoCoinAds::HandleShowResult(VideoShowResult::failed);  // a failure pays nothing either
            ADSController::Instance->gameObject().GetComponent<VideoCoinAds>()->WatchVideocoin();
        } else {
            int& total = p == "keys" ? Modules::totalKey : Modules::totalSkis;
            ASSERT_TRUE(Modules::rewarded->IsRewardedReady(RewardedNetworks::video));
            // The callback runs frames later, after this block has ended; that works because
            // `total` is bound to a counter in Modules and not to a local. The test itself pays
            // the two here, so a result delivered twice would leave 9 keys instead of 7.
            Modules::rewarded->ShowRewarded(RewardedNetworks::video, [&total](VideoResult r) {
                if (r == VideoResult::finished) total += 2;
            });
        }
        ASSERT_NE(nullptr, Ads::OpenCard()) << what;
        // The answer is not checked, since the close in the 14.5 s row is refused.
        Watch(c.watch, c.skip);
        // A second press finds no card; a close refused before the end leaves the card up, and
        // the back key then acts as the skip.
        Automation::Click("AdSandbox/ButtonClose");
        Input::QueueKey(Key::back);
        Frames(0.1);
        EXPECT_EQ(nullptr, Ads::OpenCard()) << what;
        // Gives a second, unwanted payment time to arrive before the sums are read.
        Frames(0.1);
        EXPECT_EQ(100 + c.coins, Modules::totalCoin) << what;
        EXPECT_EQ(5 + c.keys, Modules::totalKey) << what;
        EXPECT_EQ(1 + c.boards, Modules::totalSkis) << what;
        // Coins must have reached the saved settings too, not only the counter in memory.
        if (c.coins > 0) {
            EXPECT_EQ(std::to_string(100 + c.coins), SaveLoadData::LoadData("SaveCoin", true)) << what;
        }
    }
}

TEST_F(AdsGlue, TheReviveTakesTheZoneNetworksRewardedVideoWhenTheVideoNetworkHasNoneAndWaitsForItsEnd) {
    for (bool toEnd : {false, true}) {
        TearDown();
        config.fillVideo = false;
        SetUp();
        Modules::rewarded->LoadRewarded();
        Frames(1.05);
        ASSERT_FALSE(Modules::rewarded->IsRewardedReady(RewardedNetworks::video)) << "the menu's network has none";
        ASSERT_TRUE(Modules::rewarded->IsRewardedReady(RewardedNetworks::videoThenZone));
        std::vector<VideoResult> results;
        Modules::rewarded->ShowRewarded(RewardedNetworks::videoThenZone, [&](VideoResult r) { results.push_back(r); });
        ASSERT_NE(nullptr, Ads::OpenCard());
        EXPECT_EQ("zone1", Ads::OpenCard()->placement);
        Frames(2);
        EXPECT_TRUE(results.empty()) << "nothing is decided while the video runs";
        // Two seconds have run already, so 13.05 more make 15.05, just past the end at 15. The
        // other pass skips at once, at 2 s.
        Watch(toEnd ? 13.05 : 0, !toEnd);
        Frames(0.1);
        ASSERT_EQ(1u, results.size());
        EXPECT_EQ(toEnd ? VideoResult::finished : VideoResult::skipped, results[0]);
    }
}

TEST_F(AdsGlue, WhileACardIsUpNoGameTimeStepOrClickOutsideItAdvances) {
    Frames(1.05);
    Ads::ShowVideo("");
    Frames(0.05);  // the frame that showed it ends as usual
    // Taken after the frame that showed the card, because that frame still advances the clocks and
    // earlier values would not match below.
    const double time = Time::time, fixed = Time::fixedTime, unscaled = Time::unscaledTime;
    Frames(2);
    EXPECT_EQ(time, Time::time);
    EXPECT_EQ(fixed, Time::fixedTime);
    EXPECT_NEAR(unscaled + 2, Time::unscaledTime, 1e-6);
    EXPECT_EQ(1.0f, Time::timeScale) << "the time scale is left alone";
    GameObject::Create("Elsewhere")->AddComponent<Button>();
    EXPECT_FALSE(Automation::Click("Elsewhere")) << "a click under the card";
    EXPECT_FALSE(Automation::Click("AdSandbox/ButtonClose")) << "too early";
    // The card has been up for 2.05 s; three more bring it to 5.05, past the five second limit.
    ASSERT_TRUE(Watch(3.0, false));
    // No frame runs in between, so the hold has to end with the close itself.
    EXPECT_FALSE(Engine::held());
    EXPECT_FALSE(FindObject("AdSandbox")->activeSelf()) << "a closed card is hidden, so it draws nothing";
    Frames(0.1);
    EXPECT_GT(Time::time, time);
    EXPECT_TRUE(Automation::Click("Elsewhere"));
}

TEST_F(AdsGlue, PerFrameReadinessTestsAndAnIdleFrameOfTheNetworksAllocateNothing) {
    // The loads are finished before the counting starts, so none of them can end, and allocate,
    // inside the loop.
    Modules::rewarded->LoadRewarded();
    Ads::PreloadZoneInterstitial("zone2");
    Frames(1.05);
    long allocations = 0;
    volatile bool any = false;  // kept, so the tests are not optimised away
    {
        // Counts within this block only; the expectations stand outside it, so whatever the test
        // library allocates is left out. The loop covers 300 frames of 1/60 s, five idle seconds.
        alloc_counter::Scope scope;
        for (int frame = 0; frame < 300; ++frame) {
            any = any ^ Modules::rewarded->IsRewardedReady(RewardedNetworks::videoThenZone);
            any = any ^ Modules::rewarded->IsRewardedReady(RewardedNetworks::video);
            for (int i = 0; i < InterstitialAds::kPlacementCount; ++i) any = any ^ Modules::ads->IsPlacementReady(i);
            any = any ^ Modules::ads->IsDefaultReady() ^ Modules::ads->IsVideoReady();
            Ads::BeginFrame(1.0 / 60);
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(0, allocations);
    const GameObject* card = FindObject("AdSandbox");
    EXPECT_TRUE(card == nullptr || !card->activeSelf()) << "no card: nothing of it is drawn";
}
