// The mystery box page: a closed box, the opening tap, the prize roll and its credit, and the
// way back to the page that sent the player here.

#include <algorithm>

#include "game/shop/Shop.h"
#include "game/shop/ShopInternal.h"
#include "platform/anim/anim.h"

TROLVANE_COMPONENT(ItemBonusInformation, codeItem, indexInfo, valueItem);
TROLVANE_COMPONENT(PageOpenMysteryBox, listItemBonus, containItemBonus, mysteryBox, effectExplosion, effectAura,
                   textKey, textCoin, textBox, textStatus, textTitleItem, textNoteItem, timeCreateItem, openDone,
                   allowTap, prizeIndex, prizeAmount, prizePaid);
TROLVANE_METHODS(PageOpenMysteryBox, CallStart, TapScene, CreateItemBonus, AllowClickTap, DestroyBox);

namespace {
// Clearing the trigger first drops a request still pending on the Animator. A missing object or
// Animator makes the call do nothing.
void Trigger(const ObjectRef& object, const char* trigger, bool resetFirst = false) {
    auto* animator = object ? object->GetComponent<Animator>() : nullptr;
    if (!animator) return;
    if (resetFirst) animator->ResetTrigger(trigger);
    animator->SetTrigger(trigger);
}

// A copy of `original` under `parent`, shown, at the parent's centre.
GameObject* MakeUnder(const ObjectRef& original, const ObjectRef& parent) {
    if (!original || !parent) return nullptr;
    GameObject* copy = Instantiate(*original, parent.Get());
    copy->transform().SetLocalPosition(glm::vec3(0.0f));
    copy->transform().SetLocalEulerAngles(glm::vec3(0.0f));
    copy->SetActive(true);
    return copy;
}

// Emptying the reference makes a second call harmless, as when DestroyBox has run and CallStart
// clears the box again.
void DestroyShown(ObjectRef& object) {
    if (object) Destroy(object.Get());
    object = {};
}
}  // namespace

// The back key acts as a tap, but only while the page is visible, so it cannot open a box from
// another page.
void PageOpenMysteryBox::LateUpdate() {
    if (Input::GetKeyDown(Key::back) && gameObject().activeInHierarchy()) TapScene();
}

void PageOpenMysteryBox::ShowCounters(long long coins, long long keys) {
    Shop::SetNumber(textKey, keys);
    Shop::SetNumber(textCoin, coins);
}

// Sets up one closed box. It serves each further box as well, since TapScene calls it again while
// boxes remain.
void PageOpenMysteryBox::CallStart() {
    openDone = false;
    allowTap = true;
    // A bought box was paid already: its balances show as they were until the prize does.
    if (prizePaid) ShowCounters(shownCoins_, shownKeys_);
    else ShowCounters(Modules::totalCoin, Modules::totalKey), prizeIndex = -1, prizeAmount = 0;
    // Still includes the box about to be opened; CreateItemBonus takes it off.
    Shop::SetNumber(textBox, Modules::totalMysteryBox);
    // Old copies go before new ones are made, so boxes opened in a row do not pile up in the page.
    DestroyShown(mysteryBoxUse);
    mysteryBoxUse = MakeUnder(mysteryBox, Modules::containOpenBox);
    DestroyShown(effectAuraUse);
    effectAuraUse = MakeUnder(effectAura, Modules::containOpenBox);
    DestroyShown(itemBonus);
    SceneOps::SetActive(textTitleItem, false);
    SceneOps::SetActive(textNoteItem, false);
    Shop::SetFont(textStatus, FontRole::titles);
    Shop::SetLabel(textStatus, AllLanguages::Text(AllLanguages::otherTapOpen));
}

// One tap handler for two stages: with openDone false it opens the box, with openDone true it goes
// on to the next box or leaves the page.
void PageOpenMysteryBox::TapScene() {
    if (!allowTap) return;
    if (!openDone) {
        // Shuts out further taps, which would otherwise start the timed calls below a second time.
        allowTap = false;
        Modules::PlayAudioClipFree(Modules::audioOpenBox, false);
        Trigger(mysteryBoxUse, "TriOpen");
        Invoke("DestroyBox", 0.4f);
        // The burst at the page's centre, gone once it has played.
        if (GameObject* burst = MakeUnder(effectExplosion, Modules::containOpenBox)) Destroy(burst, 1.0f);
        Invoke("CreateItemBonus", timeCreateItem);
        // Taps count again after one second; what the next one does depends on openDone, which
        // CreateItemBonus sets.
        Invoke("AllowClickTap", 1.0f);
        return;
    }
    Shop::ButtonSound();
    // The opened box has already been taken off: starting with 3 leaves 2 here, so the page sets
    // up another.
    if (Modules::totalMysteryBox >= 1) {
        CallStart();
        return;
    }
    // The page that sent the player here; the leaderboard page when that is unknown.
    const ObjectRef& next =
        Modules::nextPageOpenBox == "ShopItems" ? Modules::containShopItem : Modules::containAchievement;
    SceneOps::SwitchPage(next, Modules::containOpenBox);
}

void PageOpenMysteryBox::DestroyBox() { DestroyShown(mysteryBoxUse); }

void PageOpenMysteryBox::AllowClickTap() { allowTap = true; }

void PageOpenMysteryBox::RollPrize() {
    // Only the kind is settled by this roll; the amount is a separate draw from the range on that
    // prize's prefab.
    prizeIndex = Shop::PrizeIndex(Random::Range(0, 100));
    // An index past the list, or a prefab without ItemBonusInformation, gives the range 0 to 0 and
    // so an amount of 0.
    const ObjectRef* shown = prizeIndex < static_cast<int>(listItemBonus.size()) ? &listItemBonus[prizeIndex] : nullptr;
    const auto* info = shown && *shown ? (*shown)->GetComponent<ItemBonusInformation>() : nullptr;
    const glm::vec2 range = info ? info->valueItem : glm::vec2(0.0f);
    // The range may be authored either way round.
    const float low = std::min(range.x, range.y), high = std::max(range.x, range.y);
    const double drawn = RoundHalfEven(Random::Range(low, high));
    // Limited before the cast, since a double outside int's range must not be converted. A
    // negative draw becomes 0.
    prizeAmount = static_cast<int>(std::clamp(drawn, 0.0, 2147483647.0));
    // Prize 0 has its amount adjusted by Shop::CoinPrize after the rounding, so prizeAmount
    // already holds the figure that is credited and shown.
    if (prizeIndex == 0) prizeAmount = Shop::CoinPrize(prizeAmount);
}

void PageOpenMysteryBox::CreditPrize() {
    const Shop::Count count = Shop::PrizeCount(prizeIndex);
    // No counter for this prize means nothing is added and nothing saved.
    if (!count.value) return;
    // A count above its limit (an edited store) stays as it is: a prize never lowers it.
    *count.value = Shop::AddCapped(*count.value, prizeAmount, count.limit);
    count.save();
}

// Rolls and credits the prize before the box is opened. The balances must be noted first: with 500
// coins and a prize of 200 the total is 700 at once, while the page shows 500 until the prize
// appears.
void PageOpenMysteryBox::PayBoughtBox() {
    shownCoins_ = Modules::totalCoin;
    shownKeys_ = Modules::totalKey;
    RollPrize();
    CreditPrize();
    prizePaid = true;
}

void PageOpenMysteryBox::CreateItemBonus() {
    Trigger(effectAuraUse, "TriOpen", true);
    // A bought box already has its prize, and rolling again would pay twice; any other box is
    // rolled and credited now.
    if (!prizePaid) {
        RollPrize();
        CreditPrize();
    }
    // Cleared after one use, so the next box in the row rolls its own prize and CallStart shows
    // the current totals again.
    prizePaid = false;
    DestroyShown(itemBonus);
    // The prize's own index stands in unless the prefab names another; title and note both use the
    // result.
    int indexInfo = prizeIndex;
    if (prizeIndex < static_cast<int>(listItemBonus.size())) {
        itemBonus = MakeUnder(listItemBonus[prizeIndex], containItemBonus);
        if (const auto* info = itemBonus ? itemBonus->GetComponent<ItemBonusInformation>() : nullptr)
            indexInfo = info->indexInfo;
    }
    Trigger(containItemBonus, "TriOpen");
    // From here the real totals show, including a prize credited earlier.
    ShowCounters(Modules::totalCoin, Modules::totalKey);
    Shop::SetFont(textTitleItem, FontRole::titles);
    Shop::SetLabel(textTitleItem, Shop::PrizeTitle(prizeIndex, prizeAmount, indexInfo));
    Shop::SetFont(textNoteItem, FontRole::descriptions);
    Shop::SetLabel(textNoteItem, AllLanguages::Card(AllLanguages::otherInfoItemBonus, indexInfo));
    SceneOps::SetActive(textTitleItem, true);
    SceneOps::SetActive(textNoteItem, true);
    // Never goes below 0. The label textBox keeps the old number until CallStart writes it again.
    Modules::totalMysteryBox = std::max(0, Modules::totalMysteryBox - 1);
    Shop::SetFont(textStatus, FontRole::titles);
    Shop::SetLabel(textStatus, AllLanguages::Text(AllLanguages::otherTapContinue));
    // Set once the prize is on show, so the next accepted tap continues instead of opening.
    openDone = true;
}
