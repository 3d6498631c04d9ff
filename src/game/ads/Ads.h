#pragma once
// Ads and purchases glue: the ad-unit network's controller, the interstitial cascade and the
// rewarded videos behind the store's hooks, the shop's coin video, the purchase grants and the
// product entries, and the sandbox's card and payment dialog views.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/state/Modules.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

enum class AdsState { None = 0, Created = 1, Loading = 2, Loaded = 3, Error = 4 };

// The ad-unit network: one interstitial and one rewarded video at a time.
class ADSController : public Component {
public:
    static inline ADSController* Instance = nullptr;

    std::string bannerAndroid = "sandbox-banner", bannerIOS = "sandbox-banner";
    std::string interstitialAndroid = "sandbox-interstitial", interstitialIOS = "sandbox-interstitial";
    std::string nativeAndroid = "sandbox-native", nativeIOS = "sandbox-native";
    std::string rewardAndroid = "sandbox-reward", rewardIOS = "sandbox-reward";
    bool interstitialAutoShow = false;  // show as soon as it has loaded
    AdsState interstitialState = AdsState::None;
    AdsState nativeState = AdsState::None;
    bool rewardVideoAutoShow = false;
    AdsState rewardState = AdsState::None;
    bool interstitial = false;      // an interstitial has been made for the ad unit
    bool rewardBasedVideo = false;  // the rewarded-video singleton is subscribed
    std::function<void(bool)> callBack;  // the rewarded video's outcome

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void RequestInterstitial(bool autoShow);  // loads, or shows one already loaded
    void ShowInterstitial();                  // only while it reports loaded
    void RequestRewardBasedVideo(bool autoShow, std::function<void(bool)> callback);
    void ShowRewardBasedVideo();
    void RequestBanner();
    void ShowBanner();
    void HideBanner();
    void DestroyBanner();
    void RequestNativeExpressAdView(float x, float y, float width, float height);
    void ShowNativeExpress();
    void HideNativeExpress();
    void DestroyNativeExpress();
    void DestroyInterstitial();
    void OnAdEvent(const AdEvent& event);  // the ad-unit network's events

    const std::string& interstitialUnit() const { return interstitialAndroid; }  // desktop: the Android units
    const std::string& rewardUnit() const { return rewardAndroid; }
};

// The shop's "Watch video" coin offer: 250 coins for a video watched to its end.
class VideoCoinAds : public Component {
public:
    static constexpr int kCoins = 250;
    void WatchVideocoin();
    static void HandleShowResult(VideoShowResult result);  // once per show
};

// Log lines for the video events; found (or made) on first use.
class ADManager : public Component {
public:
    static ADManager& Get();
    void HandleRewardedEvent(const AdEvent& event);
};

// What a product grants.
enum class ModificationType : int32_t { Coin = 0, Key = 1, DoubleCoin = 2, StarterPack = 3 };

// The grant operations a completed purchase invokes; coins and keys saturate at the 32-bit
// maximum and are saved at once.
class Purchaser : public Component {
public:
    static void AddCoin(int quantity);
    static void AddKey(int quantity);
    static void AddDoubleCoin();  // logs only: nothing of the game changes
    static void AddStarterPack();
};

// One product entry of the shop; fonts (and its texts) follow the current language.
class ProductButton : public Component {
public:
    std::string Name;
    std::string productID;
    Ref<GameObject> title, description, price, modification, textButton;
    Ref<GameObject> image, iconSale;
    Ref<GameObject> buttonBuy;  // disabled while the store offers nothing

    void OnEnable() override;
    void ButtonBuyClick();  // opens the store's payment for productID
    void Refresh();         // texts, fonts and the buy button's state
};

// Hides the entry's inner stand-in button when it starts.
class InitializePurchaserButton : public Component {
public:
    ModificationType Type = ModificationType::Coin;
    Ref<GameObject> itemButton;
    void Start() override;
    void CreateButton();
};

// A product of content/shop/catalogue.json with what its completion grants.
struct ProductGrant {
    std::string productId;
    ModificationType type = ModificationType::Coin;
    int quantity = 0;        // coins or keys; unused by the logging grants
    bool consumable = true;  // false: owned once, served again by a restore
    bool offered = true;     // the shop sells it (never a product that grants nothing)
    int card = 0;            // its shopPackage title card
    std::string price;       // as the store shows it
};

// The catalogue file: every valid product; a bad entry (unknown type, a coin or key product
// without a positive quantity, no id) is logged and left out, so nothing grants for it.
std::vector<ProductGrant> LoadCatalogue(const std::string& path);
// The grants bound to completions (from StartMonetization or a test).
const std::vector<ProductGrant>& Catalogue();
void SetCatalogue(std::vector<ProductGrant> grants);

// Grants a paid transaction once: the coins or keys and the record of it (the transaction id;
// for a non-consumable also the product as owned) in one store transaction, then finishes it.
// An unknown product is logged and stays unfinished, so a later build can grant it.
void GrantTransaction(const StoreTransaction& transaction);
// Whether the game's record already holds the transaction (or owns the non-consumable).
bool IsGranted(const StoreTransaction& transaction);

// The shown results and rewards of each game placement (for the dump).
struct PlacementTally {
    int shows = 0, finished = 0, skipped = 0, failed = 0, rewards = 0;
};
std::map<std::string, PlacementTally>& PlacementTallies();

// The providers and the game side: starts the networks ("none" or "sandbox"), the store with
// the catalogue, the handlers, the views and the store's hooks.
struct MonetizationOptions {
    std::string ads = "none";
    std::string purchases = "none";
    AdSandboxConfig adsConfig;
    PurchaseCrash crash = PurchaseCrash::none;
    std::string dataDir;
    std::string cataloguePath;  // "" : content/shop/catalogue.json
};
void StartMonetization(const MonetizationOptions& options);
// The scene's monetization objects (ADSController, VideoCoinAds, Purchaser), made once and kept
// through scene loads; safe to call in every scene.
void EnsureMonetizationObjects();
// Binds the shop page's coin video row (shown while an ad provider is in use) and fills its coin
// and key package containers with one entry per product sold (disabled without a store).
void BindShopPage();
// The store's hooks `Modules::ads` and `Modules::rewarded` over the networks.
InterstitialAds& CascadeNetworks();
RewardedVideos& RewardedNetworksHook();
