#pragma once
// The main game page: the menu between runs, the intro that starts a run, the head-up display,
// the first-run tutorial, the buttons that open the other pages and dialogs, and the touch
// surface of a run (a touch becomes a swipe or a double tap for the hero; the desktop keys
// feed the same moves). The page is content/ui/main_game.json.

#include <string>

#include "platform/core/core.h"

class HeroController;

class PageMainGame : public Component {
public:
    glm::vec2 startPos{0.0f};              // where the current touch went down, window pixels
    glm::vec2 oldTap{-1000.0f, -1000.0f};  // the previous press, for the double tap
    float minSwipeDistX = 50, minSwipeDistY = 50;        // reference pixels after the sensitivity
    float originSwipeDistX = 50, originSwipeDistY = 50;  // as configured
    bool firstSwipe = false;  // a touch is down and has not made a swipe yet
    std::string oldSwipe;     // the last swipe of this touch: "left", "right", "up", "down" or empty

    // The one page of the scene (or null).
    static PageMainGame* instance();

    void Awake() override;
    void OnDestroy() override;
    void Start() override;
    void Update() override;

    // The touch surface: finger down, held (each frame), up; positions in window pixels.
    void InputButtonDown(glm::vec2 position);
    void InputButtonStay(glm::vec2 position);
    void InputButtonUp();
    void ResetDoubleTap();  // timed call: the previous press no longer counts for a double tap

    // A desktop key in the menu: the run starts as from the tap-to-play area (at once on a
    // page built without its page file).
    void StartRun();
    // Timed call at the tutorial's end: hides the tutorial panel, then the missions.
    void RemoveGuide();

    // ---- Menu, run start, head-up display and dialogs (PageMenu.cpp) ------------------------
    // Scene references, registered in the store when the page wakes.
    Ref<GameObject> containMainGame, containHeroConstruct, containAchievement, containShopItem, containHighScore,
        containOpenBox;
    Ref<GameObject> menuUI, hudUI;  // the menu and the in-run user interface
    Ref<GameObject> textCoinPlay, textScorePlay, textXPointPlay, textHighScore;
    Ref<GameObject> textSkisMenu, textKeysMenu;        // menu counters
    Ref<GameObject> buttonPause;                        // in-run pause button
    Ref<GameObject> buttonKeyVideo, buttonSkisVideo;   // menu video rewards
    Ref<GameObject> containMesItems, containButtonBuy, containEffectAddPoint, buttonItemTemplate;
    Ref<GameObject> panelGameGuide, panelMissions, panelChallenge, panelCrackGlass, panelEffectAddPoint;
    Ref<GameObject> mesSaveMeBox, mesNotEnoughKey, bonusFirstBox, messagePauseGame, countTimeResume;
    Ref<GameObject> cooldownKey, cooldownSkis, settingBox, rateBox, onlineBox, missionsBox, challengeBox;

    int oldValueSkis = 0, oldValueKeys = 0;  // counts last shown on the menu
    bool mesAniStart = false;                // intro running
    float timeAniStart = 1.3f;               // intro length, seconds (the hero's startled clip)
    float runTimeAniStart = 0;               // intro time elapsed, seconds
    float timePlayAni = 0.3f;                // the play animation before StartMainGame, seconds
    glm::vec3 pointHeroTarget{0.0f};         // the hero's place at the end of the intro
    glm::vec3 pointEnemyLeftTarget{0.0f};    // the chaser's place at the end of the intro
    // Menu places, metres, raised by the terrain height: the chaser beside and behind the
    // hero, the patrol car further back (relative to the first track chunk).
    glm::vec3 pointStartEnemyLeft{1.7f, 0, -2.4f};
    glm::vec3 pointPoliceCar{3.4f, 0, -13.0f};
    Ref<GameObject> carPolice;               // the patrol car of the current menu

    // The page reset: menu shown, run values back, menu scene, auto play or rating prompt.
    void ResetGame();
    // The menu scene: the hero of the character in use, the patrol car and the chaser at their places.
    void CreateCharacters();
    void CreateCarPolice();  // on the first track chunk (a frame later while the track is not laid yet)
    void HideCarPolice();    // timed call 5 s after the intro starts
    void CheckTapNow();
    void ClickPlayGame(bool playAudio);
    void ClickTapToPlay();   // the tap-to-play area
    void StartMainGame();    // end of the play animation: the intro starts
    void CreateButtonItemBuys();
    void ReCreateButtonItemBuys();
    void ShowMissionsChallenge();
    void AudoHideChallenge();
    void ShowRateBox();
    void EffectAddSkisKeys();
    void UpdateNewTotalSkis();
    void UpdateNewTotalKey();
    // True while none of the page's dialogs shows.
    bool CheckNoMessageShow() const;
    // Buttons of the page.
    void ButtonPauseGameClick();
    void ButtonSettingClick();
    void ButtonRankingClick();
    void ButtonHeroClick();
    void ButtonShopClick();
    void ButtonOnlineClick();
    void ButtonMissionsClick();
    void ButtonChallengeClick();
    void ButtonRateClick();
    void ButtonKeyMenuClick();
    void ButtonSkisMenuClick();
    void ButtonKeyVideoClick();
    void ButtonSkisVideoClick();
    // The page's texts and their fonts in the current language (after a language change).
    void ChangeAllLanguage();

private:
    void RegisterReferences();
    void UpdatePage();  // each frame before the touch surface: back key, intro, labels
    void EndIntro();
    void UpdateHud();
    void OpenDialog(const Ref<GameObject>& dialog);
    void OpenPage(const Ref<GameObject>& page);
    int shownCoin_ = -1, shownXPoint_ = -1;  // HUD values last written
    int resets_ = 0;                         // page resets so far

    void Swipe(const char* direction, bool checkMoreMove);
    void DoubleTap();
};

// The page's part of the state dump: its swipe fields.
void DumpPage(Json& out);
void DumpPageView(const PageMainGame& page, Json& out);  // menu, HUD, dialogs, buttons, labels
