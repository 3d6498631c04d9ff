// The shop page's rows that belong to the ads and purchases: the coin video and the packages.

#include "game/ads/Ads.h"
#include "platform/ui/ui.h"

namespace {
constexpr float kEntryHeight = 98, kEntrySpacing = 8;  // reference units

// Copies the entry template once per product of `type` into `container`.
void FillPackages(GameObject* container, const GameObject& entry, ModificationType type) {
    if (!container) return;
    int count = 0;
    for (const ProductGrant& g : Catalogue()) {
        if (!g.offered || g.type != type) continue;
        GameObject* copy = Instantiate(entry, container);
        copy->SetName(g.productId);
        // Rows stack downward in steps of 98 + 8 = 106, so the third sits at -212. The count
        // covers only copies made, so skipped products leave no gap.
        if (auto* rect = copy->GetComponent<RectTransform>())
            rect->anchoredPosition = {0, -static_cast<float>(count) * (kEntryHeight + kEntrySpacing)};
        if (auto* product = copy->GetComponent<ProductButton>()) product->Name = product->productID = g.productId;
        if (auto* init = copy->GetComponent<InitializePurchaserButton>()) init->Type = type;
        copy->SetActive(true);
        ++count;
    }
    if (auto* layout = container->GetComponent<LayoutElement>()) {
        // There is one gap fewer than rows: three rows give 3 * 98 + 2 * 8 = 310. Zero is handled
        // apart, as the formula would give -8.
        const float height = count ? count * kEntryHeight + (count - 1) * kEntrySpacing : 0;
        layout->preferredHeight = layout->minHeight = height;
    }
    container->SetActive(count > 0);
}
}  // namespace

void BindShopPage() {
    GameObject* shop = Modules::containShopItem.Get();
    GameObject* content = shop ? shop->FindPath("PanelBuyItem/Content") : nullptr;
    if (!content) return;
    if (GameObject* row = content->FindPath("VideoCoinAds")) {
        if (!row->GetComponent<VideoCoinAds>()) row->AddComponent<VideoCoinAds>();
        if (auto* button = row->GetComponent<Button>()) {
            button->interactable = true;
            // Both lists are assigned rather than appended to, so binding again does not add a
            // second click.
            button->clickTargets = {Ref<GameObject>(row)};
            button->clickMethods = {"WatchVideocoin"};
        }
        // Without an ad provider no video is ever ready: the offer is not shown.
        row->SetActive(Ads::ProviderName() != "none");
    }
    // FillPackages names each copy after its product id, so this guard relies on the catalogue
    // offering a coin product with this id. Without one, another call would add the rows again.
    if (content->FindPath("ContainCoinPackages/coins_small")) return;  // bound already
    static Ref<GameObject> templates;
    // Loaded on first use and kept between calls; an empty reference is loaded anew.
    if (!templates) templates = Ref<GameObject>(Prefab::LoadTemplate("ui/shop_packages.json"));
    const GameObject* root = templates.Get();
    const GameObject* coin = root ? root->FindPath("CoinPackage") : nullptr;
    const GameObject* key = root ? root->FindPath("KeyPackage") : nullptr;
    // Checked before either list is filled: if one template is missing, neither list is touched
    // and a later call can try again.
    if (!coin || !key) return;
    FillPackages(content->FindPath("ContainCoinPackages"), *coin, ModificationType::Coin);
    FillPackages(content->FindPath("ContainKeyPackages"), *key, ModificationType::Key);
    for (const char* header : {"HeaderCoins", "HeaderKeys"})
        if (GameObject* h = content->FindPath(header)) h->SetActive(true);
}
