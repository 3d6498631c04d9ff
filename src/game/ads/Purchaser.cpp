// The grants of completed purchases, the catalogue they are bound by, and the shop's product
// entries.

#include <climits>

#include "game/ads/Ads.h"
#include "game/ui/AllLanguages.h"
#include "platform/ui/ui.h"

// Turns paid transactions into coins and keys and draws the shop's product entries, both from one
// shared list of grants. LoadCatalogue reads and filters that list and SetCatalogue installs it;
// until then the list is empty, so a transaction is left unfinished and an entry cannot be bought.
// A delivered transaction passes through GrantTransaction, which checks the record, changes the
// totals, writes the new record and only then finishes the purchase. Entries take their texts from
// the same list, so the balance they promise is computed with the same saturating sum as the
// grant.
TROLVANE_COMPONENT(Purchaser);
TROLVANE_COMPONENT(ProductButton, Name, productID, title, description, price, modification, textButton, image,
                   iconSale, buttonBuy);
TROLVANE_METHODS(ProductButton, ButtonBuyClick, Refresh);
TROLVANE_COMPONENT(InitializePurchaserButton, Type, itemButton);
TROLVANE_METHODS(InitializePurchaserButton, CreateButton);

namespace {
// A function-local static is built on first call, so the list is usable whatever order the files'
// globals are initialised in.
std::vector<ProductGrant>& Grants() {
    static std::vector<ProductGrant> grants;
    return grants;
}

// The pointer leads into the shared vector, so SetCatalogue invalidates it; look it up afresh
// instead of keeping it. With a duplicate id the first entry wins.
const ProductGrant* FindGrant(const std::string& productId) {
    for (const ProductGrant& g : Grants())
        if (g.productId == productId) return &g;
    return nullptr;
}

// Adds in 64 bits, since the 32-bit sum could overflow before it is compared. 2147483600 + 250
// gives 2147483647, and a sum below zero gives 0.
int AddSaturated(int total, int quantity) {
    const long long sum = static_cast<long long>(total) + quantity;
    return sum > INT_MAX ? INT_MAX : sum < 0 ? 0 : static_cast<int>(sum);
}

// The shop page's counter refresh, when the page is shown and has one.
void RefreshShop(const char* method) {
    // Skipping a hidden page loses nothing: the total is already changed and saved when this runs.
    if (!Modules::containShopItem || !Modules::containShopItem->activeInHierarchy()) return;
    if (GameObject* camera = Modules::containShopItem->FindPath("MainCamera"))
        if (camera->GetComponentByTypeName("PageShopItems")) camera->SendMessage(method);
}

// An entry may leave a label unbound, and it is then skipped. The font is set again with each text
// because the language may have changed since the last refresh.
void SetLabel(const Ref<GameObject>& label, const std::string& text, FontRole role) {
    if (!label) return;
    SceneOps::SetText(label, text);
    if (auto* widget = label->GetComponent<Text>()) widget->SetLanguageFont(Modules::indexLanguage, role);
}

// These keys are the lasting memory of what was granted: id "t1" is kept as "PurchaseGranted_t1".
// With another prefix, older records would not be found and a repeated delivery would be granted
// again.
std::string GrantedKey(const StoreTransaction& t) { return "PurchaseGranted_" + t.id; }
std::string OwnedKey(const std::string& productId) { return "PurchaseOwned_" + productId; }
}  // namespace

// ---------------------------------------------------------------------------------------
// Grants

void Purchaser::AddCoin(int quantity) {
    LogInfo("Xử lý cộng %d Coins", quantity);
    Modules::totalCoin = AddSaturated(Modules::totalCoin, quantity);
    Modules::SaveCoin();
    RefreshShop("UpdateCoins");
}

void Purchaser::AddKey(int quantity) {
    LogInfo("Xử lý cộng %d Keys", quantity);
    Modules::totalKey = AddSaturated(Modules::totalKey, quantity);
    Modules::SaveKey();
    RefreshShop("UpdateKeys");
    // Keys are also counted on the main game page, so its counter is told as well when that page
    // is active.
    if (Modules::containMainGame && Modules::containMainGame->activeInHierarchy())
        if (GameObject* camera = Modules::containMainGame->FindPath("MainCamera"))
            if (camera->GetComponentByTypeName("PageMainGame")) camera->SendMessage("UpdateNewTotalKey");
}

void Purchaser::AddDoubleCoin() { LogInfo("Xử lý cộng Double Coin"); }
void Purchaser::AddStarterPack() { LogInfo("Xử lý thêm Starter Pack"); }

// A non-consumable is looked up by product, so a restore that arrives under a new transaction id
// still counts as granted. Consumables go by transaction id, so buying the same pack twice grants
// twice.
bool IsGranted(const StoreTransaction& t) {
    const ProductGrant* grant = FindGrant(t.productId);
    if (grant && !grant->consumable) return SettingsStore::HasKey(OwnedKey(t.productId));
    return SettingsStore::HasKey(GrantedKey(t));
}

// Finish comes last on purpose. If the game stops between the commit and Finish, the next delivery
// finds the record, skips the grant and only finishes; finishing first could lose a paid grant.
void GrantTransaction(const StoreTransaction& t) {
    const ProductGrant* grant = FindGrant(t.productId);
    if (!grant) {
        LogError("purchase %s: unknown product \"%.40s\"; left unfinished", t.id.c_str(), t.productId.c_str());
        return;
    }
    if (IsGranted(t)) {
        LogInfo("purchase %s (%s) was granted before; finished", t.id.c_str(), t.productId.c_str());
        Purchases::Finish(t.id);
        return;
    }
    {
        // The grant and its record reach the disk together: after a crash both or neither.
        SettingsStore::Batch batch;
        // The saves made inside AddCoin and AddKey fall within the batch opened above, which ties
        // the new total to the record written below.
        switch (grant->type) {
            case ModificationType::Coin: Purchaser::AddCoin(grant->quantity); break;
            case ModificationType::Key: Purchaser::AddKey(grant->quantity); break;
            case ModificationType::DoubleCoin: Purchaser::AddDoubleCoin(); break;
            case ModificationType::StarterPack: Purchaser::AddStarterPack(); break;
        }
        SettingsStore::SetInt(GrantedKey(t), 1);
        if (!grant->consumable) SettingsStore::SetInt(OwnedKey(t.productId), 1);
        // Returning before Finish keeps the transaction open, so a failed write does not use up
        // the purchase.
        if (!batch.Commit()) {
            LogError("purchase %s: the grant did not reach the disk; left unfinished", t.id.c_str());
            return;
        }
    }
    LogInfo("purchase %s (%s) granted%s", t.id.c_str(), t.productId.c_str(), t.restored ? " (re-delivered)" : "");
    Purchases::Finish(t.id);
}

// ---------------------------------------------------------------------------------------
// Catalogue

std::vector<ProductGrant> LoadCatalogue(const std::string& path) {
    std::vector<ProductGrant> out;
    const Json json = ReadJsonFile(path);
    if (!json.is_object() || !json.contains("products") || !json["products"].is_array()) {
        LogError("%s: no products list; nothing is sold", path.c_str());
        return out;
    }
    static const std::pair<const char*, ModificationType> kTypes[] = {{"Coin", ModificationType::Coin},
                                                                      {"Key", ModificationType::Key},
                                                                      {"DoubleCoin", ModificationType::DoubleCoin},
                                                                      {"StarterPack", ModificationType::StarterPack}};
    for (const Json& entry : json["products"]) {
        ProductGrant g;
        // An entry that is not an object gets an empty type and id here, and so ends in the
        // rejection below instead of being read as an object.
        const std::string type = entry.is_object() ? entry.value("type", "") : "";
        bool typeKnown = false;
        for (const auto& [name, value] : kTypes)
            if (type == name) g.type = value, typeKnown = true;
        if (entry.is_object()) {
            g.productId = entry.value("id", "");
            // Only a JSON integer counts: 2.5 or "250" becomes 0, which rejects a coin or key
            // product.
            g.quantity = entry.contains("quantity") && entry["quantity"].is_number_integer() ? entry["quantity"].get<int>() : 0;
            g.consumable = entry.value("consumable", true);
            g.offered = entry.value("offered", true);
            g.card = entry.value("card", 0);
            g.price = entry.value("price", "");
        }
        // An unknown type leaves g.type at its default, Coin, so typeKnown has to be tested
        // separately.
        const bool counted = g.type == ModificationType::Coin || g.type == ModificationType::Key;
        if (g.productId.empty() || !typeKnown || (counted && g.quantity <= 0)) {
            LogError("%s: product \"%.40s\" has no id, an unknown type or no positive quantity; left out", path.c_str(),
                     g.productId.c_str());
            continue;
        }
        // A product that grants nothing is never sold; it stays known for restores.
        if (!counted) g.offered = false;
        out.push_back(std::move(g));
    }
    return out;
}

const std::vector<ProductGrant>& Catalogue() { return Grants(); }
void SetCatalogue(std::vector<ProductGrant> grants) { Grants() = std::move(grants); }

// ---------------------------------------------------------------------------------------
// Product entries

void ProductButton::OnEnable() { Refresh(); }

// Can be called repeatedly, as it rebuilds the texts from the current totals and language. For an
// unknown or unoffered product the title, description and price stay as they were, and only the
// buy label and button are updated.
void ProductButton::Refresh() {
    const ProductGrant* grant = FindGrant(productID);
    const bool known = grant && grant->offered;
    if (known) {
        // Picks the balance the description counts from: with 1000 coins, a 250 coin pack
        // announces 1250.
        const bool coins = grant->type == ModificationType::Coin;
        SetLabel(title, AllLanguages::Card(AllLanguages::shopPackage, grant->card), FontRole::titles);
        // "You will have N coins right after the purchase.": N is the balance it leads to.
        const int after = AddSaturated(coins ? Modules::totalCoin : Modules::totalKey, grant->quantity);
        SetLabel(description,
                 AllLanguages::Text(AllLanguages::shopStartPurchase) + " " + std::to_string(after) + " " +
                     AllLanguages::Text(coins ? AllLanguages::shopEndCoinPurchase : AllLanguages::shopEndKeysPurchase),
                 FontRole::descriptions);
        SetLabel(modification, "+" + std::to_string(grant->quantity), FontRole::titles);
        SceneOps::SetText(price, grant->price);
    }
    SetLabel(textButton, AllLanguages::Text(AllLanguages::shopButtonBuy), FontRole::titles);
    // Nothing to buy without a store (or a product it does not sell).
    bool sold = false;
    // The store is also given products that are not offered, so being listed here is not enough;
    // the button needs `known` too.
    for (const StoreProduct& p : Purchases::Catalogue()) sold = sold || p.id == productID;
    if (auto* button = buttonBuy ? buttonBuy->GetComponent<Button>() : nullptr) button->interactable = known && sold;
}

void ProductButton::ButtonBuyClick() {
    Modules::PlayAudioClipFree(Modules::audioButton, false);
    const ProductGrant* grant = FindGrant(productID);
    // Checked again here because the click can be invoked without going through the button's
    // interactable state.
    if (!grant || !grant->offered) {
        LogError("product %.40s is not sold", productID.c_str());
        return;
    }
    Purchases::Purchase(productID);
}

void InitializePurchaserButton::Start() { CreateButton(); }
void InitializePurchaserButton::CreateButton() { SceneOps::SetActive(itemButton, false); }
