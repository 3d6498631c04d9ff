// The sandbox's views: the full-screen card that holds the game while it is up, the payment
// dialog, the back key over them, and the start of both providers with the game's side.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/ads/Ads.h"
#include "game/ads/AdsInternal.h"
#include "game/ui/AllLanguages.h"
#include "platform/ui/ui.h"

namespace {
// The card's buttons (content/ui/ad_sandbox.json).
class AdSandboxCard : public Component {
public:
    void ButtonCloseClick();
    void ButtonSkipClick();
};
TROLVANE_COMPONENT(AdSandboxCard);
TROLVANE_METHODS(AdSandboxCard, ButtonCloseClick, ButtonSkipClick);

// The payment dialog's buttons (content/ui/purchase_sandbox.json).
class PurchaseSandboxDialog : public Component {
public:
    void ButtonConfirmClick();
    void ButtonCancelClick();
};
TROLVANE_COMPONENT(PurchaseSandboxDialog);
TROLVANE_METHODS(PurchaseSandboxDialog, ButtonConfirmClick, ButtonCancelClick);

// Indexed by the card's network value, so the order must match that enum.
const char* const kNetworkTitles[] = {"Ad-unit network", "Zone network", "Video network"};

void SetLabel(GameObject* root, const char* path, std::string_view text) {
    if (GameObject* label = root ? root->FindPath(path) : nullptr) SceneOps::SetText(ObjectRef(label), text);
}

// Writes only on a change, because Sync calls this every frame while a card is up.
void SetInteractable(GameObject* root, const char* path, bool on) {
    if (GameObject* o = root ? root->FindPath(path) : nullptr)
        if (auto* button = o->GetComponent<Button>(); button && button->interactable != on) button->interactable = on;
}

void SetShown(GameObject* root, const char* path, bool on) {
    if (GameObject* o = root ? root->FindPath(path) : nullptr; o && o->activeSelf() != on) o->SetActive(on);
}

// A view's tree, loaded once and kept through scene loads (again after an engine reset).
GameObject* View(Ref<GameObject>& view, const char* file) {
    // A live view is reused. A failed load leaves the reference empty, so the next Sync tries
    // again; a fresh tree starts hidden until Sync shows it.
    if (GameObject* v = view.Get()) return v;
    GameObject* v = Prefab::LoadFile(file);
    if (!v) return nullptr;
    v->DontDestroyOnLoad();
    v->SetActive(false);
    view = Ref<GameObject>(v);
    return v;
}

// Mirrors the providers' state into the two views. It keeps no open or closed flag of its own:
// each Sync asks the providers again, so a card or dialog that ends for whatever reason disappears
// on the next frame.
class SandboxViews final : public EngineSystem {
public:
    void BeginFrame() override {
        Sync();
        // The back key acts as whichever of the card's buttons is usable.
        if (const AdCard* card = Ads::OpenCard(); card && Input::GetKeyDown(Key::back)) {
            // Closing is tried first, and skipping only when the close is refused. The Sync after
            // it hides the view and releases the game in the same frame.
            if (!Ads::CloseCard()) Ads::SkipCard();
            Sync();
        }
    }
    // Dropping the references makes the next Sync load both views anew, and the hold is released
    // so that it does not outlast the reset.
    void Reset() override {
        card_ = {};
        payment_ = {};
        Engine::SetHeld(false);
    }

    // Shows what the providers have open; the game is held while a card is up.
    void Sync() {
        const AdCard* card = Ads::OpenCard();
        Engine::SetHeld(card != nullptr);
        if (!card) {
            if (GameObject* v = card_.Get(); v && v->activeSelf()) v->SetActive(false);
        } else if (GameObject* v = View(card_, "ui/ad_sandbox.json")) {
            if (!v->activeSelf()) v->SetActive(true);
            const bool rewarded = card->kind == AdKind::rewarded;
            char line[96];
            std::snprintf(line, sizeof line, "%s · %s", kNetworkTitles[static_cast<int>(card->network)],
                          rewarded ? "rewarded" : "interstitial");
            SetLabel(v, "Card/Network", line);
            SetLabel(v, "Card/Placement", card->placement.empty() ? std::string_view("default") : card->placement);
            // Seconds until the card may be closed; zero or negative once the time has passed.
            const double left = card->closeAfter - card->elapsed;
            // Elapsed time is capped for display, so 30.4 of 30 s reads "Video 30 / 30 s". The
            // interstitial countdown rounds up: 4.2 s left reads "Close in 5 s", and it does not
            // show 0 while time remains.
            if (rewarded) std::snprintf(line, sizeof line, "Video %.0f / %.0f s", std::min(card->elapsed, card->closeAfter), card->closeAfter);
            else if (left > 0) std::snprintf(line, sizeof line, "Close in %.0f s", std::ceil(left));
            else std::snprintf(line, sizeof line, "You may close this card");
            SetLabel(v, "Card/Time", line);
            if (GameObject* bar = v->FindPath("Card/Bar/Fill"))
                if (auto* image = bar->GetComponent<Image>()) {
                    // 7.5 of 30 s fills 0.25 of the bar. A card with no waiting time gets a full
                    // bar, which also avoids dividing by zero.
                    const float fill = card->closeAfter > 0 ? static_cast<float>(std::min(1.0, card->elapsed / card->closeAfter)) : 1.0f;
                    if (image->fillAmount != fill) {
                        image->fillAmount = fill;
                        // The fill is assigned directly to the field, so the image has to be told
                        // to rebuild; doing so only on a change spares a rebuild on frames where
                        // the bar stands still.
                        image->SetVerticesDirty();
                    }
                }
            // The small tolerance absorbs rounding in the summed time, so a remainder such as
            // 1e-12 s does not keep the button locked.
            SetInteractable(v, "ButtonClose", left <= 1e-9);
            SetShown(v, "ButtonSkip", card->skippable);
        }

        // An empty product id means no payment is open. Unlike a card, the dialog does not hold
        // the game.
        const std::string& product = Purchases::DialogProduct();
        if (product.empty()) {
            if (GameObject* v = payment_.Get(); v && v->activeSelf()) v->SetActive(false);
        } else if (GameObject* v = View(payment_, "ui/purchase_sandbox.json")) {
            if (!v->activeSelf()) v->SetActive(true);
            for (const ProductGrant& g : Catalogue()) {
                if (g.productId != product) continue;
                const bool coins = g.type == ModificationType::Coin;
                SetLabel(v, "Box/Product", AllLanguages::Card(AllLanguages::shopPackage, g.card));
                SetLabel(v, "Box/Quantity", std::to_string(g.quantity) + (coins ? " coins" : " keys"));
                SetLabel(v, "Box/Price", g.price);
            }
        }
    }

private:
    Ref<GameObject> card_, payment_;
};

// The engine keeps the address passed to AddSystem, so the object must live as long as the
// program; the button handlers reach the same one here.
SandboxViews& Views() {
    static SandboxViews views;
    return views;
}

void AdSandboxCard::ButtonCloseClick() {
    // Syncs only when the provider accepted the close, so a click that comes too early changes
    // nothing on screen.
    if (Ads::CloseCard()) Views().Sync();
}
void AdSandboxCard::ButtonSkipClick() {
    if (Ads::SkipCard()) Views().Sync();
}
void PurchaseSandboxDialog::ButtonConfirmClick() {
    Purchases::Confirm();
    Views().Sync();
}
void PurchaseSandboxDialog::ButtonCancelClick() {
    Purchases::Cancel();
    Views().Sync();
}
}  // namespace

void EnsureMonetizationObjects() {
    // The hooks are set on every call, before the early return, so each scene gets them even when
    // the objects already exist.
    Modules::ads = &CascadeNetworks();
    Modules::rewarded = &RewardedNetworksHook();
    if (ADSController::Instance) return;
    GameObject* root = GameObject::Create("Monetization");
    root->DontDestroyOnLoad();
    root->AddComponent<ADSController>();
    root->AddComponent<VideoCoinAds>();
    root->AddComponent<Purchaser>();
}

void StartMonetization(const MonetizationOptions& options) {
    Ads::SetEventHandler(&DispatchAdEvent);
    Ads::Start(options.ads, options.adsConfig);

    // The catalogue and the transaction handler are in place before Purchases::Start, so a
    // transaction delivered from then on finds its grant. Started earlier, it would be logged as
    // unknown and left unfinished.
    SetCatalogue(LoadCatalogue(options.cataloguePath.empty() ? ContentPath("shop/catalogue.json") : options.cataloguePath));
    // The store knows every product, also those not sold, so a restore serves them.
    std::vector<StoreProduct> products;
    for (const ProductGrant& g : Catalogue()) products.push_back({g.productId, g.consumable, g.price, g.productId});
    Purchases::SetCrashPoint(options.crash);
    Purchases::SetTransactionHandler(&GrantTransaction);
    Purchases::Start(options.purchases, options.dataDir, std::move(products));

    PlacementTallies().clear();
    Engine::AddSystem(&Views());
    // While a card is up only its own buttons take a scripted click, as only they take a tap.
    Automation::SetClickHandler([](std::string_view path) {
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        // Compares the first path segment after leading slashes: "/Shop/Buy" gives "Shop" and is
        // refused while a card is up, whereas "AdSandbox/ButtonClose" goes through.
        if (Ads::OpenCard() && path.substr(0, path.find('/')) != "AdSandbox") {
            LogInfo("a sandbox card is up: %.60s is not reached", std::string(path).c_str());
            return false;
        }
        return UiClickPath(path);
    });
}
