// The shop's rules (prices, labels as prices, capped counts, prize kinds) and its widgets'
// helpers; the upgrade entries and their buy buttons.

#include "game/shop/Shop.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "game/shop/ShopInternal.h"
#include "game/world/WorldHud.h"

// Turns upgrade codes, price labels and box rolls into store fields, coins and prizes, and carries
// out the purchase of an upgrade level. UpgradesController writes the next level's price into
// textCost, and ButtonUpgradesItem reads that text back as the amount to charge, so the label
// itself carries the price between them. After a purchase the button saves the coins and the
// level, then asks the nearest UpgradesController above it to rewrite price and bar. A refused
// purchase swaps the bar for a message, which a timed call removes again.
TROLVANE_COMPONENT(UpgradesController, codeItem, progressBox, textCost, textNote, maxCost);
TROLVANE_METHODS(UpgradesController, LoadDataNow);
TROLVANE_COMPONENT(ButtonUpgradesItem, codeItem, progressBox, textCost, textNote, textCoin, colorError, originColorNote);
TROLVANE_METHODS(ButtonUpgradesItem, ButtonClick, ReturnValueTotal);

namespace Shop {
namespace {
// Keeps field, save and name together, so one code cannot raise one upgrade and save another.
struct UpgradeRow {
    int* level;
    void (*save)();
    const LangTexts* name;
};

// The code is used as an unchecked index, so callers test ValidUpgrade first. The row order is the
// code numbering: moving a row would give a code another upgrade's level.
const UpgradeRow& Upgrade(int code) {
    static const UpgradeRow rows[kUpgradeCount] = {
        {&Modules::levelUpgradeRocket, &Modules::SaveLevelRocket, &AllLanguages::shopJetpack},
        {&Modules::levelUpgradePower, &Modules::SaveLevelPower, &AllLanguages::shopSneaker},
        {&Modules::levelUpgradeMagnet, &Modules::SaveLevelMagnet, &AllLanguages::shopCoinMagnet},
        {&Modules::levelUpgradeXPoint, &Modules::SaveLevelXPoint, &AllLanguages::shop2xMultiplier},
        {&Modules::levelUpgradeCable, &Modules::SaveLevelCable, &AllLanguages::shopHoverbike},
        {&Modules::levelUpgradeSkis, &Modules::SaveLevelSkis, &AllLanguages::shopHoverboard}};
    return rows[code];
}

bool ValidUpgrade(int code) { return code >= 0 && code < kUpgradeCount; }
}  // namespace

int* UpgradeLevel(int code) { return ValidUpgrade(code) ? Upgrade(code).level : nullptr; }
void SaveUpgrade(int code) {
    if (ValidUpgrade(code)) Upgrade(code).save();
}
const LangTexts* UpgradeName(int code) { return ValidUpgrade(code) ? Upgrade(code).name : nullptr; }

int UpgradePrice(int level, float maxCost) {
    // A level out of range (an edited store) prices as its nearest real level.
    level = std::clamp(level, 0, Modules::maxLevelItem);
    // Level 3 costs 250 × 2^4 = 4000. With the default cap, level 9 gives 250 × 1024 = 256000,
    // exactly the cap, and higher levels stay there.
    const float price = std::min(250.0f * std::ldexp(1.0f, level + 1), maxCost);
    // Clamped before the cast, because converting a float outside the int range is undefined. A
    // negative maxCost prices at 0.
    return static_cast<int>(std::clamp(price, 0.0f, 2147483520.0f));  // the largest float below 2^31
}

int PriceOfLabel(std::string_view text) {
    if (text.empty()) return -1;
    // Tested before parsing because from_chars would accept a leading minus: "-5" has to give -1
    // here, not a price of -5.
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    int value = 0;
    // A run of digits too large for an int, such as "3000000000", comes back with an error and so
    // ends as -1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

int AddCapped(int count, long long add, int limit) {
    // Added as long long so that an int count near its maximum does not wrap. A negative add
    // counts as 0.
    long long total = static_cast<long long>(count) + std::max(add, 0LL);
    // With limit 10, 8 + 5 gives 10, but a count already at 12 stays 12: the limit stops growth
    // and takes nothing away.
    if (limit >= 0 && total > limit) total = std::max<long long>(limit, count);
    return static_cast<int>(std::min<long long>(total, INT_MAX));
}

// Code 3, the mystery box, has no counter and gets the empty Count, so callers must test value for
// null unless they have ruled that code out.
Count ConsumableCount(int code) {
    switch (code) {
        case 0: return {&Modules::totalCoin, -1, &Modules::SaveCoin};
        case 1: return {&Modules::totalKey, -1, &Modules::SaveKey};
        case 2: return {&Modules::totalSkis, Modules::maxHoverboard, &Modules::SaveSkis};
        case 4: return {&Modules::totalHeadStart, Modules::maxHeadstart, &Modules::SaveHeadStart};
        case 5: return {&Modules::totalScoreBooster, Modules::maxScorebooster, &Modules::SaveScoreBooster};
        default: return {};
    }
}

Count PrizeCount(int index) {
    // Skips code 3, so from index 3 on the prize index and the consumable code differ: prize 3 is
    // code 4.
    static constexpr int kCodeOfPrize[kPrizeCount] = {0, 1, 2, 4, 5};
    return index >= 0 && index < kPrizeCount ? ConsumableCount(kCodeOfPrize[index]) : Count{};
}

// The bounds are cumulative: widths of 40, 20, 15, 15 and 10 add up to 100. To change one chance,
// shift the later bounds too.
int PrizeIndex(int roll) {
    if (roll < 40) return 0;
    if (roll < 60) return 1;
    if (roll < 75) return 2;
    if (roll < 90) return 3;
    return 4;
}

int CoinPrize(int amount) {
    // 250 becomes 2.5, rounds to 2 and pays 200, while 350 becomes 3.5, rounds to 4 and pays 400.
    const double atLeast = std::max(amount, 100);
    return static_cast<int>(std::min(RoundHalfEven(atLeast / 100.0) * 100.0, double(INT_MAX)));
}

std::string PrizeTitle(int index, int amount, int indexInfo) {
    std::string title = std::to_string(amount);
    if (index >= 2) title += 'x';
    title += ' ';
    title += AllLanguages::Card(AllLanguages::otherNameItemBonus, indexInfo);
    return title;
}

void SetLabel(const ObjectRef& label, std::string_view text) {
    if (!label) return;
    if (auto* widget = label->GetComponent<Text>()) {
        if (widget->text != text) widget->text.assign(text);
    } else {
        CaptionOps::Set(label.Get(), text);
    }
}

void SetNumber(const ObjectRef& label, long long value) {
    // The longest long long takes 20 characters with its sign, so to_chars has room and its error
    // code needs no check.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    SetLabel(label, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

// For a Text widget the view points into the widget's own string, so use it before the label is
// written again.
std::string_view LabelText(const ObjectRef& label) {
    if (!label) return {};
    if (const auto* widget = label->GetComponent<Text>()) return widget->text;
    return CaptionOps::Get(label.Get());
}

void SetColour(const ObjectRef& label, glm::vec4 colour) {
    auto* widget = label ? label->GetComponent<Text>() : nullptr;
    if (!widget || widget->color == colour) return;
    widget->color = colour;
    // The colour is assigned straight to the field, so the widget has to be told to redraw.
    widget->SetVerticesDirty();
}

glm::vec4 ColourOf(const ObjectRef& label, glm::vec4 fallback) {
    const auto* widget = label ? label->GetComponent<Text>() : nullptr;
    return widget ? widget->color : fallback;
}

void SetFont(const ObjectRef& label, FontRole role) {
    if (auto* widget = label ? label->GetComponent<Text>() : nullptr) widget->SetLanguageFont(Modules::indexLanguage, role);
}

void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }
}  // namespace Shop

// ---------------------------------------------------------------------------------------
// Upgrades

void UpgradesController::OnEnable() {
    LoadDataNow();
    Shop::SetLabel(textNote, "");
    SceneOps::SetActive(textNote, false);
}

// Runs on enable and again after each purchase. An unknown code leaves label and bar as they are.
void UpgradesController::LoadDataNow() {
    const int* level = Shop::UpgradeLevel(codeItem);
    if (!level) return;
    Shop::SetNumber(textCost, Shop::UpgradePrice(*level, maxCost));
    if (auto* fill = progressBox ? progressBox->GetComponent<Image>() : nullptr) {
        // At least 1, so a maximum of 0 cannot cause a division by zero.
        const float top = static_cast<float>(std::max(1, Modules::maxLevelItem));
        const float amount = std::clamp(static_cast<float>(*level) / top, 0.0f, 1.0f);
        if (fill->fillAmount != amount) {
            fill->fillAmount = amount;
            fill->SetVerticesDirty();
        }
    }
}

// The colour is taken once, as the entry is made: taken again on each activation it would be
// the message's red whenever the page was left during a message.
void ButtonUpgradesItem::Awake() { originColorNote = Shop::ColourOf(textNote, originColorNote); }

void ButtonUpgradesItem::ButtonClick() {
    Shop::SetFont(textNote, FontRole::descriptions);
    Shop::ButtonSound();
    int* level = Shop::UpgradeLevel(codeItem);
    if (!level) return;
    // The price charged is the one shown; a label that is not a plain number sells nothing.
    const int price = Shop::PriceOfLabel(Shop::LabelText(textCost));
    if (price < 0) {
        LogWarning("upgrade %d: the price label \"%.*s\" is not a number", codeItem,
                   static_cast<int>(Shop::LabelText(textCost).size()), Shop::LabelText(textCost).data());
        return;
    }
    // Coins are checked before the level, so a full upgrade with too few coins shows the coin
    // message.
    if (Modules::totalCoin < price) {
        ShowError(AllLanguages::Text(AllLanguages::shopNotEnough));
        return;
    }
    if (*level >= Modules::maxLevelItem) {
        ShowError(AllLanguages::Text(AllLanguages::shopMaxLevel));
        return;
    }
    *level = std::max(*level, 0) + 1;
    // The check above guarantees totalCoin >= price, so the balance cannot go below zero here.
    Modules::totalCoin -= price;
    Modules::SaveCoin();  // the coins first: a level is never saved without its payment
    Shop::SetNumber(textCoin, Modules::totalCoin);
    Shop::SaveUpgrade(codeItem);
    // Without this refresh the label would keep the old price, and the next click would charge it
    // again for a dearer level.
    for (GameObject* up = gameObject().parent(); up; up = up->parent())
        if (auto* entry = up->GetComponent<UpgradesController>()) {
            entry->LoadDataNow();
            break;
        }
}

void ButtonUpgradesItem::ShowError(const std::string& text) {
    SceneOps::SetActive(progressBox, false);
    SceneOps::SetActive(textNote, true);
    Shop::SetLabel(textNote, text);
    Shop::SetColour(textNote, colorError);
    // The method is named by string, so renaming it means changing this text and the
    // TROLVANE_METHODS list as well.
    Invoke("ReturnValueTotal", 1.0f);
}

// Reverses the four changes ShowError makes: bar, message line, text and colour.
void ButtonUpgradesItem::ReturnValueTotal() {
    SceneOps::SetActive(progressBox, true);
    SceneOps::SetActive(textNote, false);
    Shop::SetLabel(textNote, "");
    Shop::SetColour(textNote, originColorNote);
}
