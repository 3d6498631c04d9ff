// The game page between runs and at a run's start: the page reset, the menu and its buttons,
// the intro, the head-up display, the consumable buttons, the tutorial's start and the page
// dump.

#include <climits>
#include <cstdio>

#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/kit/kit.h"
#include "game/state/GameDialogs.h"
#include "game/state/LoadingScene.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/ui/AllLanguages.h"
#include "game/world/TerrainController.h"
#include "platform/ui/ui.h"

namespace {
// Takes the page round a cycle of menu, intro and play, tracked in Modules::statusGame. ResetGame
// shows the menu and places the hero, patrol car and chaser; a tap goes through ClickPlayGame and,
// after a short delay, to StartMainGame, which sets the intro's targets. UpdatePage moves the
// figures each frame until EndIntro switches to play and shows the head-up display. Timed calls
// link several of these steps, so ResetGame and CreateCharacters cancel pending ones before they
// set up a new menu.
HeroController* Hero() {
    GameObject* hero = Modules::mainCharacter.Get();
    return hero ? hero->GetComponent<HeroController>() : nullptr;
}

void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }

// `from` moved towards `to` by at most `maxStep`.
glm::vec3 StepTowards(glm::vec3 from, glm::vec3 to, float maxStep) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    // Lands exactly on the target instead of passing it, and a zero distance never reaches the
    // division. For a distance of 2 and a maxStep of 0.5 the factor is 0.25, which moves 0.5.
    return length <= maxStep ? to : from + d * (maxStep / length);
}

// Tests the whole hierarchy: an object that is active under a hidden parent does not count as
// showing.
bool Showing(const Ref<GameObject>& object) { return object && object->activeInHierarchy(); }

void SetNumber(const Ref<GameObject>& label, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters and the terminator, so 24 is
    // enough.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    SceneOps::SetText(label, text);
}

// A label's text and its language's font (titles and buttons, or descriptions).
void SetLabel(GameObject* root, const char* path, const LangTexts& text, FontRole role = FontRole::titles) {
    GameObject* label = root ? root->FindPath(path) : nullptr;
    // A label that the page does not have is skipped without a message, so a renamed object in the
    // page file simply keeps its old text.
    if (!label) return;
    if (auto* widget = label->GetComponent<Text>()) widget->SetLanguageFont(AllLanguages::CurrentIndex(), role);
    SceneOps::SetText(ObjectRef(label), AllLanguages::Text(text));
}

template <class T>
T* On(const Ref<GameObject>& object) {
    // Null both for an empty reference and for an object without the component, so callers need a
    // single test.
    return object ? object->GetComponent<T>() : nullptr;
}

// A rewarded video for a menu reward: +2 of `count` when it finished.
void WatchForReward(int& count, void (*save)()) {
    // Readiness is tested again at the press, because the button was shown or hidden at the last
    // ResetGame and the video may be gone since.
    if (!Modules::rewarded || !Modules::rewarded->IsRewardedReady(RewardedNetworks::video)) {
        LogInfo("ads not availble");
        return;
    }
    // The callback holds count by reference and may run after this function has returned, so count
    // must outlive it. Both callers pass totals from Modules, not locals.
    Modules::rewarded->ShowRewarded(RewardedNetworks::video, [&count, save](VideoResult result) {
        if (result == VideoResult::failed) LogError("The ad failed to be shown.");
        if (result == VideoResult::skipped) LogInfo("The ad was skipped before reaching the end.");
        if (result != VideoResult::finished) return;
        // A count of 7 becomes 9. Above INT_MAX - 2 the result stays at INT_MAX, because signed
        // overflow is undefined.
        count = count > INT_MAX - 2 ? INT_MAX : count + 2;
        // Saved only after a finished video; a failed or skipped one leaves both the total and the
        // stored value alone.
        save();
    });
}
}  // namespace

void PageMainGame::RegisterReferences() {
    // A reference the scene leaves empty keeps what another part registered.
    auto reg = [](ObjectRef& store, const Ref<GameObject>& mine) {
        if (mine) store = mine;
    };
    reg(Modules::containMainGame, containMainGame);
    reg(Modules::containHeroConstruct, containHeroConstruct);
    reg(Modules::containAchievement, containAchievement);
    reg(Modules::containShopItem, containShopItem);
    reg(Modules::containHighScore, containHighScore);
    reg(Modules::containOpenBox, containOpenBox);
    reg(Modules::textCoinPlay, textCoinPlay);
    reg(Modules::textScorePlay, textScorePlay);
    reg(Modules::textXPointPlay, textXPointPlay);
    reg(Modules::textHighScore, textHighScore);
    reg(Modules::containMesItems, containMesItems);
    reg(Modules::containButtonBuy, containButtonBuy);
    reg(Modules::containEffectAddPoint, containEffectAddPoint);
    reg(Modules::panelGameGuide, panelGameGuide);
    reg(Modules::panelMissions, panelMissions);
    reg(Modules::panelChallenge, panelChallenge);
    reg(Modules::panelCrackGlass, panelCrackGlass);
    reg(Modules::panelEffectAddPoint, panelEffectAddPoint);
    reg(Modules::mesSaveMeBox, mesSaveMeBox);
    reg(Modules::mesNotEnoughKey, mesNotEnoughKey);
    reg(Modules::bonusFirstBox, bonusFirstBox);
    ChangeAllLanguage();
}

// The paths are relative to menuUI or to bonusFirstBox and must match the object names in the
// page. An empty root is allowed, as SetLabel returns early on it.
void PageMainGame::ChangeAllLanguage() {
    GameObject* menu = menuUI.Get();
    SetLabel(menu, "TapToPlay/Text", AllLanguages::menuTapToPlay);
    SetLabel(menu, "ButtonMissions/Text", AllLanguages::menuMissions);
    SetLabel(menu, "ButtonChallenge/Text", AllLanguages::menuChallenge);
    SetLabel(menu, "ButtonRanking/Text", AllLanguages::menuTopRun);
    SetLabel(menu, "ButtonHero/Text", AllLanguages::menuHero);
    SetLabel(menu, "ButtonShop/Text", AllLanguages::menuShop);
    SetLabel(menu, "ButtonOnline/Text", AllLanguages::menuOnline);
    SetLabel(menu, "ButtonRate/Text", AllLanguages::menuButtonRate);
    SetLabel(menu, "ButtonKeyMenu/Caption", AllLanguages::menuGetKeys, FontRole::descriptions);
    SetLabel(menu, "ButtonSkisMenu/Caption", AllLanguages::menuGetHoverboard, FontRole::descriptions);
    SetLabel(bonusFirstBox.Get(), "Box/Header/Title", AllLanguages::playBonusTitle);
    SetLabel(bonusFirstBox.Get(), "Box/Content", AllLanguages::playBonusContent, FontRole::descriptions);
    SetLabel(bonusFirstBox.Get(), "Box/ButtonCloseBox/Text", AllLanguages::playBonusButton);
}

// The order matters: first the timers and dialogs of the old run are stopped, then the menu is
// shown and the run values are reset, then the track and the characters are set up. CheckTapNow
// comes after all that because it may start the next run.
void PageMainGame::ResetGame() {
    if (Modules::ads) Modules::ads->RequestInterstitial();
    SceneOps::SetActive(rateBox, false);
    // StartMainGame checks only for the menu state, so a call left from an earlier tap could start
    // a run from the new menu without a tap.
    CancelInvoke("StartMainGame");
    CancelInvoke("ShowRateBox");
    CancelInvoke("RemoveGuide");
    // Otherwise UpdatePage would carry on with an interrupted intro and end it by switching to
    // play.
    mesAniStart = false;
    // A dialog of the run that ended does not stay over the menu.
    for (const Ref<GameObject>* dialog : {&mesSaveMeBox, &messagePauseGame, &countTimeResume, &bonusFirstBox})
        SceneOps::SetActive(*dialog, false);
    // At a time scale of 0 Update returns before it reads touches or moves, so a reset out of a
    // frozen run would leave the menu deaf to them.
    Time::timeScale = 1;

    SceneOps::SetActive(menuUI, true);
    SceneOps::SetActive(hudUI, false);
    SceneOps::SetText(textCoinPlay, "0");
    // Marks both figures as not yet written, so UpdateHud fills the labels in the next run even
    // when the values equal those of the last one.
    shownCoin_ = shownXPoint_ = -1;
    Modules::PlayAudioClipLoop(Modules::audioBackgrond, &gameObject());

    SceneOps::SetActive(containMainGame, true);
    for (const Ref<GameObject>* page : {&containHeroConstruct, &containAchievement, &containShopItem, &containHighScore,
                                        &containOpenBox})
        SceneOps::SetActive(*page, false);

    // The counters show the totals now; what changed since they were last shown floats up
    // at the next menu tick (EffectAddSkisKeys).
    SetNumber(textSkisMenu, Modules::totalSkis);
    SetNumber(textKeysMenu, Modules::totalKey);

    Modules::ResetGame();

    // The track lays itself out when the scene starts; later resets lay it again.
    if (resets_++ > 0)
        if (GameObject* camera = FindObject("MainCamera"))
            if (auto* track = camera->GetComponent<TerrainController>()) track->ResetTerrain();
    // Comes after the track has been laid again, since CreateCarPolice attaches the car to the
    // first chunk.
    CreateCharacters();
    // Needs the menu to be showing already, because ClickPlayGame refuses to start without it.
    CheckTapNow();

    // Readiness is sampled once per reset; a video that loads later does not bring the buttons up
    // until the next one.
    const bool video = Modules::rewarded && Modules::rewarded->IsRewardedReady(RewardedNetworks::video);
    SceneOps::SetActive(buttonKeyVideo, video);
    SceneOps::SetActive(buttonSkisVideo, video);
}

void PageMainGame::CreateCharacters() {
    // The hero of the character in use (the characters page may have chosen another) waits at
    // the start point; it rides the board in use when it takes one.
    if (HeroController* hero = Hero(); hero && hero->idHero != Modules::codeHeroUse)
        if (HeroController* made = CreateHero(hero->gameObject().parent())) AddHeroModels(made->gameObject());
    // The hero is looked up again here, as the one tested above may just have been replaced.
    if (HeroController* hero = Hero()) hero->PlaceAtMenuStart();
    // An intro that began less than 5 s ago still has this call waiting, and it would hide the new
    // menu's car.
    CancelInvoke("HideCarPolice");
    CancelInvoke("CreateCarPolice");
    CreateCarPolice();

    // The chaser stands beside the hero in its menu idle; the intro brings it behind.
    if (EnemyController* enemy = EnemyController::instance()) {
        // With a terrain height of 0.5 the default place becomes (1.7, 0.5, -2.4).
        const glm::vec3 p = pointStartEnemyLeft + glm::vec3(0, Modules::pointHeroTerrain, 0);
        enemy->transform().SetPosition(p);
        // The chaser's position and pointNewEnemy are set together here, as they are in the intro
        // steps of UpdatePage.
        enemy->pointNewEnemy = p;
        enemy->mesMoveNearFar = false;
        enemy->ShowMesh();
        enemy->CallAniNew(enemy->aniIdleStart, StatusHero::idle, true, 1, 0, -1);
    }
}

void PageMainGame::CreateCarPolice() {
    // The car rides on the first track chunk, so it drops behind with the track once the run
    // starts, until HideCarPolice.
    if (carPolice) Destroy(carPolice.Get());
    // Emptied before the search for a chunk, so no destroyed car stays referenced when the
    // function leaves early.
    carPolice = nullptr;
    GameObject* chunk = nullptr;
    if (GameObject* camera = FindObject("MainCamera"))
        if (auto* track = camera->GetComponent<TerrainController>(); track && !track->listShowTerrain.empty())
            chunk = track->listShowTerrain.front().Get();
    // Each failed try asks for another one, until a chunk exists or the menu state ends. Without
    // the state test the retries would go on into the run.
    if (!chunk) {
        // The track lays itself out in its first frame, after the page's first reset.
        if (Modules::statusGame == StatusGame::menu) Invoke("CreateCarPolice", 0);
        return;
    }
    Kit::Load();
    if (GameObject* car = Kit::BuildPatrolCar(chunk)) {
        // A local position, because the car is a child of the chunk: the offset is counted from
        // the chunk's origin and the car moves along with it.
        car->transform().SetLocalPosition(pointPoliceCar + glm::vec3(0, Modules::pointHeroTerrain, 0));
        carPolice = car;
    }
}

void PageMainGame::HideCarPolice() { SceneOps::SetActive(carPolice, false); }

void PageMainGame::CheckTapNow() {
    if (Modules::autoTapPlay) {
        // Cleared before the start, so the automatic tap skips one menu and the next reset waits
        // for the player again.
        Modules::autoTapPlay = false;
        // No tap sound, since nobody tapped.
        ClickPlayGame(false);
    } else if (Modules::totalUseGame >= 3 && Modules::clickRate == 0) {
        // Offered from the third use on, while clickRate is still 0. An automatic start takes
        // precedence, so the two never happen in the same reset.
        Invoke("ShowRateBox", 1.0f);
    }
}

// Tests the state afresh, because in the second since CheckTapNow the player may have started a
// run, left the main page or opened a dialog.
void PageMainGame::ShowRateBox() {
    if (Modules::statusGame != StatusGame::menu || !Showing(containMainGame) || !Showing(menuUI) || !CheckNoMessageShow())
        return;
    SceneOps::SetActive(rateBox, true);
    SceneOps::SetTrigger(rateBox, "TriOpen");
}

void PageMainGame::ClickTapToPlay() { ClickPlayGame(true); }

void PageMainGame::StartRun() {
    if (Modules::statusGame != StatusGame::menu || !CheckNoMessageShow()) return;
    if (menuUI) {
        // A menu that exists but is hidden starts nothing, for example while the play animation is
        // running.
        if (menuUI->activeInHierarchy()) ClickPlayGame(true);
        return;
    }
    // Without its menu (the page file missing) the run starts at once.
    Modules::PlayAudioClipFree(Modules::audioTapPlay, false);
    Modules::statusGame = StatusGame::start;
    // EndIntro moves the hero to pointHeroTarget. With no intro to set it, the hero's present
    // place is taken, or the hero would jump to an old or zero target.
    if (HeroController* hero = Hero()) pointHeroTarget = hero->transform().position();
    EndIntro();
}

// The state remains menu until StartMainGame runs timePlayAni seconds later, so it cannot stop a
// second tap alone. Hiding menuUI here is what makes the Showing test fail for the next call.
void PageMainGame::ClickPlayGame(bool playAudio) {
    // Once per menu: a second tap during the play animation starts nothing more.
    if (Modules::statusGame != StatusGame::menu || !Showing(menuUI)) return;
    if (playAudio) Modules::PlayAudioClipFree(Modules::audioTapPlay, false);
    Modules::PlayAudioClipFree(Modules::audioPoStart, false);
    SceneOps::SetActive(rateBox, false);
    SceneOps::SetActive(menuUI, false);
    CancelInvoke("ShowRateBox");
    Invoke("StartMainGame", timePlayAni);
}

void PageMainGame::StartMainGame() {
    // A call that arrives when the state has already moved on does nothing, so an intro cannot
    // restart in the middle of a run.
    if (Modules::statusGame != StatusGame::menu) return;
    Modules::statusGame = StatusGame::start;
    Modules::PlayAudioClipFree(Modules::audioSurprise, false);
    if (HeroController* hero = Hero()) {
        // The target is the place where the hero already stands: UpdatePage brings it back there
        // if something moves it during the clip, and EndIntro sets it exactly.
        pointHeroTarget = hero->transform().position();
        // The intro lasts the startled clip.
        if (const float length = hero->CallAniMenu(hero->aniOhNoMenu, 1, false); length > 0) timeAniStart = length;
    }
    if (EnemyController* enemy = EnemyController::instance()) {
        enemy->CallAniMenu(enemy->aniRun, 1);
        const glm::vec3 p = enemy->transform().position();
        // Only x and z change; the chaser keeps the height it was given in the menu.
        pointEnemyLeftTarget = {enemy->pointX, p.y, enemy->pointZNear};
    }
    runTimeAniStart = 0;
    mesAniStart = true;
    // Counted from the start of the intro, so the car stays visible into the first seconds of
    // play. CreateCharacters cancels the call if a new menu comes sooner.
    Invoke("HideCarPolice", 5.0f);
}

void PageMainGame::UpdatePage() {
    if (Input::GetKeyDown(Key::back)) {
        auto* pause = On<MessagePauseGame>(messagePauseGame);
        // Handled ahead of the time scale test below, which would reject the key while the box
        // keeps time frozen.
        if (pause && Showing(messagePauseGame)) {
            pause->ButtonCloseClick();  // resumes through the count-down
        } else if (Time::timeScale != 0 && CheckNoMessageShow()) {
            // Back opens the pause box in play and the settings on a visible menu. During the
            // intro the state is start, so the key has no effect.
            if (Modules::statusGame == StatusGame::play) ButtonPauseGameClick();
            else if (Modules::statusGame == StatusGame::menu && Showing(menuUI)) ButtonSettingClick();
        }
    }
    if (mesAniStart) {
        // The time is tested before the step and raised after it. With a length of 1.3 s and
        // frames of 0.5 s, the figures step at 0, 0.5 and 1.0, and the fourth frame ends the
        // intro.
        if (runTimeAniStart < timeAniStart) {
            // Both figures move at most 7.5 m/s.
            const float step = 7.5f * Time::deltaTime;
            if (HeroController* hero = Hero())
                hero->transform().SetPosition(StepTowards(hero->transform().position(), pointHeroTarget, step));
            // EndIntro corrects only the hero's place, so the chaser gets no further than these
            // steps take it: at most 9.75 m in 1.3 s.
            if (EnemyController* enemy = EnemyController::instance()) {
                enemy->pointNewEnemy = StepTowards(enemy->transform().position(), pointEnemyLeftTarget, step);
                enemy->transform().SetPosition(enemy->pointNewEnemy);
            }
            runTimeAniStart += Time::deltaTime;
        } else {
            EndIntro();
        }
    }
    // Runs after the intro step, so the frame that ends the intro already shows current figures.
    UpdateHud();
}

void PageMainGame::EndIntro() {
    mesAniStart = false;
    HeroController* hero = Hero();
    // The steps may not have covered the whole way in the time given, so the hero is put on its
    // target before ReStart.
    if (hero) hero->transform().SetPosition(pointHeroTarget);
    Modules::statusGame = StatusGame::play;
    SceneOps::SetActive(hudUI, true);
    // No pause during an online race view.
    if (auto* pause = On<Button>(buttonPause)) pause->interactable = !Modules::startViewOnline;
    CreateButtonItemBuys();
    if (hero) hero->ReStart();
    // Panels left open by an earlier run are closed first, since ShowMissionsChallenge opens a
    // panel but does not close one that has no data.
    SceneOps::SetActive(Modules::panelMissions, false);
    SceneOps::SetActive(Modules::panelChallenge, false);
    if (Modules::gameGuide != "YES") {
        ShowMissionsChallenge();
    } else if (Modules::startViewOnline) {
        Modules::gameGuide = "NO";  // a race view skips the tutorial, in memory only
    } else {
        Modules::allowUseHoverbike = false;
        // The missions stay hidden in this branch; RemoveGuide shows them when the tutorial ends.
        SceneOps::SetActive(Modules::panelGameGuide, true);
        if (Modules::panelGameGuide)
            SceneOps::SetText(ObjectRef(Modules::panelGameGuide->Find("TextGuide")), AllLanguages::Text(AllLanguages::playSwipeLeft));
        Modules::distanceEnemy = 2;
    }
}

void PageMainGame::UpdateHud() {
    // Changes made while the display is hidden are not lost: the comparison is with the value last
    // written, so the next visible frame catches up.
    if (!Showing(hudUI)) return;
    // Rewritten only on change, from a stack buffer: no allocation in a frame of play. (The
    // track writes the score label.)
    const int coin = Modules::coinPlayer, x = Modules::xPointPlayer;
    // The assignment inside the argument records the value and passes it on in one step.
    if (coin != shownCoin_) SetNumber(textCoinPlay, shownCoin_ = coin);
    if (x != shownXPoint_) {
        char text[16];
        // The longest result, x-2147483648, needs 13 bytes with its terminator, so 16 is enough.
        std::snprintf(text, sizeof text, "x%d", shownXPoint_ = x);
        SceneOps::SetText(textXPointPlay, text);
    }
}

void PageMainGame::CreateButtonItemBuys() {
    SceneOps::SetActive(containButtonBuy, true);  // a run that ended in a balloon flight hid them
    if (containButtonBuy && buttonItemTemplate) {
        // Both buttons are made the first time and kept, hidden between runs and while not
        // owned: a later run's start makes none.
        auto show = [&](const char* code, int count, float y) {
            GameObject* button = nullptr;
            // A button is found again by its object name, which SetName sets to the item code.
            // Renaming one would make the next run create a second copy.
            for (int i = 0; i < containButtonBuy->childCount() && !button; ++i)
                if (containButtonBuy->child(i)->name() == code) button = containButtonBuy->child(i);
            // Compared as a string_view because == on two char pointers would compare addresses,
            // not text.
            const bool isHead = std::string_view(code) == "headStart";
            if (!button) {
                button = Instantiate(*buttonItemTemplate, containButtonBuy.Get());
                button->SetName(code);
                // Stays hidden while it is set up; the count test further down decides whether it
                // appears.
                button->SetActive(false);
                if (auto* item = button->GetComponent<ButtonItemBuy>()) item->codeItem = code;
                if (GameObject* icon = button->Find("Icon"))
                    if (auto* image = icon->GetComponent<Image>()) {
                        const Ref<Asset>& picture = isHead ? Modules::iconHeadStart : Modules::iconScoreBooster;
                        // An empty reference or an asset that is not a Sprite gives null here, and
                        // the icon is then tinted instead: blue for the head start, amber for the
                        // score booster.
                        if (auto* sprite = dynamic_cast<Sprite*>(picture.Get())) image->sprite = Ref<Sprite>(sprite);
                        else image->color = isHead ? glm::vec4(0.3f, 0.75f, 1, 1) : glm::vec4(1, 0.75f, 0.2f, 1);
                    }
            }
            // An item the player does not own keeps its button, hidden, ready for a later run.
            if (count < 1) {
                button->SetActive(false);
                return;
            }
            // Back where a button starts, from wherever the last run dropped or closed it.
            if (auto* rect = button->GetComponent<RectTransform>()) rect->anchoredPosition = {0, y};
            // Stops a drop left over from the last run, which would otherwise carry on from the
            // restored place.
            if (auto* item = button->GetComponent<ButtonItemBuy>()) item->dropping = false, item->dropSpeed = 0;
            if (auto* press = button->GetComponent<Button>()) press->interactable = true;
            SetNumber(ObjectRef(button->Find("Number")), count);
            button->SetActive(true);
            SceneOps::SetTrigger(ObjectRef(button), "TriOpen");
        };
        const bool head = Modules::totalHeadStart >= 1;
        show("headStart", Modules::totalHeadStart, 0);
        // The booster sits at 120 only when the head start is shown below it. With 2 head starts
        // and 1 booster the heights are 0 and 120; with none and 1, the booster takes height 0.
        show("scoreBooster", Modules::totalScoreBooster, head ? 120.0f : 0.0f);
    }
    // Outside the block above, so it also holds when the container or the template is empty.
    Modules::allowUseHoverbike = false;
}

void PageMainGame::ReCreateButtonItemBuys() {
    // Everything is hidden first, then CreateButtonItemBuys brings back the buttons whose count is
    // still at least 1, with fresh numbers and starting places.
    if (containButtonBuy)
        for (int i = 0; i < containButtonBuy->childCount(); ++i) containButtonBuy->child(i)->SetActive(false);
    CreateButtonItemBuys();
}

void PageMainGame::ShowMissionsChallenge() {
    // The panels show this run's item, count and letters before they appear.
    if (!Modules::dataMissionsUse.empty()) {
        Modules::UpdateValueMissions();
        SceneOps::SetActive(Modules::panelMissions, true);
    }
    // Missions and challenge are independent: either, both or neither may appear.
    if (!Modules::dataChallengeUse.empty()) {
        Modules::UpdateValueChallenge();
        SceneOps::SetActive(Modules::panelChallenge, true);
        // Only the challenge panel gets a timer here; the missions panel is left open.
        Invoke("AudoHideChallenge", 2.0f);
    }
}

void PageMainGame::AudoHideChallenge() { SceneOps::SetActive(Modules::panelChallenge, false); }

// Start repeats this every 2 s, and it works only in the menu. The old values record what has been
// announced, not what the label shows, because the label follows 0.3 s later.
void PageMainGame::EffectAddSkisKeys() {
    if (Modules::statusGame != StatusGame::menu) return;
    // A gain floats "+N" over its counter for 0.3 s, then the label follows; a loss (a
    // hoverboard ridden, keys spent) only updates the label, as "+-N" would read wrong.
    // It shows beside the number, towards the counter's right edge.
    auto floatGain = [](int gain, const Ref<GameObject>& counter) {
        if (gain > 0 && counter) Modules::ShowPanelEffectAddPoint(gain, glm::vec3(40, 0, 0), counter.Get(), 0.3f);
    };
    if (Modules::totalSkis != oldValueSkis) {
        // The difference has to be taken before the old value is overwritten. Going from 5 to 7
        // floats +2, stores 7 and then updates the label.
        floatGain(Modules::totalSkis - oldValueSkis, textSkisMenu);
        // Stored at once, so the next tick does not announce the same gain a second time.
        oldValueSkis = Modules::totalSkis;
        Invoke("UpdateNewTotalSkis", 0.3f);
    }
    if (Modules::totalKey != oldValueKeys) {
        floatGain(Modules::totalKey - oldValueKeys, textKeysMenu);
        oldValueKeys = Modules::totalKey;
        Invoke("UpdateNewTotalKey", 0.3f);
    }
}

// Reads the total when the timer fires, so a further change within the 0.3 s is already in the
// number.
void PageMainGame::UpdateNewTotalSkis() { SetNumber(textSkisMenu, Modules::totalSkis); }
void PageMainGame::UpdateNewTotalKey() { SetNumber(textKeysMenu, Modules::totalKey); }

// StartRun, ShowRateBox and the back key depend on this list. A new dialog has to be added here,
// or a run could start behind it, and also to the list in DumpPageView.
bool PageMainGame::CheckNoMessageShow() const {
    for (const Ref<GameObject>* dialog : {&settingBox, &messagePauseGame, &mesSaveMeBox, &mesNotEnoughKey, &cooldownKey,
                                          &cooldownSkis, &missionsBox, &challengeBox, &countTimeResume, &rateBox,
                                          &onlineBox, &bonusFirstBox})
        if (Showing(*dialog)) return false;
    return true;
}

// The click sounds even when the reference is empty, so a button without its dialog still
// responds.
void PageMainGame::OpenDialog(const Ref<GameObject>& dialog) {
    ButtonSound();
    if (!dialog) return;
    dialog->SetActive(true);
    SceneOps::SetTrigger(dialog, "TriOpen");
}

void PageMainGame::OpenPage(const Ref<GameObject>& page) {
    ButtonSound();
    // containMainGame is handed over as the page being left; an empty reference keeps the main
    // page as it is.
    if (page) SceneOps::SwitchPage(page, containMainGame);
}

void PageMainGame::ButtonPauseGameClick() {
    // Only in play: a second press, or one after the crash, does nothing.
    if (Modules::startViewOnline || Modules::statusGame != StatusGame::play || !messagePauseGame) return;
    // The play state alone does not rule out an open pause box or the count-down that follows it,
    // so both are tested to keep the box from opening twice.
    if (Showing(messagePauseGame) || Showing(countTimeResume)) return;
    OpenDialog(messagePauseGame);
    if (auto* pause = On<MessagePauseGame>(messagePauseGame)) pause->ShowMessageBox();  // texts; time frozen at once
}

void PageMainGame::ButtonSettingClick() { OpenDialog(settingBox); }
void PageMainGame::ButtonRankingClick() { OpenPage(containAchievement); }
void PageMainGame::ButtonHeroClick() { OpenPage(containHeroConstruct); }
void PageMainGame::ButtonShopClick() { OpenPage(containShopItem); }
void PageMainGame::ButtonOnlineClick() { OpenDialog(onlineBox); }
void PageMainGame::ButtonMissionsClick() { OpenDialog(missionsBox); }
void PageMainGame::ButtonChallengeClick() { OpenDialog(challengeBox); }
void PageMainGame::ButtonRateClick() { OpenDialog(rateBox); }

void PageMainGame::ButtonKeyMenuClick() {
    ButtonSound();
    // The box opens through its own ShowMessageBox instead of OpenDialog, which is why the click
    // sound is played separately above.
    if (auto* cooldown = On<CooldownKey>(cooldownKey)) cooldown->ShowMessageBox();
}

void PageMainGame::ButtonSkisMenuClick() {
    ButtonSound();
    if (auto* cooldown = On<CooldownSkis>(cooldownSkis)) cooldown->ShowMessageBox();
}

// The label is not touched here: the next EffectAddSkisKeys tick in the menu notices the larger
// total, floats the +2 and updates the number.
void PageMainGame::ButtonKeyVideoClick() { WatchForReward(Modules::totalKey, &Modules::SaveKey); }
void PageMainGame::ButtonSkisVideoClick() { WatchForReward(Modules::totalSkis, &Modules::SaveSkis); }

// ---------------------------------------------------------------------------------------
// The page part of the dump

namespace {
// Walks the tree depth first and adds the path of each visible, interactable button. One string
// serves the whole walk, so each call must leave it at the length it received.
void ListButtons(const GameObject& object, std::string& path, Json& out) {
    const size_t size = path.size();
    for (int i = 0; i < object.childCount(); ++i) {
        const GameObject* child = object.child(i);
        // Skips the whole subtree, since nothing below an inactive object can be showing.
        if (!child->activeInHierarchy()) continue;
        // Cuts the previous sibling's name off. With a parent path of Menu, the walk builds
        // Menu/A, goes back to the first four characters and then builds Menu/B.
        path.resize(size);
        if (!path.empty()) path += '/';
        path += child->name();
        if (const auto* button = child->GetComponent<Button>(); button && button->IsInteractable()) out.push_back(path);
        ListButtons(*child, path, out);
    }
    // Hands the path back to the caller as it came, also after the last child.
    path.resize(size);
}

Json LabelText(const Ref<GameObject>& label) {
    const auto* text = label ? label->GetComponent<Text>() : nullptr;
    // Null means that there is no label or no Text on it, which a reader can tell apart from an
    // empty text.
    return text ? Json(text->text) : Json(nullptr);
}
}  // namespace

void DumpPageView(const PageMainGame& page, Json& out) {
    const char* container = "none";
    const std::pair<const Ref<GameObject>*, const char*> pages[] = {
        {&page.containMainGame, "containMainGame"},   {&page.containHeroConstruct, "containHeroConstruct"},
        {&page.containAchievement, "containAchievement"}, {&page.containShopItem, "containShopItem"},
        {&page.containHighScore, "containHighScore"}, {&page.containOpenBox, "containOpenBox"}};
    // When more than one container is showing, the last in the table wins; when none is, the name
    // stays none.
    for (const auto& [ref, name] : pages)
        if (Showing(*ref)) container = name;
    out["container"] = container;
    out["menuShown"] = Showing(page.menuUI);
    out["hudShown"] = Showing(page.hudUI);
    out["tutorialShown"] = Showing(page.panelGameGuide);
    Json dialogs = Json::array();
    for (const Ref<GameObject>* dialog : {&page.settingBox, &page.messagePauseGame, &page.mesSaveMeBox,
                                          &page.mesNotEnoughKey, &page.cooldownKey, &page.cooldownSkis, &page.missionsBox,
                                          &page.challengeBox, &page.countTimeResume, &page.rateBox, &page.onlineBox,
                                          &page.bonusFirstBox})
        if (Showing(*dialog)) dialogs.push_back((*dialog)->name());
    out["dialogs"] = dialogs;
    Json buttons = Json::array();
    std::string path;
    // The path starts empty, so the listed paths begin below the page and leave out its own name.
    ListButtons(page.gameObject(), path, buttons);
    out["buttons"] = buttons;

    // These four are null when the dialog or its component is absent. The labels that depend on
    // them are then written as null instead of being left out, so the set of keys stays the same.
    const auto* save = On<MessageSaveMe>(page.mesSaveMeBox);
    const auto* count = On<MessageTimeCount>(page.countTimeResume);
    const auto* key = On<CooldownKey>(page.cooldownKey);
    const auto* skis = On<CooldownSkis>(page.cooldownSkis);
    Json labels = Json::object();
    labels["coin"] = LabelText(page.textCoinPlay);
    labels["score"] = LabelText(page.textScorePlay);
    labels["multiplier"] = LabelText(page.textXPointPlay);
    labels["skisMenu"] = LabelText(page.textSkisMenu);
    labels["keysMenu"] = LabelText(page.textKeysMenu);
    labels["price"] = save ? LabelText(save->textKey) : Json(nullptr);
    labels["keys"] = save ? LabelText(save->totalTextKey) : Json(nullptr);
    labels["countDown"] = count ? Json(count->shown()) : Json(nullptr);
    labels["tutorial"] =
        page.panelGameGuide ? LabelText(ObjectRef(page.panelGameGuide->Find("TextGuide"))) : Json(nullptr);
    labels["cooldownKey"] = key ? LabelText(key->textStatus) : Json(nullptr);
    labels["cooldownSkis"] = skis ? LabelText(skis->textStatus) : Json(nullptr);
    out["labels"] = labels;
    // The floating "+N" showing over each menu counter (null when none).
    auto floating = [](const Ref<GameObject>& counter) -> Json {
        // Reports the first active child that has a TextXPoint text. The child's own active flag
        // is tested, so a float still counts while the menu around it is hidden.
        if (!counter) return nullptr;
        for (int i = 0; i < counter->childCount(); ++i)
            if (const GameObject* copy = counter->child(i); copy->activeSelf())
                if (const GameObject* text = copy->Find("TextXPoint"))
                    if (const auto* label = text->GetComponent<Text>()) return Json(label->text);
        return nullptr;
    };
    out["menuFloats"] = {{"skis", floating(page.textSkisMenu)}, {"keys", floating(page.textKeysMenu)}};
    out["carPoliceShown"] = Showing(page.carPolice);
    // The revive values come from the save-me dialog's component even while the dialog is hidden,
    // so the dialogs list tells whether they are on screen.
    out["reviveFill"] = save ? Json(save->fill()) : Json(nullptr);
    out["reviveBar"] = save ? Json{{"mesShow", save->mesShow}, {"tunTime", save->tunTime}, {"totalTime", save->totalTime}}
                            : Json(nullptr);
    out["ui"] = {{"drawCalls", Ui::stats().drawCalls}};
}
