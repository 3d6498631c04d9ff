// The dump parts "ads" and "purchases".

#include "app/app.h"
#include "game/ads/Ads.h"

namespace {
// Indexed by the numeric value of the controller's states, so the order must match the enum and a
// new state needs a name here.
const char* const kAdsStates[] = {"None", "Created", "Loading", "Loaded", "Error"};
const char* const kNetworks[] = {"adUnit", "zone", "video"};
// Indexed by the numeric value of a product's type, under the same rule.
const char* const kTypes[] = {"Coin", "Key", "DoubleCoin", "StarterPack"};

void DumpAds(Json& out) {
    out["provider"] = Ads::ProviderName();
    out["held"] = Engine::held();
    Json placements = Json::object();
    for (const auto& [name, state] : Ads::PlacementStates()) placements[name] = state;
    out["placements"] = std::move(placements);
    // Without a controller these three keys are left out altogether, whereas a missing card is
    // written as null.
    if (const ADSController* c = ADSController::Instance) {
        out["interstitialState"] = kAdsStates[static_cast<int>(c->interstitialState)];
        out["rewardState"] = kAdsStates[static_cast<int>(c->rewardState)];
        out["interstitialAutoShow"] = c->interstitialAutoShow;
    }
    if (const AdCard* card = Ads::OpenCard()) {
        // The small margin in closeUsable absorbs floating-point rounding: with closeAfter 5, an
        // elapsed time of 4.9999999999 already counts as reached.
        out["card"] = {{"network", kNetworks[static_cast<int>(card->network)]},
                       {"kind", card->kind == AdKind::rewarded ? "rewarded" : "interstitial"},
                       {"placement", card->placement},
                       {"elapsed", card->elapsed},
                       {"closeAfter", card->closeAfter},
                       {"closeUsable", card->elapsed + 1e-9 >= card->closeAfter}};
    } else {
        out["card"] = nullptr;
    }
    out["waitingShows"] = Ads::WaitingShows();
    Json tallies = Json::object();
    for (const auto& [name, t] : PlacementTallies())
        tallies[name] = {{"shows", t.shows}, {"finished", t.finished}, {"skipped", t.skipped}, {"failed", t.failed},
                         {"rewards", t.rewards}};
    out["results"] = std::move(tallies);
}

void DumpPurchases(Json& out) {
    out["provider"] = Purchases::ProviderName();
    Json catalogue = Json::array();
    for (const ProductGrant& g : Catalogue())
        catalogue.push_back({{"id", g.productId}, {"type", kTypes[static_cast<int>(g.type)]}, {"quantity", g.quantity},
                             {"consumable", g.consumable}, {"offered", g.offered}, {"price", g.price}});
    out["catalogue"] = std::move(catalogue);
    // This is the purchase provider's side. Listing it apart from the game's own record lets a
    // dump show where the two differ, such as a transaction in the ledger that has not been
    // granted.
    Json store = Json::array();
    for (const Purchases::LedgerRow& row : Purchases::Ledger())
        store.push_back({{"id", row.id}, {"product", row.productId}, {"state", row.state}, {"consumable", row.consumable}});
    out["storeLedger"] = std::move(store);
    // The game's record: granted transactions and owned products, as the settings store keeps them.
    Json granted = Json::array(), owned = Json::array();
    // Only the presence of a key counts here; its stored value is not read.
    for (const std::string& key : SettingsStore::Keys()) {
        // rfind with position 0 tests for a prefix without searching further. The prefix is 16
        // characters long, so "PurchaseGranted_abc" gives "abc"; the owned prefix has 14. Changing
        // a prefix means changing its length too.
        if (key.rfind("PurchaseGranted_", 0) == 0) granted.push_back(key.substr(16));
        if (key.rfind("PurchaseOwned_", 0) == 0) owned.push_back(key.substr(14));
    }
    out["granted"] = std::move(granted);
    out["owned"] = std::move(owned);
    const std::string& dialog = Purchases::DialogProduct();
    // No open dialog is written as null, so a reader of the dump need not treat an empty string as
    // a product.
    out["dialog"] = dialog.empty() ? Json(nullptr) : Json(dialog);
}
}  // namespace

// RunApp calls this after StartMonetization and before the frame loop, so a script's dump command
// finds both parts registered.
void AddMonetizationDump() {
    Dump::AddProvider("ads", &DumpAds);
    Dump::AddProvider("purchases", &DumpPurchases);
}
