#pragma once
// The game page's dialogs: the revive offered after a crash, the pause with its 3-2-1
// count-down, the menu's two free-reward cool-downs, the in-run consumable buttons, the
// placeholders of pages still to come, and the small component every dialog carries.

#include <string>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "platform/core/core.h"

// The revive: pay 2^timeSaveMe keys or watch a video while a 3-second bar runs out.
class MessageSaveMe : public Component {
public:
    Ref<GameObject> iconCooldown;             // the bar, a filled image
    Ref<GameObject> textKey, totalTextKey;    // price, keys owned
    Ref<GameObject> textSaveMe, textButUpVideo;
    Ref<GameObject> Buttonwatch;              // the video button, shown while a video is ready
    int timeCooldown = 3;                     // seconds
    bool mesShow = false;                     // the bar runs
    int totalTime = 0, tunTime = 0;           // bar length and steps elapsed, physics steps
    bool waitVideo = false;                   // a video shows; its result decides the run

    void StartShowMessage();
    void FixedUpdate() override;
    void Update() override;
    void ButtonSaveMeClick();
    void Buttonshowadsclick();
    void HandleShowResult(VideoResult result);
    void Rescue();
    void PanelOutsideClick();
    float fill() const;  // the bar's fill 0..1

private:
    void EndRun();  // the time-out: the first bonus once, else the game over
    void Close();
};

// The pause: game time frozen; resume through the count-down, or home to the menu.
class MessagePauseGame : public Component {
public:
    Ref<GameObject> countTimeResume;  // the count-down panel (MessageTimeCount)
    Ref<GameObject> effectCount;      // the number-effect template
    Ref<GameObject> textSetting, textGoHome, textButUpVideo;

    void ShowMessageBox();  // animation event once open: texts, time frozen
    void ButtonCloseClick();
    void ButtonHomeClick();
};

// The count-down panel: a number effect counts 3, 2, 1, 0 on real time, then play resumes.
class MessageTimeCount : public Component {
public:
    Ref<GameObject> effectTimeShow;   // the number-effect template
    glm::vec3 pointShow{0, -35, 0};
    int numberBegin = 3;
    Ref<GameObject> textStartIn;

    void StartCount();
    int shown() const;  // the number the running effect shows, -1 without one
};

// The number effect: its animation calls UpdateValueCount once a second.
class UpdateCountTime : public Component {
public:
    Ref<GameObject> parentMe;  // the count-down panel to hide at the end
    int timeBegin = 3;
    Ref<GameObject> myText;

    void Start() override;
    void UpdateValueCount();
};

// A free reward offered by video once `secondsCooldown` have passed since the stamp: keys
// (CooldownKey, stamp "GetKey") or hoverboards (CooldownSkis, stamp "GetSkis").
enum class CooldownKind { key, skis };

template <CooldownKind Kind>
class CooldownReward : public Component {
public:
    int secondsCooldown = 15;
    Ref<GameObject> runProgress;  // a filled image
    Ref<GameObject> textNumMenu;  // the count on the menu button
    Ref<GameObject> messageBox;   // the dialog panel
    bool allowClick = false;
    Ref<GameObject> textTitle, textInfo, textStatus;

    void ShowMessageBox();
    void UpdateTime();  // each second while open
    void ButtonCloseClick();
};
using CooldownKey = CooldownReward<CooldownKind::key>;
using CooldownSkis = CooldownReward<CooldownKind::skis>;

// Seconds between two local date-times as absolute instants (a daylight-saving change in
// between counts as the hour it really is).
long long SecondsBetween(const DateTime& from, const DateTime& to);

// Every dialog: the close animation's end hides it; the opening plays its sound.
class DeactiveMessageBox : public Component {
public:
    void DeactiveBox();
    void PlayAudioShow();
};

// An in-run button spending a head start ("headStart") or a score booster ("scoreBooster").
class ButtonItemBuy : public Component {
public:
    std::string codeItem;
    float dropSpeed = 0;   // reference units per second downwards while it drops away
    bool dropping = false;
    void ClickButton();
    void AddForeDown();  // the other buttons drop away
    void RemoveGuide();  // the tutorial's end
    void Update() override;  // the drop: falls under gravity, hidden once off the screen
};

// A page or dialog still to come: a title, home (menu) and play (menu, then the run).
class PagePlaceholder : public Component {
public:
    void CallStart();
    void ButtonHomeClick();
    void ButtonPlayClick();
    void ButtonCloseClick();
};
