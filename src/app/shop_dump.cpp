// The state dump's "shop" part: the shop page, its upgrade and consumable entries and rows, and
// the mystery box page, as the player sees them.

#include <cmath>

#include "app/app.h"
#include "game/shop/Shop.h"
#include "game/world/WorldHud.h"
#include "platform/ui/ui.h"

namespace {
// Writes what the shop's pages currently show into the "shop" part of the state dump. RegisterShop
// hands DumpShopPart to the dump; it runs each entry of kShopPart on a fresh object and files the
// result under the entry's key. The page functions read live widgets through small helpers that
// give null for a missing reference, so a gap in the scene appears in the output instead of
// stopping it. Nothing here changes the game state.
Json Caption(const ObjectRef& label) {
    if (!label) return nullptr;
    if (const auto* text = label->GetComponent<Text>()) return text->text;
    return std::string(CaptionOps::Get(label.Get()));
}

// Tells "hidden" (false) from "not there" (null). An object whose own flag is on still gives false
// when a parent is off.
Json Shown(const ObjectRef& object) { return object ? Json(object->activeInHierarchy()) : Json(nullptr); }
// Shown by its own flag, whichever tab is up.
Json On(const ObjectRef& object) { return object ? Json(object->activeSelf()) : Json(nullptr); }

// Channels are rounded, not cut off: 0.5 gives 127.5 and so 128. Alpha is left out, so a faded
// label keeps the same three numbers.
Json Colour(const ObjectRef& label) {
    const auto* text = label ? label->GetComponent<Text>() : nullptr;
    if (!text) return nullptr;
    Json rgb = Json::array();
    for (int i = 0; i < 3; ++i) rgb.push_back(static_cast<int>(std::lround(text->color[i] * 255)));
    return rgb;
}

// The colour of the tab that holds `caption` (its parent's image), as 0..255 RGB.
Json TabColour(const ObjectRef& caption) {
    const GameObject* tab = caption ? caption->parent() : nullptr;
    const auto* image = tab ? tab->GetComponent<Image>() : nullptr;
    if (!image) return nullptr;
    Json rgb = Json::array();
    for (int i = 0; i < 3; ++i) rgb.push_back(static_cast<int>(std::lround(image->color[i] * 255)));
    return rgb;
}

// T cannot be deduced from the argument, so callers name it. A null root gives an empty list; the
// pointers are borrowed from the scene's objects and must not be deleted.
template <class T>
std::vector<T*> All(GameObject* root) {
    std::vector<T*> found;
    if (root) root->GetComponentsInChildren<T>(found, true);
    return found;
}

void DumpShopPage(Json& out) {
    GameObject* root = Modules::containShopItem.Get();
    PageShopItems* page = Shop::PageOf<PageShopItems>(Modules::containShopItem);
    // Leaving `out` untouched is the signal for "no page": DumpShopPart turns an empty part into
    // null.
    if (!page || !root) return;
    out["shown"] = root->activeInHierarchy();
    // Compared as Json because Shown may give null; a missing upgrades panel then counts as
    // "items", as does a hidden one.
    out["tab"] = Shown(page->panelUpgrades) == Json(true) ? "upgrades" : "items";
    out["counters"] = {{"coin", Caption(page->textCoin)}, {"key", Caption(page->textKey)},
                       {"highScore", Caption(page->textHighScore)}};
    out["captions"] = {{"home", Caption(page->textHome)}, {"rank", Caption(page->textRank)},
                       {"play", Caption(page->textPlay)}};
    out["tabColors"] = {{"items", TabColour(page->textBuyItemA)}, {"upgrades", TabColour(page->textUpgradeA)}};
    Json upgrades = Json::array();
    for (ButtonUpgradesItem* button : All<ButtonUpgradesItem>(root)) {
        const Image* fill = nullptr;  // the entry's level bar fill
        // Climbs from the button's parent until an UpgradesController yields a fill image. A
        // controller without a progressBox, or whose box has no Image, leaves `fill` null, so the
        // climb goes on to the next parent and ends at the top with null.
        for (GameObject* up = button->gameObject().parent(); up && !fill; up = up->parent())
            if (auto* entry = up->GetComponent<UpgradesController>())
                fill = entry->progressBox ? entry->progressBox->GetComponent<Image>() : nullptr;
        upgrades.push_back({{"codeItem", button->codeItem},
                            {"price", Caption(button->textCost)},
                            {"fill", fill ? Json(fill->fillAmount) : Json(nullptr)},
                            {"barShown", On(button->progressBox)},
                            {"message", Caption(button->textNote)},
                            {"messageShown", On(button->textNote)},
                            {"messageColor", Colour(button->textNote)}});
    }
    out["upgrades"] = std::move(upgrades);
    Json items = Json::array();
    for (ButtonBuyItem* button : All<ButtonBuyItem>(root))
        items.push_back({{"codeItem", button->codeItem},
                         {"price", Caption(button->textCost)},
                         {"count", Caption(button->textNote)},
                         {"color", Colour(button->textNote)}});
    out["items"] = std::move(items);
    Json rows = Json::array();
    for (ButtonDownItem* row : All<ButtonDownItem>(root)) {
        // The row's own layoutEdit wins; only when it is unset is the nearest LayoutElement above
        // the row taken. With neither, name and height are null but the row is still listed, so
        // its two flags are not lost.
        const LayoutElement* element = row->layoutEdit.Get();
        for (GameObject* up = row->gameObject().parent(); up && !element; up = up->parent())
            element = up->GetComponent<LayoutElement>();
        rows.push_back({{"row", element ? Json(element->gameObject().name()) : Json(nullptr)},
                        {"height", element ? Json(element->preferredHeight) : Json(nullptr)},
                        {"statusOpen", row->statusOpen},
                        {"mesRun", row->mesRun}});
    }
    out["rows"] = std::move(rows);
}

void DumpOpenBox(Json& out) {
    PageOpenMysteryBox* page = Shop::PageOf<PageOpenMysteryBox>(Modules::containOpenBox);
    if (!page) return;
    out["shown"] = Shown(Modules::containOpenBox);
    out["openDone"] = page->openDone;
    out["allowTap"] = page->allowTap;
    // Unlike the fields that use Shown, a missing box gives false here, not null.
    out["boxShown"] = page->mysteryBoxUse && page->mysteryBoxUse->activeInHierarchy();
    out["status"] = Caption(page->textStatus);
    out["title"] = Caption(page->textTitleItem);
    out["titleShown"] = Shown(page->textTitleItem);
    out["description"] = Caption(page->textNoteItem);
    out["counters"] = {{"coin", Caption(page->textCoin)}, {"key", Caption(page->textKey)}, {"box", Caption(page->textBox)}};
    out["prizeIndex"] = page->prizeIndex;
    out["prizeAmount"] = page->prizeAmount;
    // These last two come from the game state rather than from a label, so they can be set against
    // the caption in "box".
    out["nextPageOpenBox"] = Modules::nextPageOpenBox;
    out["totalMysteryBox"] = Modules::totalMysteryBox;
}

// The part is assembled from one entry per page of the shop subsystem; another page (the
// characters page) joins by adding its entry here.
struct ShopPartEntry {
    const char* key;
    void (*dump)(Json& out);
};
constexpr ShopPartEntry kShopPart[] = {
    {"shopPage", &DumpShopPage},
    {"openBox", &DumpOpenBox},
    {"heroPage", &DumpHeroPage},
};

void DumpShopPart(Json& out) {
    out = Json::object();
    for (const ShopPartEntry& entry : kShopPart) {
        Json part = Json::object();
        entry.dump(part);
        // The key is written even when the page is absent, so a reader finds `"openBox": null`
        // rather than no entry. The test works because a page function that finds its page writes
        // at least one field.
        out[entry.key] = part.empty() ? Json(nullptr) : std::move(part);
    }
}
}  // namespace

void RegisterShop() { Dump::AddProvider("shop", &DumpShopPart); }
