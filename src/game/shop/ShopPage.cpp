// The shop page: its texts, counters, tabs and navigation, the consumable entries and their
// buy buttons, and the expanding rows.

#include <charconv>
#include <string>

#include "game/shop/Shop.h"
#include "game/shop/ShopInternal.h"
#include "game/state/PageMainGame.h"
#include "game/state/PanelShowUseItem.h"

// Runs the shop page: fills in its texts and counters, switches tabs and pages, sells consumables
// and animates the expanding rows. Balances and counts live in Modules; the labels are rewritten
// from there after a change, while prices are read from the labels. PageShopItems::CallStart
// brings the whole page up to date, and ChangeAllLanguage also reloads the listed
// BuyItemController entries. ButtonBuyItem either raises a counter or pays for a mystery box and
// hands over to its page. ButtonDownItem splits its work: the button calls only start a run, and
// FixedUpdate moves the row and settles its state.
TROLVANE_COMPONENT(BuyItemController, codeItem, textTotal);
TROLVANE_METHODS(BuyItemController, LoadDataNow);
TROLVANE_COMPONENT(ButtonBuyItem, codeItem, textCost, textNote, textCoin, colorNotCoin, originColorNote);
TROLVANE_METHODS(ButtonBuyItem, ButtonClick, ReturnValueTotal);
TROLVANE_COMPONENT(PageShopItems, textKey, textCoin, textHighScore, panelBuyItem, panelUpgrades, textBuyItemA,
                   textBuyItemB, textUpgradeA, textUpgradeB, textwatchcoin, textBuyCoins, textBuyKeys, textSingleUse,
                   textPlay, textwatchitem, textBuy, textHoverboard, textHoverboardNote, textChestBox, textChestBoxNote,
                   textHeadStart, textHeadStartNote, textScoreBooster, textScoreBoosterNote, textJetpack,
                   textJetpackNote, textSuperSneaker, textSuperSneakerNote, textMagnet, textMagnetNote,
                   textMultiplier, textMultiplierNote, textHoverbike, textHoverbikeNote, textHoverboardU,
                   textHoverboardUNote, listSingleItems, textHome, textRank);
TROLVANE_METHODS(PageShopItems, CallStart, ChangeAllLanguage, UpdateCoins, UpdateKeys, ButtonBuyItemClick,
                 ButtonUpgradesClick, ButtonPlayClick, ButtonGoHomeClick, ButtonRankClick);
TROLVANE_COMPONENT(ButtonDownItem, listItems, minHeightItem, maxHeightItem, timeRun, statusOpen, objParent,
                   myScrollrect, pointWorld, originElas, originDeceler, stepRun, mesRun, runTime, typeRun, pullUp);
TROLVANE_METHODS(ButtonDownItem, ButtonClick, ButtonDown, ButtonUp);

namespace {
// "Total: 5" in the current language.
void WriteTotal(const ObjectRef& label, int count) {
    // The longest int, -2147483648, takes 11 characters, so the buffer cannot run out.
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, count).ptr;
    std::string text = AllLanguages::Text(AllLanguages::shopTotal);
    text += ' ';
    text.append(number, end);
    Shop::SetLabel(label, text);
}

// The count label of consumable `code`; other codes keep their text.
void WriteCountLabel(const ObjectRef& label, int code) {
    // Code 3 has no counter, so it shows a fixed text where the others show a total.
    if (code == 3) Shop::SetLabel(label, AllLanguages::Text(AllLanguages::shopUseRight));
    else if (const Shop::Count count = Shop::ConsumableCount(code); count.value) WriteTotal(label, *count.value);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Consumables

void BuyItemController::OnEnable() { LoadDataNow(); }

// Called on enable and from PageShopItems::ChangeAllLanguage, so the font is set again along with
// the text to follow a new language.
void BuyItemController::LoadDataNow() {
    Shop::SetFont(textTotal, FontRole::descriptions);
    WriteCountLabel(textTotal, codeItem);
}

// Taken before ShowMessage can recolour the label, so ReturnValueTotal has the normal colour to go
// back to.
void ButtonBuyItem::Awake() { originColorNote = Shop::ColourOf(textNote, originColorNote); }

void ButtonBuyItem::ButtonClick() {
    Shop::SetFont(textNote, FontRole::descriptions);
    Shop::ButtonSound();
    // Past this check the code is 3, handled on its own below, or 2, 4 or 5, which all have a
    // counter, a limit and a save. That is why count is used further down without a null test.
    if (codeItem < 2 || codeItem > 5) return;
    const int price = Shop::PriceOfLabel(Shop::LabelText(textCost));
    if (price < 0) {
        LogWarning("consumable %d: the price label is not a number", codeItem);
        return;
    }
    if (Modules::totalCoin < price) {
        ShowMessage(AllLanguages::Text(AllLanguages::shopNotEnough));
        return;
    }
    if (codeItem == 3) {
        // The box's prize is rolled and credited with the payment, in one save: leaving
        // before the box is tapped open loses nothing. The page only reveals it.
        PageOpenMysteryBox* box = Shop::PageOf<PageOpenMysteryBox>(Modules::containOpenBox);
        // Looked up before any coins are taken, so a missing page costs the player nothing.
        if (!box) {
            LogWarning("consumable 3: no box page to open the box on; nothing bought");
            return;
        }
        {
            // The inner braces set how long the batch lives: payment and prize both fall inside
            // it, and it ends before the pages are switched. Moving PayBoughtBox out of the braces
            // would split the payment from the prize.
            SettingsStore::Batch batch;
            // Subtracted before PayBoughtBox, so a coin prize is added to a balance that has
            // already paid for the box.
            Modules::totalCoin -= price;
            Modules::SaveCoin();
            box->PayBoughtBox();
        }
        Shop::SetNumber(textCoin, Modules::totalCoin);
        Modules::nextPageOpenBox = "ShopItems";
        SceneOps::SetActive(Modules::containOpenBox, true);
        SceneOps::SetActive(Modules::containShopItem, false);
        box->CallStart();
        return;
    }
    const Shop::Count count = Shop::ConsumableCount(codeItem);
    // A count equal to the limit is already full. Nothing has been charged yet, so refusing needs
    // no refund.
    if (*count.value >= count.limit) {
        ShowMessage(AllLanguages::Text(AllLanguages::shopMaxNumber));
        return;
    }
    *count.value = std::max(*count.value, 0) + 1;
    // The price was checked against the balance above, so this cannot go below zero. The coins are
    // saved before the count, in the same order as for upgrades.
    Modules::totalCoin -= price;
    Modules::SaveCoin();
    Shop::SetNumber(textCoin, Modules::totalCoin);
    count.save();
    WriteTotal(textNote, *count.value);
}

// The message overwrites the count. The old text isn't kept, because ReturnValueTotal builds it
// anew from the store.
void ButtonBuyItem::ShowMessage(const std::string& text) {
    Shop::SetLabel(textNote, text);
    Shop::SetColour(textNote, colorNotCoin);
    Invoke("ReturnValueTotal", 1.0f);
}

// Reads the current count and language, so a change made while the message was up shows correctly.
void ButtonBuyItem::ReturnValueTotal() {
    WriteCountLabel(textNote, codeItem);
    Shop::SetColour(textNote, originColorNote);
}

// ---------------------------------------------------------------------------------------
// The page

void PageShopItems::LateUpdate() {
    // After every Update: the menu page has already seen the key with its menu hidden, so one
    // press does one thing (home), not home and then the menu's settings too.
    if (Input::GetKeyDown(Key::back) && gameObject().activeInHierarchy()) ButtonGoHomeClick();
}

// Texts come first, then the tab, then the numbers. It can be called again at any time, since each
// step writes from the current state.
void PageShopItems::CallStart() {
    ChangeAllLanguage();
    // Keeps the tab that was open: the upgrades stay if their panel is active, otherwise the
    // consumables show. activeSelf is the panel's own flag, so a hidden page around it does not
    // matter. ShowTab is called even when the tab stays the same, because it also colours the
    // tabs.
    ShowTab(!panelUpgrades || !panelUpgrades->activeSelf());
    UpdateCoins();
    UpdateKeys();
    // A label with an EffectUpScore counts up to the score; without one the rounded number is
    // written at once.
    if (auto* count = textHighScore ? textHighScore->GetComponent<EffectUpScore>() : nullptr)
        count->StartEffect(Modules::totalScore);
    else
        Shop::SetNumber(textHighScore, RoundToInt(Modules::totalScore));
}

void PageShopItems::ChangeAllLanguage() {
    using A = AllLanguages;
    // One line of the text table. It points at the label member, so the row reads whatever object
    // the page holds at that moment.
    struct Row {
        ObjectRef* label;
        FontRole role;
        const LangTexts* text;
        const LangTexts* suffix;  // after one space (the upgrades' descriptions)
    };
    const FontRole a = FontRole::titles, b = FontRole::descriptions;
    // A new fixed text needs only a row here. The six upgrade notes share one sentence,
    // shopDetailUpgrades, and differ in the upgrade name given as suffix.
    const Row rows[] = {
        {&textBuyItemA, a, &A::shopBuyItem, nullptr},   {&textBuyItemB, a, &A::shopBuyItem, nullptr},
        {&textUpgradeA, a, &A::shopUpgrades, nullptr},  {&textUpgradeB, a, &A::shopUpgrades, nullptr},
        {&textwatchcoin, a, &A::shopwatchcoin, nullptr}, {&textBuyCoins, a, &A::shopBuyCoin, nullptr},
        {&textBuyKeys, a, &A::shopBuyKey, nullptr},     {&textSingleUse, a, &A::shopSingleUse, nullptr},
        {&textPlay, a, &A::menuPlay, nullptr},          {&textwatchitem, a, &A::shopbuttonwatch, nullptr},
        {&textHome, a, &A::playGoHome, nullptr},        {&textRank, a, &A::shopRank, nullptr},
        {&textHoverboard, a, &A::shopHoverboard, nullptr},
        {&textHoverboardNote, b, &A::shopDetailHoverboard, nullptr},
        {&textChestBox, a, &A::shopChestBox, nullptr},  {&textChestBoxNote, b, &A::shopDetailChestbox, nullptr},
        {&textHeadStart, a, &A::shopHeadStart, nullptr}, {&textHeadStartNote, b, &A::shopDetailHeadstart, nullptr},
        {&textScoreBooster, a, &A::shopScoreBooster, nullptr},
        {&textScoreBoosterNote, b, &A::shopDetailScoreBooster, nullptr},
        {&textJetpack, a, &A::shopJetpack, nullptr},    {&textJetpackNote, b, &A::shopDetailUpgrades, &A::shopJetpack},
        {&textSuperSneaker, a, &A::shopSneaker, nullptr},
        {&textSuperSneakerNote, b, &A::shopDetailUpgrades, &A::shopSneaker},
        {&textMagnet, a, &A::shopCoinMagnet, nullptr},  {&textMagnetNote, b, &A::shopDetailUpgrades, &A::shopCoinMagnet},
        {&textMultiplier, a, &A::shop2xMultiplier, nullptr},
        {&textMultiplierNote, b, &A::shopDetailUpgrades, &A::shop2xMultiplier},
        {&textHoverbike, a, &A::shopHoverbike, nullptr}, {&textHoverbikeNote, b, &A::shopDetailUpgrades, &A::shopHoverbike},
        {&textHoverboardU, a, &A::shopHoverboard, nullptr},
        {&textHoverboardUNote, b, &A::shopDetailUpgrades, &A::shopHoverboard},
    };
    for (const Row& row : rows) {
        Shop::SetFont(*row.label, row.role);
        // For textMagnetNote this gives the shopDetailUpgrades text, a space and the
        // shopCoinMagnet text, both in the current language.
        if (!row.suffix) Shop::SetLabel(*row.label, A::Text(*row.text));
        else Shop::SetLabel(*row.label, A::Text(*row.text) + " " + A::Text(*row.suffix));
    }
    for (const ObjectRef& label : textBuy) {
        Shop::SetFont(label, a);
        Shop::SetLabel(label, A::Text(A::shopButtonBuy));
    }
    // Count labels contain a translated word, so they must be rewritten too. Empty entries and
    // objects without a BuyItemController are skipped.
    for (const ObjectRef& entry : listSingleItems)
        if (auto* item = entry ? entry->GetComponent<BuyItemController>() : nullptr) item->LoadDataNow();
}

void PageShopItems::UpdateCoins() { Shop::SetNumber(textCoin, Modules::totalCoin); }
void PageShopItems::UpdateKeys() { Shop::SetNumber(textKey, Modules::totalKey); }

// The two panels get opposite states, so one call is enough to switch and they are not shown
// together.
void PageShopItems::ShowTab(bool buyItems) {
    SceneOps::SetActive(panelBuyItem, buyItems);
    SceneOps::SetActive(panelUpgrades, !buyItems);
    // The tab of the panel shown is lit, the other one dimmed.
    auto look = [](const ObjectRef& caption, bool selected) {
        // The coloured image sits on the caption's parent. A caption without a parent, or a parent
        // without an Image, is left alone.
        GameObject* tab = caption ? caption->parent() : nullptr;
        if (auto* image = tab ? tab->GetComponent<Image>() : nullptr) {
            image->color = selected ? glm::vec4(1, 0.55f, 0.13f, 1) : glm::vec4(0.42f, 0.45f, 0.55f, 1);
            image->SetVerticesDirty();
        }
    };
    look(textBuyItemA, buyItems);
    look(textUpgradeA, !buyItems);
}

void PageShopItems::ButtonBuyItemClick() {
    Shop::ButtonSound();
    ShowTab(true);
}

void PageShopItems::ButtonUpgradesClick() {
    Shop::ButtonSound();
    ShowTab(false);
}

void PageShopItems::ButtonPlayClick() {
    Modules::PlayAudioClipFree(Modules::audioTapPlay, false);
    // Set before the main container is activated and before the calls below, so code that runs in
    // either can already see it.
    Modules::autoTapPlay = true;
    SceneOps::SetActive(Modules::containMainGame, true);
    SceneOps::SetActive(Modules::containShopItem, false);
    PageMainGame* page = PageMainGame::instance();
    // The containers have been switched by now, so without a page instance the player still leaves
    // the shop, but no run is started.
    if (!page) return;
    // A finished run has to be reset first; in other states the page handles it as a tap.
    if (Modules::statusGame == StatusGame::over) page->ResetGame();
    else page->CheckTapNow();
}

// Also reached from the back key through LateUpdate. Unlike ButtonPlayClick it leaves autoTapPlay
// alone, and it resets the game only after a finished run.
void PageShopItems::ButtonGoHomeClick() {
    Shop::ButtonSound();
    SceneOps::SetActive(Modules::containMainGame, true);
    SceneOps::SetActive(Modules::containShopItem, false);
    if (Modules::statusGame == StatusGame::over)
        if (PageMainGame* page = PageMainGame::instance()) page->ResetGame();
}

void PageShopItems::ButtonRankClick() {
    Shop::ButtonSound();
    SceneOps::SwitchPage(Modules::containAchievement, Modules::containShopItem);
}

// ---------------------------------------------------------------------------------------
// Expanding rows

void ButtonDownItem::OnEnable() {
    // Remembers the scroll settings that ButtonClick sets to zero and FixedUpdate puts back.
    if (ScrollRect* scroll = myScrollrect.Get()) {
        originElas = scroll->elasticity;
        originDeceler = scroll->decelerationRate;
    }
    // From 80 to 160 in 10 steps makes 8 units a step. With timeRun 0 the step is 0, and
    // FixedUpdate goes straight to the end height.
    stepRun = timeRun > 0 ? (maxHeightItem - minHeightItem) / static_cast<float>(timeRun) : 0;
    // The row is the nearest ancestor laid out by the list.
    for (GameObject* up = gameObject().parent(); up && !layoutEdit; up = up->parent())
        if (auto* element = up->GetComponent<LayoutElement>()) layoutEdit = element;
}

// Sets up a run of +1 (open) or -1 (close). statusOpen keeps its old value until the run ends, and
// the code below relies on that to tell an opening from a closing.
void ButtonDownItem::StartRun(int direction) {
    typeRun = direction;
    runTime = 0;
    mesRun = true;
}

// Toggles the row. Closing is just a run, while opening also holds the scroll view, decides on the
// upward pull and closes the other rows.
void ButtonDownItem::ButtonClick() {
    if (mesRun) return;  // a press while the row moves does nothing
    if (statusOpen) {
        StartRun(-1);
        return;
    }
    StartRun(+1);
    if (ScrollRect* scroll = myScrollrect.Get()) {
        // Holds the scroll view's own movement while the content grows. FixedUpdate restores both
        // values when the opening ends.
        scroll->elasticity = 0;
        scroll->decelerationRate = 0;
    }
    // The pointer's height from the bottom of an 800-unit screen (window pixels count from the top).
    const float screenHeight = static_cast<float>(std::max(1, Input::screenSize().y));
    // In a window 1600 pixels high with the pointer at y 1400, the height is 200 × 800 / 1600 =
    // 100, so a pointWorld of 150 pulls and one of 50 does not. The default of -1 turns the pull
    // off for a pointer inside the window.
    pullUp = (screenHeight - Input::pointerPosition().y) * 800.0f / screenHeight < pointWorld;
    if (!listItems) return;
    for (int i = 0; i < listItems->childCount(); ++i) {
        auto* other = listItems->child(i)->GetComponentInChildren<ButtonDownItem>();
        // Only rows that are fully open and at rest are closed. One still opening has statusOpen
        // false and is left to finish.
        if (other && other != this && other->statusOpen && !other->mesRun) other->StartRun(-1);
    }
}

// Opens only: unlike ButtonClick, it does nothing on an open row.
void ButtonDownItem::ButtonDown() {
    if (!statusOpen) ButtonClick();
}

// A release while the row is still opening is ignored, so a short press leaves the row open.
void ButtonDownItem::ButtonUp() {
    if (!mesRun && statusOpen) StartRun(-1);
}

// Moves the row one step per physics tick and, on the last one, sets the exact height and the new
// state.
void ButtonDownItem::FixedUpdate() {
    if (!mesRun) return;
    LayoutElement* row = layoutEdit.Get();
    if (runTime < timeRun) {
        runTime += 1;
        const float step = static_cast<float>(typeRun) * stepRun;
        // A negative preferredHeight counts as 0, so the first step starts from zero rather than
        // from below it.
        if (row) row->preferredHeight = std::max(row->preferredHeight, 0.0f) + step;
        // statusOpen is still false only during an opening, so a closing run does not move
        // objParent. Over a full default run it shifts by 10 × 8 = 80 units, and its x is set to
        // 0.
        if (objParent && !statusOpen && pullUp)
            if (auto* rect = objParent->GetComponent<RectTransform>())
                rect->anchoredPosition = {0, rect->anchoredPosition.y + step};
    }
    // Tested again after the step, so the run finishes in the same tick as its last step and not
    // one later.
    if (runTime < timeRun) return;
    if (typeRun > 0) {
        // Set exactly, because the sum of the steps can be off through rounding or a different
        // starting height.
        if (row) row->preferredHeight = maxHeightItem;
        statusOpen = true;
        // Restored only here, since a closing run did not touch the scroll settings.
        if (ScrollRect* scroll = myScrollrect.Get()) {
            scroll->elasticity = originElas;
            scroll->decelerationRate = originDeceler;
        }
    } else {
        if (row) row->preferredHeight = minHeightItem;
        statusOpen = false;
    }
    // From here on the row accepts presses again, with statusOpen already up to date.
    mesRun = false;
    pullUp = false;
}
