#pragma once
// The settings dialog and its language list (content/ui/settings_dialog.json): music, sounds,
// level of effects, swipe sensitivity, race opponents, the curved world, the privacy policy,
// quitting, and the interface language, switched live on every shown page.

#include <string>

#include "game/state/Modules.h"

class MessageListLanguage;

class MessageSetting : public Component {
public:
    ObjectRef valueLanguage, valueVolumeBG, valueVolumeAT, valueReducedEffect, valueSkyEffect, valueCountryEnemy,
        valueCurvedWorld;
    ObjectRef iconFlag, sliderSensitivity, listLanguages, curvedWorld;
    ObjectRef textTitle, textLanguage, textBGMusic, textAGMusic, textLevelEffect, textSkyEffect, textSensitivity,
        textCompetitor, textCurvedWorld, textButtonPrivacyPolicy, textButtonQuitGame;
    std::string urlPrivacy = "https://trolvane.example.org/privacy";
    // Off in headless runs: the privacy policy's address is logged instead of opened.
    static inline bool openBrowser = true;

    void OnEnable() override;  // opening fills the dialog before its open animation
    void Update() override;    // the back key closes it
    void StartShowMessage();
    void ButtonLanguageClick();
    void ButtonVolumeBGClick();
    void ButtonVolumeATClick();
    void ButtonReducedEffects();
    void SliderSensitivity();
    void ButtonCountryEnemy();
    void ButtonCurvedWorld();
    void ButtonCloseMessage();
    void ButtonPrivacyPolicy();
    void ButtonQuitGame();

private:
    bool filling_ = false;  // the slider's own change while the dialog fills it is no player's
};

class MessageListLanguage : public Component {
public:
    ObjectRef settingBox, pauseBox, contentList, textTitle;
    float rowStep = 58;  // canvas units between rows

    void OnEnable() override;
    void Update() override;  // the back key closes it (and the settings under it)
    void StartShowMessage();
    void ChangeLanguage(int indexLang);
    void CloseListLanguage();
};

// One row of the language list.
class ButtonLanguage : public Component {
public:
    int indexLang = 0;
    ObjectRef listLanguageBox;
    void ClickButton();
};

namespace Settings {
// Refreshes every shown page and dialog in the current language, fonts included (after a
// language change).
void ChangeAllLanguage();
// The privacy-policy address in the log, or the browser.
void OpenPrivacyPolicy(const std::string& url);
}  // namespace Settings
