// The game page's touch surface: swipes and the double tap, the desktop keys, the run start.

#include "game/state/PageMainGame.h"

#include <cmath>

#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"

// Each frame Update runs the page's own step, then passes a pointer press, hold and release to
// InputButtonDown, InputButtonStay and InputButtonUp, which share startPos, oldTap, firstSwipe and
// oldSwipe. A press arms firstSwipe, the first movement past a threshold spends it in Swipe, and
// the release clears it. Awake has to save the configured distances before the sensitivity offset
// changes them. Keys skip the distance test and go straight to StartRun, Swipe or DoubleTap.
TROLVANE_COMPONENT(PageMainGame, startPos, oldTap, minSwipeDistX, minSwipeDistY, originSwipeDistX, originSwipeDistY,
                   firstSwipe, oldSwipe, containMainGame, containHeroConstruct, containAchievement, containShopItem,
                   containHighScore, containOpenBox, menuUI, hudUI, textCoinPlay, textScorePlay, textXPointPlay,
                   textHighScore, textSkisMenu, textKeysMenu, buttonPause, buttonKeyVideo, buttonSkisVideo,
                   containMesItems, containButtonBuy, containEffectAddPoint, buttonItemTemplate, panelGameGuide,
                   panelMissions, panelChallenge, panelCrackGlass, panelEffectAddPoint, mesSaveMeBox, mesNotEnoughKey,
                   bonusFirstBox, messagePauseGame, countTimeResume, cooldownKey, cooldownSkis, settingBox, rateBox,
                   onlineBox, missionsBox, challengeBox, oldValueSkis, oldValueKeys, mesAniStart, timeAniStart,
                   runTimeAniStart, timePlayAni, pointHeroTarget, pointEnemyLeftTarget, pointStartEnemyLeft,
                   pointPoliceCar, carPolice);
TROLVANE_METHODS(PageMainGame, ResetDoubleTap, InputButtonUp, StartRun, RemoveGuide, ResetGame, CreateCarPolice, HideCarPolice, ClickTapToPlay,
                 StartMainGame, AudoHideChallenge, ShowRateBox, EffectAddSkisKeys, UpdateNewTotalSkis, UpdateNewTotalKey,
                 ButtonPauseGameClick, ButtonSettingClick, ButtonRankingClick, ButtonHeroClick, ButtonShopClick,
                 ButtonOnlineClick, ButtonMissionsClick, ButtonChallengeClick, ButtonRateClick, ButtonKeyMenuClick,
                 ButtonSkisMenuClick, ButtonKeyVideoClick, ButtonSkisVideoClick);

namespace {
// The page that woke last; a later page's Awake replaces it.
Ref<PageMainGame> current;

// Looked up on each call instead of being kept, because CreateCharacters can make a new hero.
// Callers must test for null.
HeroController* Hero() {
    GameObject* hero = Modules::mainCharacter.Get();
    return hero ? hero->GetComponent<HeroController>() : nullptr;
}
}  // namespace

PageMainGame* PageMainGame::instance() { return current.Get(); }

void Modules::UpdateValueSensitivity() {
    PageMainGame* page = PageMainGame::instance();
    if (!page) return;
    // A higher sensitivity shortens the swipe: with a configured distance of 50, a value of 100
    // adds -10 and gives 40, while a value of 0 adds 10 and gives 60. The sum starts from the
    // origin distances, so repeated calls do not add up.
    const int add = RoundToInt(2.0 * (50.0 - valueSensitivity) / 10.0);
    page->minSwipeDistX = page->originSwipeDistX + static_cast<float>(add);
    page->minSwipeDistY = page->originSwipeDistY + static_cast<float>(add);
}

void PageMainGame::Awake() {
    // Set first, because UpdateValueSensitivity finds the page through instance().
    current = this;
    // The configured thresholds are the ones before the sensitivity.
    originSwipeDistX = minSwipeDistX;
    originSwipeDistY = minSwipeDistY;
    Modules::UpdateValueSensitivity();
    RegisterReferences();
    Dump::AddProvider("page", &DumpPage);
}

void PageMainGame::OnDestroy() {
    // A page that was already replaced must not clear the newer page's pointer or remove its dump
    // provider.
    if (current.Get() != this) return;
    current = nullptr;
    Dump::RemoveProvider("page");
}

void PageMainGame::Start() {
    InvokeRepeating("EffectAddSkisKeys", 2.0f, 2.0f);
    ResetGame();
}

void PageMainGame::Update() {
    // Runs before the time check, so the back key can still close the pause box while the time
    // scale is 0.
    UpdatePage();
    // While game time stands still no touch can become a swipe, and no key a move.
    if (Time::timeScale == 0) {
        // Drops the touch in progress: a finger still held when time resumes makes no swipe until
        // it is pressed again.
        InputButtonUp();
        return;
    }
    if (Input::GetPointerDown()) {
        if (!menuUI) StartRun();  // a page built without its page file has no tap-to-play area
        InputButtonDown(Input::pointerPosition());
    } else if (Input::GetPointer()) {
        InputButtonStay(Input::pointerPosition());
    }
    // Separate from the chain above, so a press and release in the same frame both take effect.
    if (Input::GetPointerUp()) InputButtonUp();

    // Each key press is a touch of its own that makes one move.
    constexpr struct {
        Key key;
        const char* direction;
    } kMoves[] = {{Key::left, "left"}, {Key::right, "right"}, {Key::up, "up"}, {Key::down, "down"}};
    for (const auto& m : kMoves)
        if (Input::GetKeyDown(m.key)) {
            if (Modules::statusGame == StatusGame::menu) StartRun();
            else Swipe(m.direction, true);
        }
    if (Input::GetKeyDown(Key::space)) DoubleTap();
}

void PageMainGame::InputButtonDown(glm::vec2 position) {
    // Ten reference pixels scaled to the window: with a reference width of 540, a window 1080
    // pixels wide gives 20.
    const float near = static_cast<float>(Input::screenSize().x) / Modules::KTCScenes.x * 10;
    if (glm::distance(oldTap, position) > near) {
        oldTap = position;
        // A reset left over from an older press would forget this one before its 0.25 s.
        CancelInvoke<&PageMainGame::ResetDoubleTap>();
        Invoke<&PageMainGame::ResetDoubleTap>(0.25f);
    } else {
        DoubleTap();
        // Forgotten at once, so a third quick press begins a new pair instead of counting as
        // another double tap.
        oldTap = {-1000.0f, -1000.0f};
    }
    startPos = position;
    firstSwipe = true;
}

void PageMainGame::InputButtonStay(glm::vec2 position) {
    if (!firstSwipe) return;
    const glm::ivec2 screen = Input::screenSize();
    const float dx = std::abs(position.x - startPos.x);
    const float dy = std::abs(position.y - startPos.y);
    // The longer axis decides the direction, and an exact diagonal counts as vertical.
    if (dx > dy) {
        if (dx <= minSwipeDistX * static_cast<float>(screen.x) / Modules::KTCScenes.x) return;
        const float sign = position.x - startPos.x;
        if (sign == 0) return;
        Swipe(sign > 0 ? "right" : "left", oldSwipe.empty());
    } else {
        if (dy <= minSwipeDistY * static_cast<float>(screen.y) / Modules::KTCScenes.y) return;
        const float up = startPos.y - position.y;  // window y grows downwards
        // Reached only with a negative threshold, where a finger that has not moved would
        // otherwise count as a swipe down.
        if (up == 0) return;
        Swipe(up > 0 ? "up" : "down", oldSwipe.empty());
    }
    firstSwipe = false;  // one swipe per touch
}

void PageMainGame::InputButtonUp() {
    oldSwipe.clear();
    firstSwipe = false;
}

void PageMainGame::ResetDoubleTap() { oldTap = {-1000.0f, -1000.0f}; }

// Only the first letter is read, and anything other than l, r or u moves down.
void PageMainGame::Swipe(const char* direction, bool checkMoreMove) {
    oldSwipe = direction;
    HeroController* hero = Hero();
    if (!hero) return;
    switch (direction[0]) {
        case 'l': hero->MoveLeft(checkMoreMove); break;
        case 'r': hero->MoveRight(checkMoreMove); break;
        case 'u': hero->MoveUp(checkMoreMove); break;
        default: hero->MoveDown(checkMoreMove); break;
    }
}

void PageMainGame::DoubleTap() {
    if (HeroController* hero = Hero()) hero->UseSkis();
}

// ResetGame cancels a pending call, or the panels of an ended run could open over the menu.
void PageMainGame::RemoveGuide() {
    SceneOps::SetActive(Modules::panelGameGuide, false);
    ShowMissionsChallenge();
}

void DumpPage(Json& out) {
    const PageMainGame* page = PageMainGame::instance();
    if (!page) {
        out = nullptr;
        return;
    }
    WriteFields(ComponentRegistry::Of(*page)->fields, page, out, WriteContext{&page->gameObject()});
    DumpPageView(*page, out);
}
