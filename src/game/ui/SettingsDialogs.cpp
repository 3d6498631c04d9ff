/*
 * Fills the settings dialog and its language list from the values in Modules, and writes the
 * player's changes back there. Each dialog refills itself in OnEnable, so whatever was changed
 * while it was closed shows at the next opening. The setting handlers follow one path: change the
 * value in Modules, update what depends on it, then save. A click on a language row goes from
 * ButtonLanguage to MessageListLanguage::ChangeLanguage, which stores the choice, redraws the
 * settings dialog, refreshes the open pages through Settings::ChangeAllLanguage and closes the
 * list. Both dialogs watch the back key, and the list takes precedence while it is showing.
 */
#include "game/ui/SettingsDialogs.h"

#include <cmath>

#include "game/heropage/HeroPage.h"
#include "game/missions/MissionsDialogs.h"
#include "game/shop/Shop.h"
#include "game/state/GameDialogs.h"
#include "game/state/PageMainGame.h"
#include "game/ui/AllLanguages.h"
#include "game/world/WorldHud.h"
#include "platform/anim/anim.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(MessageSetting, valueLanguage, valueVolumeBG, valueVolumeAT, valueReducedEffect, valueSkyEffect,
                   valueCountryEnemy, valueCurvedWorld, iconFlag, sliderSensitivity, listLanguages, curvedWorld,
                   textTitle, textLanguage, textBGMusic, textAGMusic, textLevelEffect, textSkyEffect, textSensitivity,
                   textCompetitor, textCurvedWorld, textButtonPrivacyPolicy, textButtonQuitGame, urlPrivacy);
TROLVANE_METHODS(MessageSetting, StartShowMessage, ButtonLanguageClick, ButtonVolumeBGClick, ButtonVolumeATClick,
                 ButtonReducedEffects, SliderSensitivity, ButtonCountryEnemy, ButtonCurvedWorld, ButtonCloseMessage,
                 ButtonPrivacyPolicy, ButtonQuitGame);
TROLVANE_COMPONENT(MessageListLanguage, settingBox, pauseBox, contentList, textTitle, rowStep);
TROLVANE_METHODS(MessageListLanguage, StartShowMessage, CloseListLanguage);
TROLVANE_COMPONENT(ButtonLanguage, indexLang, listLanguageBox);
TROLVANE_METHODS(ButtonLanguage, ClickButton);

namespace {
void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }

bool Showing(const ObjectRef& object) { return object && object->activeInHierarchy(); }

// Sets a label's text in the current language's font of `role`.
void SetFontText(const ObjectRef& label, const std::string& text, FontRole role = FontRole::titles) {
    // Labels are optional: an unassigned one is skipped, so a scene may leave some out. The font
    // is set before the text, and per call, because a language change can need another font for
    // the same label.
    if (!label) return;
    if (auto* widget = label->GetComponent<Text>()) widget->SetLanguageFont(AllLanguages::CurrentIndex(), role);
    SceneOps::SetText(label, text);
}

const std::string& OnOff(int value) { return AllLanguages::Text(value == 1 ? AllLanguages::menuOn : AllLanguages::menuOff); }

// A dialog closes through its animation, or at once without one.
void CloseBox(GameObject& box) {
    if (box.GetComponent<Animator>()) SceneOps::SetTrigger(ObjectRef(&box), "TriClose");
    else box.SetActive(false);
}

void OpenBox(const ObjectRef& box) {
    if (!box) return;
    // Activation comes first, because it runs OnEnable and the box is then filled before its
    // opening animation is triggered.
    box->SetActive(true);
    SceneOps::SetTrigger(box, "TriOpen");
}

// Whether the back key of this frame is for `opened`: not the press that opened it.
bool BackFor(uint64_t openedFrame) { return Input::GetKeyDown(Key::back) && Time::frameCount != openedFrame; }

// Frames of the latest openings, written by OnEnable and compared in BackFor. A key press counts
// as down for its whole frame, so without them the press that opens a dialog could also close it.
// They are shared by all instances, which suits one dialog of each kind at a time.
uint64_t settingOpened = 0, listOpened = 0;
}  // namespace

// ---------------------------------------------------------------------------------------
// The settings dialog

void MessageSetting::OnEnable() {
    settingOpened = Time::frameCount;
    StartShowMessage();
}

void MessageSetting::Update() {
    // The list's own handler closes both on the same press.
    if (BackFor(settingOpened) && !Showing(listLanguages)) ButtonCloseMessage();
}

// Redraws everything from Modules and saves nothing, so it can be repeated at will. It runs at
// each opening and again from MessageListLanguage::ChangeLanguage while the dialog is still up.
void MessageSetting::StartShowMessage() {
    const int language = AllLanguages::CurrentIndex();
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
    // Without a picture for the language the flag stays as it was.
    if (static_cast<size_t>(language) < AllLanguages::listIconLang.size() && AllLanguages::listIconLang[size_t(language)])
        PictureOps::Set(iconFlag.Get(), AllLanguages::listIconLang[size_t(language)]);
    using L = AllLanguages;
    // Pairs each fixed caption with its translations. Pointers to the members are kept, not
    // copies, and a caption missing from this table would not follow a language change.
    const std::pair<const ObjectRef*, const LangTexts*> titles[] = {
        {&textTitle, &L::menuSetting},         {&textLanguage, &L::menuLanguage},
        {&textBGMusic, &L::menuBGMusic},       {&textAGMusic, &L::menuActionSound},
        {&textLevelEffect, &L::menuLevelEffect}, {&textSkyEffect, &L::menuSkyEffect},
        {&textSensitivity, &L::menuSensitivity}, {&textCompetitor, &L::menuCompititor},
        {&textCurvedWorld, &L::menuCurvedWorld}, {&textButtonPrivacyPolicy, &L::menuPrivacyPolicy},
        {&textButtonQuitGame, &L::menuQuitGame}};
    for (const auto& [label, key] : titles) SetFontText(*label, L::Text(*key));

    SetFontText(valueLanguage, static_cast<size_t>(language) < L::listLangShort.size() ? L::listLangShort[size_t(language)] : "EN");
    SetFontText(valueVolumeBG, OnOff(Modules::volumeBackground));
    SetFontText(valueVolumeAT, OnOff(Modules::volumeAction));
    // The stored number counts the reduction, not the effects: 2 is Low, 1 is Medium, and anything
    // else reads as High.
    SetFontText(valueReducedEffect, L::Text(Modules::reducedEffect == 2   ? L::menuLow
                                            : Modules::reducedEffect == 1 ? L::menuMedium
                                                                          : L::menuHigh));
    SetFontText(valueSkyEffect, OnOff(Modules::skyEffect));
    SetFontText(valueCountryEnemy, L::Text(Modules::countryEnemy == 1 ? L::menuCountry : L::menuFriend));
    SetFontText(valueCurvedWorld, OnOff(Modules::curvedWorld));
    SceneOps::SetActive(curvedWorld, Modules::curvedWorld == 1);
    if (auto* slider = sliderSensitivity ? sliderSensitivity->GetComponent<Slider>() : nullptr) {
        // Setting the value can call SliderSensitivity back, which returns at once while the flag
        // is up. Otherwise merely opening the dialog could round and save the setting.
        filling_ = true;
        slider->SetValue(static_cast<float>(Modules::valueSensitivity) / 100.0f);
        filling_ = false;
    }
}

void MessageSetting::ButtonVolumeBGClick() {
    Modules::volumeBackground = Modules::volumeBackground == 1 ? 0 : 1;
    SetFontText(valueVolumeBG, OnOff(Modules::volumeBackground));
    // The music restarts on the main camera at the new volume.
    GameObject* camera = FindObject("MainCamera");
    // The volume has to be switched before this call, since the restarted music is what makes the
    // new setting heard.
    Modules::PlayAudioClipLoop(Modules::audioBackgrond, camera);
    Modules::SaveSettingValue();
    ButtonSound();
}

void MessageSetting::ButtonVolumeATClick() {
    Modules::volumeAction = Modules::volumeAction == 1 ? 0 : 1;
    SetFontText(valueVolumeAT, OnOff(Modules::volumeAction));
    Modules::SaveSettingValue();
    ButtonSound();  // heard after switching on, silent after switching off
}

// The stored value steps down, 2 to 1 to 0, and then back to 2. A value outside that range also
// goes to 2, so the cycle recovers by itself.
void MessageSetting::ButtonReducedEffects() {
    // Low, Medium, High, Low …
    Modules::reducedEffect = Modules::reducedEffect == 2 ? 1 : Modules::reducedEffect == 1 ? 0 : 2;
    using L = AllLanguages;
    SetFontText(valueReducedEffect, L::Text(Modules::reducedEffect == 2   ? L::menuLow
                                            : Modules::reducedEffect == 1 ? L::menuMedium
                                                                          : L::menuHigh));
    Modules::SaveSettingValue();
    ButtonSound();
}

void MessageSetting::SliderSensitivity() {
    if (filling_) return;
    const auto* slider = sliderSensitivity ? sliderSensitivity->GetComponent<Slider>() : nullptr;
    if (!slider) return;
    // Rounding keeps the stored percentage stable: 29 is shown as 0.29f, which times 100 is
    // slightly under 29 and would be cut to 28. Exact halves go to the even number, so 0.625 gives
    // 62.
    const int value = static_cast<int>(RoundHalfEven(static_cast<double>(slider->value) * 100.0));
    // Moves within the same percent end here, which spares a save for every small step of a drag.
    if (value == Modules::valueSensitivity) return;
    Modules::valueSensitivity = std::clamp(value, 0, 100);
    Modules::UpdateValueSensitivity();
    Modules::SaveSettingValue();
}

void MessageSetting::ButtonCountryEnemy() {
    // Any nonzero value goes to 0 here, whereas the volume and curved world switches turn anything
    // but 1 into 1.
    Modules::countryEnemy = Modules::countryEnemy != 0 ? 0 : 1;
    SetFontText(valueCountryEnemy,
                AllLanguages::Text(Modules::countryEnemy == 1 ? AllLanguages::menuCountry : AllLanguages::menuFriend));
    Modules::SaveSettingValue();
    ButtonSound();
}

void MessageSetting::ButtonCurvedWorld() {
    Modules::curvedWorld = Modules::curvedWorld == 1 ? 0 : 1;
    SetFontText(valueCurvedWorld, OnOff(Modules::curvedWorld));
    // The scene object is switched along with the label, so the effect is visible at once and not
    // only after the next StartShowMessage.
    SceneOps::SetActive(curvedWorld, Modules::curvedWorld == 1);
    Modules::SaveSettingValue();
    ButtonSound();
}

void MessageSetting::ButtonLanguageClick() {
    ButtonSound();
    OpenBox(listLanguages);  // the list fills itself as it opens
}

// Shared by the close button, this dialog's own back key and the back key handler of the language
// list.
void MessageSetting::ButtonCloseMessage() {
    ButtonSound();
    CloseBox(gameObject());
}

// No ButtonSound here, because OpenPrivacyPolicy plays it.
void MessageSetting::ButtonPrivacyPolicy() { Settings::OpenPrivacyPolicy(urlPrivacy); }

void MessageSetting::ButtonQuitGame() {
    ButtonSound();
    RequestQuit();
}

// ---------------------------------------------------------------------------------------
// The language list

void MessageListLanguage::OnEnable() {
    listOpened = Time::frameCount;
    StartShowMessage();
}

// One press closes the list and then the settings dialog beneath it. MessageSetting::Update holds
// back while the list is showing, so this handler has to do both.
void MessageListLanguage::Update() {
    if (!BackFor(listOpened)) return;
    CloseListLanguage();
    if (auto* setting = settingBox ? settingBox->GetComponent<MessageSetting>() : nullptr) setting->ButtonCloseMessage();
}

void MessageListLanguage::StartShowMessage() {
    SetFontText(textTitle, AllLanguages::Text(AllLanguages::menuLanguage));
    GameObject* content = contentList.Get();
    // "Item" is both the row of language 0 and the template for the others. Without it no row can
    // be built, and only the title is set.
    GameObject* item = content ? content->Find("Item") : nullptr;
    if (!item) return;
    // The rows are kept from one opening to the next, each named after its language, so an
    // opening never adds rows; a language no longer supported loses its row.
    int row = 0;
    for (int i = 0; i < kLanguageCount && static_cast<size_t>(i) < AllLanguages::listLangShort.size(); ++i) {
        const bool supported = static_cast<size_t>(i) < AllLanguages::listSupport.size() && AllLanguages::listSupport[size_t(i)];
        // The name is the key by which a later opening finds the row again, so the short names
        // must differ from each other.
        const std::string name = i == 0 ? "Item" : "Item" + AllLanguages::listLangShort[size_t(i)];
        GameObject* rowObject = i == 0 ? item : content->Find(name);
        if (!supported) {
            // The template is only hidden, never destroyed, since the other rows are still cloned
            // from it and take their x position from it.
            if (i == 0) item->SetActive(false);
            else if (rowObject) Destroy(rowObject);
            // Skipping the rest leaves `row` unchanged, so an unsupported language makes no gap:
            // with languages 0 and 2 supported and 1 not, language 2 takes the second place, at
            // -58 with the default step.
            continue;
        }
        if (!rowObject) {
            rowObject = Instantiate(*item, content);
            rowObject->SetName(name);
        }
        // Needed for clones as well: the template may have been hidden just before because
        // language 0 is unsupported.
        rowObject->SetActive(true);
        if (auto* rect = rowObject->GetComponent<RectTransform>()) {
            const auto* templateRect = item->GetComponent<RectTransform>();
            rect->anchoredPosition = {templateRect ? templateRect->anchoredPosition.x : 0, -rowStep * static_cast<float>(row)};
        }
        ++row;
        if (static_cast<size_t>(i) < AllLanguages::listIconLang.size() && AllLanguages::listIconLang[size_t(i)])
            PictureOps::Set(rowObject->Find("Avatar"), AllLanguages::listIconLang[size_t(i)]);
        if (GameObject* label = rowObject->Find("Name")) {
            if (auto* text = label->GetComponent<Text>()) text->SetLanguageFont(i, FontRole::titles);  // its own script
            SceneOps::SetText(ObjectRef(label), AllLanguages::listLanguage[size_t(i)]);
        }
        if (auto* button = rowObject->GetComponent<ButtonLanguage>()) {
            // These two fields are all that ClickButton needs. They are set again at every
            // opening, for kept rows as well as new ones.
            button->indexLang = i;
            button->listLanguageBox = &gameObject();
        }
    }
}

void MessageListLanguage::ChangeLanguage(int indexLang) {
    if (indexLang < 0 || indexLang >= kLanguageCount) return;
    Modules::indexLanguage = indexLang;
    // The player's choice ends detection: a later device language does not override it.
    Modules::autoCheckLang = 0;
    // The choice is stored and saved before the refreshes below, which redraw the texts from the
    // current language. The list itself is not redrawn; its title follows at the next opening.
    Modules::SaveCheckLanguage();
    Modules::SaveSettingValue();
    if (auto* setting = settingBox ? settingBox->GetComponent<MessageSetting>() : nullptr) setting->StartShowMessage();
    Settings::ChangeAllLanguage();
    CloseListLanguage();
}

void MessageListLanguage::CloseListLanguage() {
    CloseBox(gameObject());
    ButtonSound();
}

void ButtonLanguage::ClickButton() {
    // A row whose list is unset or lacks the component ignores the click.
    if (auto* list = listLanguageBox ? listLanguageBox->GetComponent<MessageListLanguage>() : nullptr)
        list->ChangeLanguage(indexLang);
}

// ---------------------------------------------------------------------------------------

void Settings::ChangeAllLanguage() {
    if (PageMainGame* page = PageMainGame::instance()) page->ChangeAllLanguage();
    // The shop and characters pages, when one is open.
    auto open = [](const ObjectRef& container) -> GameObject* {
        // The page component sits on the container's "MainCamera" child. A container that is unset
        // or inactive gives null, and its page is left alone.
        return container && container->activeInHierarchy() ? container->Find("MainCamera") : nullptr;
    };
    if (GameObject* camera = open(Modules::containShopItem))
        if (auto* shop = camera->GetComponent<PageShopItems>()) shop->ChangeAllLanguage();
    if (GameObject* camera = open(Modules::containHeroConstruct))
        if (auto* hero = camera->GetComponent<PageConstructHero>()) hero->ChangeAllLanguage();
    // Dialogs of other features that show texts while open.
    for (bool challenge : {false, true})
        if (OfferDialog* dialog = OfferDialog::Current(challenge); dialog && dialog->gameObject().activeInHierarchy())
            dialog->UpdateLanguage();
}

void Settings::OpenPrivacyPolicy(const std::string& url) {
    ButtonSound();
    // With the browser off the address goes to the log and nothing is opened; the click sound has
    // been played either way. A failed opening is only logged, so the player sees no message from
    // here.
    if (!MessageSetting::openBrowser) {
        LogInfo("privacy policy: %s", url.c_str());
        return;
    }
    if (!OpenUrl(url)) LogWarning("settings: cannot open the privacy policy at %s", url.c_str());
}
