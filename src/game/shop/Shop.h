#pragma once
// The shop (content/ui/shop_items.json): the upgrades of the six timed power-ups, the
// consumables bought for coins, the page with its tabs and counters and its expanding rows;
// and the mystery box page (content/ui/open_box.json) that opens a box and credits its prize.

#include <string>
#include <string_view>
#include <vector>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"

class LayoutElement;
class ScrollRect;

namespace Shop {
constexpr int kUpgradeCount = 6;  // upgrade codes 0..5
constexpr int kPrizeCount = 5;    // box prize indexes 0..4

// The level field of upgrade `code` (0 jetpack … 5 hoverboard); null for other codes.
int* UpgradeLevel(int code);
// Saves the level of upgrade `code` under its own key.
void SaveUpgrade(int code);
// The entry name of upgrade `code` ("JETPACK" for 0); null for other codes.
const LangTexts* UpgradeName(int code);
// Coins for the level after `level`: 250 × 2^(level+1), at most `maxCost` (500 at 0, 256000 at 9).
int UpgradePrice(int level, float maxCost = 256000);
// The price a label asks: its text as a number when it is a non-empty run of plain digits that
// fits an int, otherwise -1 (such a label sells nothing: "1,000" or "62.5" is not a price).
int PriceOfLabel(std::string_view text);
// count + add, limited to `limit` (limit < 0: none), never lower than count and never wrapping.
int AddCapped(int count, long long add, int limit);

// What a consumable code or a prize index counts: the store field, its limit (-1: none) and
// its save. Consumable codes 0 coins, 1 keys, 2 hoverboards, 4 head starts, 5 boosters.
struct Count {
    int* value = nullptr;
    int limit = -1;
    void (*save)() = nullptr;
};
Count ConsumableCount(int code);
// Prize index 0 coins, 1 keys, 2 hoverboards, 3 head starts, 4 boosters.
Count PrizeCount(int index);
// The prize index of a roll 0..99: 0–39 coins, 40–59 keys, 60–74 hoverboards, 75–89 head
// starts, 90–99 boosters.
int PrizeIndex(int roll);
// A coin prize as paid: at least 100, then the nearest hundred, halves to the even hundred.
int CoinPrize(int amount);
// The prize title: "200 COIN PACKAGE", "3x HOVERBOARD" (the counted kinds take the "x").
std::string PrizeTitle(int index, int amount, int indexInfo);

// The page component on the container's child "MainCamera" (woken or not), or null.
template <class T>
T* PageOf(const ObjectRef& container) {
    GameObject* camera = container ? container->FindPath("MainCamera") : nullptr;
    return camera ? camera->GetComponent<T>() : nullptr;
}
}  // namespace Shop

// ---------------------------------------------------------------------------------------
// Upgrades

// An upgrade entry: the price of its next level and its level bar.
class UpgradesController : public Component {
public:
    int codeItem = 0;
    ObjectRef progressBox;  // the level bar's fill image
    ObjectRef textCost;
    ObjectRef textNote;
    float maxCost = 256000;  // coins; the price never rises above it

    void OnEnable() override;  // refresh, then the message line hides
    // Writes the price and sets the bar to level ÷ maxLevelItem.
    void LoadDataNow();
};

// The entry's buy button: charges the shown price, raises the level, saves coins then level.
class ButtonUpgradesItem : public Component {
public:
    int codeItem = 0;
    ObjectRef progressBox;  // the level bar object, hidden while a message shows
    ObjectRef textCost, textNote, textCoin;
    glm::vec4 colorError{1, 0, 0, 1};
    glm::vec4 originColorNote{1, 1, 1, 1};  // the message line's colour as the entry was made

    void Awake() override;
    void ButtonClick();
    // Shows `text` on the message line for 1 s, in colorError, with the bar hidden.
    void ShowError(const std::string& text);
    void ReturnValueTotal();  // timed call: the message ends
};

// ---------------------------------------------------------------------------------------
// Consumables and the page

// A consumable entry: its count label ("Total: 5"; "Use right after purchase" for the box).
class BuyItemController : public Component {
public:
    int codeItem = 0;
    ObjectRef textTotal;

    void OnEnable() override;
    void LoadDataNow();
};

// A consumable's buy button: codes 2 hoverboards, 3 mystery box, 4 head starts, 5 boosters.
class ButtonBuyItem : public Component {
public:
    int codeItem = 0;
    ObjectRef textCost;  // the price label, read only
    ObjectRef textNote;  // the count label, which also shows the messages
    ObjectRef textCoin;
    glm::vec4 colorNotCoin{1, 0, 0, 1};
    glm::vec4 originColorNote{1, 1, 1, 1};  // the count label's colour as the entry was made

    void Awake() override;
    void ButtonClick();
    void ReturnValueTotal();  // timed call: the count comes back
    // `text` on the count label for 1 s in colorNotCoin.
    void ShowMessage(const std::string& text);
};

// The shop page, on the child "MainCamera" of Modules::containShopItem (Shop::PageOf finds it).
class PageShopItems : public Component {
public:
    ObjectRef textKey, textCoin, textHighScore;
    ObjectRef panelBuyItem, panelUpgrades;
    ObjectRef textBuyItemA, textBuyItemB, textUpgradeA, textUpgradeB, textwatchcoin, textBuyCoins, textBuyKeys,
        textSingleUse, textPlay, textwatchitem, textHome, textRank;
    std::vector<ObjectRef> textBuy;  // every "BUY" label
    ObjectRef textHoverboard, textHoverboardNote, textChestBox, textChestBoxNote, textHeadStart, textHeadStartNote,
        textScoreBooster, textScoreBoosterNote, textJetpack, textJetpackNote, textSuperSneaker, textSuperSneakerNote,
        textMagnet, textMagnetNote, textMultiplier, textMultiplierNote, textHoverbike, textHoverbikeNote,
        textHoverboardU, textHoverboardUNote;
    std::vector<ObjectRef> listSingleItems;  // consumable entries whose count labels follow the texts

    void LateUpdate() override;  // the back key acts as home

    // Texts, counters and the best score's count-up.
    void CallStart();
    void ChangeAllLanguage();
    void UpdateCoins();
    void UpdateKeys();
    void ButtonBuyItemClick();
    void ButtonUpgradesClick();
    void ButtonPlayClick();
    void ButtonGoHomeClick();
    void ButtonRankClick();
    // Shows the consumables (true) or the upgrades, with the tab of the panel shown lit.
    void ShowTab(bool buyItems);
};

// An expanding list row: opens from minHeightItem to maxHeightItem in timeRun physics steps
// and closes the other rows of listItems as it opens.
class ButtonDownItem : public Component {
public:
    ObjectRef listItems;
    float minHeightItem = 80, maxHeightItem = 160;  // reference units
    int timeRun = 10;                               // physics steps
    bool statusOpen = false;
    ObjectRef objParent;  // moved along while opening upwards
    Ref<ScrollRect> myScrollrect;
    float pointWorld = -1;  // pointer height (of 800) below which an opening pulls objParent
    float originElas = 0.1f, originDeceler = 0.135f;
    Ref<LayoutElement> layoutEdit;  // the row's (nearest ancestor with one)
    float stepRun = 8;
    bool mesRun = false;
    int runTime = 0;
    int typeRun = 1;
    bool pullUp = false;

    void OnEnable() override;
    void FixedUpdate() override;
    void ButtonClick();
    void ButtonDown();
    void ButtonUp();

private:
    void StartRun(int direction);
};

// ---------------------------------------------------------------------------------------
// The mystery box page

// A prize display template: its name and description card and the amount range.
class ItemBonusInformation : public Component {
public:
    int codeItem = 0;
    int indexInfo = 0;
    glm::vec2 valueItem{0.0f};  // inclusive (min, max)
};

// The box page, on the child "MainCamera" of Modules::containOpenBox.
class PageOpenMysteryBox : public Component {
public:
    std::vector<ObjectRef> listItemBonus;  // prize display templates by prize index
    ObjectRef containItemBonus, mysteryBox, effectExplosion, effectAura;
    ObjectRef textKey, textCoin, textBox, textStatus, textTitleItem, textNoteItem;
    float timeCreateItem = 0.5f;  // seconds from the opening tap to the prize
    bool openDone = false;
    bool allowTap = true;
    ObjectRef mysteryBoxUse, effectAuraUse, itemBonus;
    int prizeIndex = -1, prizeAmount = 0;  // the prize of the box shown (-1 before its roll)
    bool prizePaid = false;                // a bought box: credited at the purchase, only revealed here

    void LateUpdate() override;  // the back key taps

    void CallStart();  // a fresh closed box
    void TapScene();
    void CreateItemBonus();  // timed call: the prize shows
    void AllowClickTap();    // timed call
    void DestroyBox();       // timed call: the opened box goes
    // A bought box: rolls its prize and credits it now (inside the caller's save batch), so
    // leaving before the tap loses nothing; the counters keep the balances before the prize
    // until it shows.
    void PayBoughtBox();

private:
    void RollPrize();
    void CreditPrize();
    void ShowCounters(long long coins, long long keys);
    int shownKeys_ = 0, shownCoins_ = 0;
};
