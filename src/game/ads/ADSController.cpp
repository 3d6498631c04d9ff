// The ad-unit network's controller, the store's advertisement hooks over the three networks,
// the shop's coin video and the video events' log lines.

#include <climits>

#include "game/ads/Ads.h"

TROLVANE_COMPONENT(ADSController, bannerAndroid, bannerIOS, interstitialAndroid, interstitialIOS, nativeAndroid,
                   nativeIOS, rewardAndroid, rewardIOS, interstitialAutoShow, interstitialState, nativeState,
                   rewardVideoAutoShow, rewardState, interstitial, rewardBasedVideo);
TROLVANE_METHODS(ADSController, ShowInterstitial, ShowRewardBasedVideo, RequestBanner, ShowBanner, HideBanner,
                 DestroyBanner, ShowNativeExpress, HideNativeExpress, DestroyNativeExpress, DestroyInterstitial);
TROLVANE_COMPONENT(VideoCoinAds);
TROLVANE_METHODS(VideoCoinAds, WatchVideocoin);
TROLVANE_COMPONENT(ADManager);

namespace {
// The zone network's interstitial zones in the cascade's order, then its default zone ("").
const std::string kZones[InterstitialAds::kPlacementCount] = {"zone1", "zone2", "zone3"};
const std::string kDefaultZone;
const std::string kRewardedVideo = "rewardedVideo";

// Brings a 64-bit sum back into the int range: 2147483650 becomes 2147483647 and -5 becomes 0, so
// a balance near the limit cannot wrap round.
int Saturated(long long value) { return value > INT_MAX ? INT_MAX : value < 0 ? 0 : static_cast<int>(value); }

// The interstitial cascade's networks: the zone network's zones, then the video network.
class Cascade final : public InterstitialAds {
public:
    void PreloadInterstitials() override {
        Ads::PreloadZoneInterstitial(kDefaultZone);
        for (const std::string& zone : kZones) Ads::PreloadZoneInterstitial(zone);
    }
    // The index goes straight into kZones, so it has to lie between 0 and kPlacementCount - 1.
    bool IsPlacementReady(int index) override { return Ads::IsZoneInterstitialPreloaded(kZones[index]); }
    void ShowPlacement(int index) override { Show(AdNetwork::zone, kZones[index]); }
    bool IsDefaultReady() override { return Ads::IsZoneInterstitialPreloaded(kDefaultZone); }
    void ShowDefault() override { Show(AdNetwork::zone, kDefaultZone); }
    bool IsVideoReady() override { return Ads::IsVideoReady(""); }
    void ShowVideo(const std::string& placement) override { Show(AdNetwork::video, placement); }
    // Passing false asks only for a load, yet a controller whose ad is already Loaded shows it at
    // once. Without a controller nothing happens.
    void RequestInterstitial() override {
        if (ADSController::Instance) ADSController::Instance->RequestInterstitial(false);
    }

private:
    // Both networks share the one "interstitial" tally, which goes up before the network is called
    // and so counts attempts.
    static void Show(AdNetwork network, const std::string& name) {
        PlacementTallies()["interstitial"].shows += 1;
        if (network == AdNetwork::zone) Ads::ShowZoneInterstitial(name);
        else Ads::ShowVideo(name);
    }
};

// The revive and the menu's rewards: the video network's "rewardedVideo", and for the revive
// the zone network's rewarded interstitials (zones 1-3, then the default) when it is not ready.
class Rewarded final : public RewardedVideos {
public:
    // The video network is asked first and is enough for either choice. The zones count only for
    // videoThenZone, with the default zone asked last, in the order ShowRewarded tries them.
    bool IsRewardedReady(RewardedNetworks networks) override {
        if (Ads::IsVideoReady(kRewardedVideo)) return true;
        return networks == RewardedNetworks::videoThenZone &&
               (!ReadyZone().empty() || Ads::IsZoneRewardedReady(kDefaultZone));
    }
    void LoadRewarded() override {
        for (const std::string& zone : kZones) Ads::LoadZoneRewarded(zone);
        Ads::LoadZoneRewarded(kDefaultZone);
    }
    // Takes the first source that is ready. When none is, the callback runs with failed before
    // this call returns; otherwise it runs later, from the video network's callback or from
    // OnZoneEvent at the close.
    void ShowRewarded(RewardedNetworks networks, std::function<void(VideoResult)> shown) override {
        // Each placement's results are tallied once, as they reach the caller.
        const char* placement = networks == RewardedNetworks::video ? "menuReward" : "revive";
        // Counted before readiness is known, so a call that finds no video adds one to shows and
        // one to failed.
        PlacementTallies()[placement].shows += 1;
        // The callback outlives this call. It can keep the placement as a bare pointer because
        // both names are string literals.
        auto done = [placement, shown = std::move(shown)](VideoResult result) {
            PlacementTally& tally = PlacementTallies()[placement];
            (result == VideoResult::finished ? tally.finished : result == VideoResult::skipped ? tally.skipped : tally.failed) += 1;
            if (shown) shown(result);
        };
        if (Ads::IsVideoReady(kRewardedVideo)) {
            // Moving done away is fine only because this branch returns; the zone path below still
            // needs it.
            Ads::ShowVideo(kRewardedVideo, [done = std::move(done)](VideoShowResult result) {
                // The result is converted by number, so VideoShowResult and VideoResult must keep
                // their matching values in step.
                done(static_cast<VideoResult>(static_cast<int>(result)));
            });
            return;
        }
        const std::string& zone = networks == RewardedNetworks::videoThenZone ? ReadyZone() : kNone;
        // An empty name from ReadyZone does not settle the matter, so the default zone is asked
        // separately. With the video network alone, no zone is tried at all.
        if (zone.empty() && !(networks == RewardedNetworks::videoThenZone && Ads::IsZoneRewardedReady(kDefaultZone))) {
            done(VideoResult::failed);
            return;
        }
        // The zone network only tells opened, started, rewarded and closed: the outcome is
        // known at the close, rewarded or not.
        zoneDone_ = done;
        // The callback and both flags are set before the show call, so that its events find them
        // ready. Clearing the reward flag keeps an earlier video's reward from counting for this
        // one.
        zoneRewarded_ = false;
        zoneShowing_ = true;
        Ads::ShowZoneRewarded(zone);
    }
    // Turns the zone network's separate events into one result: rewarded then closed gives
    // finished, closed alone gives skipped. Events outside a show started by ShowRewarded are
    // dropped, so a second close reports nothing.
    void OnZoneEvent(const AdEvent& event) {
        if (!zoneShowing_ || event.adKind != AdKind::rewarded) return;
        if (event.kind == AdEvent::Kind::rewarded) zoneRewarded_ = true;
        if (event.kind != AdEvent::Kind::closed) return;
        zoneShowing_ = false;
        // The callback is taken out and the member cleared before it runs. It may then start
        // another rewarded video without its new callback being wiped here.
        auto done = std::move(zoneDone_);
        zoneDone_ = nullptr;
        if (done) done(zoneRewarded_ ? VideoResult::finished : VideoResult::skipped);
    }

private:
    // The first zone with a ready rewarded interstitial ("" for the default zone or none).
    static const std::string& ReadyZone() {
        for (const std::string& zone : kZones)
            if (Ads::IsZoneRewardedReady(zone)) return zone;
        return kNone;
    }
    static inline const std::string kNone;
    std::function<void(VideoResult)> zoneDone_;
    bool zoneRewarded_ = false;
    bool zoneShowing_ = false;
};

// Returns the concrete type because DispatchAdEvent needs OnZoneEvent, while the game gets the
// same object through RewardedNetworksHook. Two objects would separate a show from its events.
Rewarded& RewardedHook() {
    static Rewarded hook;
    return hook;
}
}  // namespace

InterstitialAds& CascadeNetworks() {
    static Cascade cascade;
    return cascade;
}

RewardedVideos& RewardedNetworksHook() { return RewardedHook(); }

// A placement's entry is created the first time its name is used. References to entries stay valid
// while others are added, as std::map guarantees.
std::map<std::string, PlacementTally>& PlacementTallies() {
    static std::map<std::string, PlacementTally> tallies;
    return tallies;
}

// Every network event reaches the game here, at a frame's start.
void DispatchAdEvent(const AdEvent& event) {
    if (event.network == AdNetwork::adUnit) {
        if (ADSController::Instance) ADSController::Instance->OnAdEvent(event);
    } else if (event.network == AdNetwork::zone) {
        RewardedHook().OnZoneEvent(event);
    }
    // Runs in addition to the branches above, for rewarded events of whichever network. The video
    // network has no branch of its own, as its results come through the callback given to
    // ShowVideo.
    if (event.adKind == AdKind::rewarded) ADManager::Get().HandleRewardedEvent(event);
}

// ---------------------------------------------------------------------------------------
// ADSController

void ADSController::Awake() { Instance = this; }

void ADSController::Start() {
    // The rewarded-video singleton is the network's; the controller only listens to it.
    rewardBasedVideo = true;
}

// Only the registered controller clears the pointer; if a newer one has taken over in Awake, it
// stays registered.
void ADSController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

// A Loaded ad is shown at once, whatever autoShow says. While one is loading, the call only
// replaces the auto-show choice, so the latest request wins. After an error, with nothing loaded,
// a new load starts.
void ADSController::RequestInterstitial(bool autoShow) {
    if (interstitialState == AdsState::Loaded) {
        ShowInterstitial();
        return;
    }
    if (interstitialState == AdsState::Loading || (interstitial && Ads::IsInterstitialLoaded(interstitialUnit()))) {
        interstitialAutoShow = autoShow;
        return;
    }
    interstitial = true;
    interstitialState = AdsState::Created;
    Ads::LoadInterstitial(interstitialUnit());
    // Set after the load call, which relies on the loaded event arriving at a later frame's start;
    // an event handled inside the call would have its state overwritten here.
    interstitialState = AdsState::Loading;
    interstitialAutoShow = autoShow;
}

// Needs both this controller's own flag and the network's word that the ad is there. Otherwise it
// returns without counting a show or touching the state.
void ADSController::ShowInterstitial() {
    if (!interstitial || !Ads::IsInterstitialLoaded(interstitialUnit())) return;
    PlacementTallies()["newRun"].shows += 1;
    Ads::ShowInterstitial(interstitialUnit());
    interstitialAutoShow = false;
    interstitialState = AdsState::None;
}

// The new callback replaces the previous one even when a load is already under way. It can run
// more than once for a request: with false on loading or failing to load, and with true when the
// reward is earned.
void ADSController::RequestRewardBasedVideo(bool autoShow, std::function<void(bool)> callback) {
    callBack = std::move(callback);
    if (rewardState == AdsState::Loaded) {
        ShowRewardBasedVideo();
        return;
    }
    if (rewardState == AdsState::Loading || Ads::IsRewardedVideoLoaded(rewardUnit())) {
        rewardVideoAutoShow = autoShow;
        return;
    }
    Ads::LoadRewardedVideo(rewardUnit());
    rewardState = AdsState::Loading;
    rewardVideoAutoShow = autoShow;
}

void ADSController::ShowRewardBasedVideo() {
    if (!Ads::IsRewardedVideoLoaded(rewardUnit())) return;
    Ads::ShowRewardedVideo(rewardUnit());
    rewardVideoAutoShow = false;
    rewardState = AdsState::None;
}

void ADSController::RequestBanner() { Ads::RequestBanner(bannerAndroid); }
void ADSController::ShowBanner() { Ads::ShowBanner(); }
void ADSController::HideBanner() { Ads::HideBanner(); }
void ADSController::DestroyBanner() { Ads::DestroyBanner(); }
void ADSController::RequestNativeExpressAdView(float x, float y, float width, float height) {
    Ads::RequestNativeExpress(nativeAndroid, x, y, width, height);
    nativeState = AdsState::Loading;
}
void ADSController::ShowNativeExpress() { Ads::ShowNativeExpress(); }
void ADSController::HideNativeExpress() { Ads::HideNativeExpress(); }
void ADSController::DestroyNativeExpress() {
    Ads::DestroyNativeExpress();
    nativeState = AdsState::None;
}
// With the flag cleared, ShowInterstitial does nothing until RequestInterstitial sets it again.
void ADSController::DestroyInterstitial() {
    interstitial = false;
    interstitialState = AdsState::None;
}

void ADSController::OnAdEvent(const AdEvent& event) {
    using Kind = AdEvent::Kind;
    if (event.adKind == AdKind::interstitial) {
        // Events are matched by ad unit, so those of other units leave this controller's state
        // alone.
        if (event.placement != interstitialUnit()) return;
        if (event.kind == Kind::loaded) {
            // The state has to be set before the auto-show, because ShowInterstitial puts it back
            // to None; the other way round, a used ad would stay marked Loaded.
            interstitialState = AdsState::Loaded;
            if (interstitialAutoShow) ShowInterstitial();
        } else if (event.kind == Kind::failedToLoad) {
            interstitialState = AdsState::Error;
        } else {
            LogInfo("HandleInterstitial event %d", static_cast<int>(event.kind));
        }
        return;
    }
    if (event.placement != rewardUnit()) return;
    if (event.kind == Kind::loaded) {
        rewardState = AdsState::Loaded;
        // False here means that no reward has been earned yet, not that the load failed. The
        // callback runs before the video is auto-shown.
        if (callBack) callBack(false);
        if (rewardVideoAutoShow) ShowRewardBasedVideo();
    } else if (event.kind == Kind::failedToLoad) {
        rewardState = AdsState::Error;
        if (callBack) callBack(false);
    } else if (event.kind == Kind::rewarded) {
        if (callBack) callBack(true);
    } else {
        LogInfo("HandleRewardBasedVideo event %d", static_cast<int>(event.kind));
    }
}

// ---------------------------------------------------------------------------------------
// The shop's coin video

void VideoCoinAds::WatchVideocoin() {
    if (!Ads::IsVideoReady(kRewardedVideo)) {
        LogInfo("Ads not availble");
        return;
    }
    PlacementTallies()["shopCoins"].shows += 1;
    // The coins are paid even when the page has changed meanwhile: the video was watched.
    Ads::ShowVideo(kRewardedVideo, &VideoCoinAds::HandleShowResult);
}

// Needs no VideoCoinAds object, so it can still pay after the shop page has gone. Failed and
// skipped return early, and only a finished video reaches the payment.
void VideoCoinAds::HandleShowResult(VideoShowResult result) {
    PlacementTally& tally = PlacementTallies()["shopCoins"];
    switch (result) {
        case VideoShowResult::failed:
            tally.failed += 1;
            LogError("The ad failed to be shown.");
            return;
        case VideoShowResult::skipped:
            tally.skipped += 1;
            LogInfo("The ad was skipped before reaching the end.");
            return;
        case VideoShowResult::finished: break;
    }
    tally.finished += 1;
    tally.rewards += kCoins;
    // The balance is widened before the addition, so the sum cannot overflow before Saturated
    // limits it.
    Modules::totalCoin = Saturated(static_cast<long long>(Modules::totalCoin) + kCoins);
    Modules::SaveCoin();
    // The coins are already saved by now; this only refreshes the display, and only while the shop
    // page is open.
    if (Modules::containShopItem && Modules::containShopItem->activeInHierarchy())
        if (GameObject* camera = Modules::containShopItem->FindPath("MainCamera"))
            if (camera->GetComponentByTypeName("PageShopItems")) camera->SendMessage("UpdateCoins");
}

// ---------------------------------------------------------------------------------------
// ADManager

ADManager& ADManager::Get() {
    // Keeps the manager found last time. Failing that, it looks for one on the scene roots
    // themselves, not their children, and otherwise creates a holder that survives scene changes,
    // so callers always get a manager.
    static Ref<ADManager> found;
    if (ADManager* m = found.Get()) return *m;
    for (const auto& root : SceneRoots())
        if (auto* m = root->GetComponent<ADManager>()) {
            found = Ref<ADManager>(m);
            return *m;
        }
    GameObject* holder = GameObject::Create("ADManager");
    holder->DontDestroyOnLoad();
    found = Ref<ADManager>(&holder->AddComponent<ADManager>());
    return *found.Get();
}

void ADManager::HandleRewardedEvent(const AdEvent& event) {
    // Indexed by the event kind's number, so the names must follow the order of AdEvent::Kind, and
    // a new kind needs its name added here.
    static const char* const kNames[] = {"loaded", "failedToLoad", "opened", "started", "rewarded", "closed",
                                         "leftApplication", "result"};
    LogInfo("rewarded video %s: %s", event.placement.c_str(), kNames[static_cast<int>(event.kind)]);
}
