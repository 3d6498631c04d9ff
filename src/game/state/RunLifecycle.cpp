// A run: the reset for a new run, the revive (paid or watched), the game over with its
// saves and next page, the first-game-over bonus and the full-screen advertisement.

#include <algorithm>
#include <climits>

#include "game/state/MessageBonusFirst.h"
#include "game/state/Modules.h"
#include "game/state/PanelShowUseItem.h"
#include "game/ui/AllLanguages.h"

namespace {

// a + b without overflowing (a hoard of coins stays at the largest number instead of wrapping).
int AddClamped(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

// The ended run's power-up panels and head-start buttons are hidden, not destroyed: the next
// run shows them again, so a run after the first makes none (and allocates nothing for them).
void HideChildren(const ObjectRef& container) {
    if (!container) return;
    for (int i = 0; i < container->childCount(); ++i) {
        GameObject* o = container->child(i);
        if (auto* panel = o->GetComponent<PanelShowUseItem>()) panel->CancelInvoke();  // a close on its way
        o->SetActive(false);
    }
}

HeroRevive* FindHeroRevive() {
    return Modules::mainCharacter ? Modules::mainCharacter->GetComponent<HeroRevive>() : nullptr;
}

// The tutorial panel back at its first step: every part shown, "Swipe left", the arrow at 0.
void ResetGameGuide() {
    const ObjectRef& panel = Modules::panelGameGuide;
    if (!panel) return;
    for (int i = 0; i < panel->childCount(); ++i) panel->child(i)->SetActive(true);
    SceneOps::SetText(panel->Find("TextGuide"), AllLanguages::Text(AllLanguages::playSwipeLeft));
    if (GameObject* arrow = panel->Find("ArrowGuide")) {
        glm::vec3 angles = arrow->transform().localEulerAngles();
        angles.z = 0;  // the angle about the view axis
        arrow->transform().SetLocalEulerAngles(angles);
    }
    SceneOps::SetActive(panel->Find("IconItemBuy"), false);
}

}  // namespace

void Modules::ResetGame() {
    // Every run value a new run starts from is its class default: state menu, speed 0.78,
    // no coins or score, multiplier 1, no revives, power-ups off, chaser at level 1, a new
    // coin pitch chain, and no online view (the order matters only for the panels).
    RestoreClassDefaults(StoreReset::newRun);
    // A rival check still waiting for the list belongs to the run that ended: it would show
    // the rival panel over the menu, and its retry count would shorten the next run's wait.
    CancelRivalCheck();

    ResetMissions();
    ResetChallenge();

    SceneOps::SetActive(panelCrackGlass, false);
    if (listResources) listResources->SendMessage("CallStart");  // reload the opponent list
    SceneOps::SetActive(panelHighScoreNow, false);
    SceneOps::SetActive(panelViewEnemy, false);
    SceneOps::SetActive(panelBonus, false);
    SceneOps::SetActive(panelBGEffectBonus, false);
    SceneOps::SetActive(panelTextEffectBonus, false);
    SceneOps::SetActive(panelTextEffectWinLose, false);
    SceneOps::SetActive(parentResultOnline, false);

    if (gameGuide == "YES") {
        stepGuide = 0;
        ResetGameGuide();
    }

    HideChildren(containButtonBuy);
    HideChildren(containMesItems);
    PreparePanelsShowItem();

    std::string multiplier = "x";  // built in two steps: GCC 12 misreads "x" + to_string at -O3
    multiplier += std::to_string(xPointPlayer);
    SceneOps::SetText(textXPointPlay, multiplier);

    ResetAllItems();
}

void Modules::RebornGame() {
    RestoreClassDefaults(StoreReset::newRunAndRevive);  // speed factor 1, power-ups off, knock-back over
    statusGame = StatusGame::play;
    distanceEnemy = 2;
    timeSaveMe += 1;
    SceneOps::SetActive(panelCrackGlass, false);
}

int Modules::RevivePrice() {
    // 2^31 and beyond do not fit an int: no player holds that many keys anyway.
    if (timeSaveMe < 0) return 1;
    if (timeSaveMe >= 31) return INT_MAX;
    return 1 << timeSaveMe;
}

bool Modules::HandleReborn() {
    // Only a crashed run whose end is not yet decided can be revived: a second press in the
    // same frame, or during the dialog's close animation, finds the run in play again (or
    // ended) and must not pay a second time.
    if (statusGame != StatusGame::over || gameOverDone || runEndSaved) return false;
    const int cost = RevivePrice();
    if (totalKey < cost) return false;
    totalKey -= cost;
    SaveKey();
    RebornRescue();
    return true;
}

void Modules::RebornRescue() {
    HeroRevive* hero = FindHeroRevive();
    if (hero) hero->ResetItemUse();
    RebornGame();
    if (hero) hero->ReStart();
    SceneOps::PlayEffect(parReborn);
    PlayAudioClipFree(audioParReborn, false);
    if (hero) {
        hero->ClearAroundHero(rangeReborn * speedGame);
        hero->RestartEnemy();
        hero->SetStatusRun();
    }
}

namespace {

// The run's results, once per run and in one store transaction: the resume point, the coins
// and a new best score (equal is not beaten). They are saved before anything that can keep the
// player away (an advertisement, a dialog), because a phone may end the app meanwhile.
void SaveRunEnd() {
    if (Modules::runEndSaved) return;
    SettingsStore::Batch batch;
    Modules::UpdateIndexRunTerrain();
    Modules::totalCoin = AddClamped(Modules::totalCoin, Modules::coinPlayer);
    Modules::SaveCoin();
    Modules::runEndNewBest = Modules::scorePlayer > Modules::totalScore;
    if (Modules::runEndNewBest) {
        Modules::totalScore = Modules::scorePlayer;
        Modules::SaveScore();
    }
    Modules::runEndSaved = true;
}

}  // namespace

void Modules::HandleGameOver() {
    // Each run ends once: a second call (two dialog buttons in one frame, a fall after the
    // crash) would otherwise add the run's coins twice.
    if (gameOverDone) return;
    gameOverDone = true;
    if (HeroRevive* hero = FindHeroRevive()) hero->HoldAfterRun();

    SaveRunEnd();
    showScorePlay = true;
    if (ads) ads->PreloadInterstitials();
    CheckShowAds();

    if (runEndNewBest) {
        SceneOps::SwitchPage(containHighScore, containMainGame);
    } else if (totalMysteryBox >= 1) {
        // The box page returns to the leaderboard after a run, even if a box bought in the
        // shop sent it back to the shop last time.
        nextPageOpenBox = "ShowAchievement";
        SceneOps::SwitchPage(containOpenBox, containMainGame);
    } else {
        SceneOps::SwitchPage(containAchievement, containMainGame);
    }
}

void Modules::HandleLeaveRun() {
    if (gameOverDone) return;
    gameOverDone = true;
    if (HeroRevive* hero = FindHeroRevive()) hero->HoldAfterRun();
    SaveRunEnd();
    CheckShowAds();
}

bool Modules::CheckShowAds() {
    if (ads) {
        for (int i = 0; i < InterstitialAds::kPlacementCount; ++i) {
            if (ads->IsPlacementReady(i)) {
                ads->ShowPlacement(i);
                return true;
            }
        }
        if (ads->IsDefaultReady()) {
            ads->ShowDefault();
            return true;
        }
        if (ads->IsVideoReady()) {
            ads->ShowVideo("video");
            return true;
        }
    }
    LogInfo("adsnot ready");
    return false;
}

void Modules::ShowBonusFirst() {
    if (gameOverDone || runEndSaved) return;  // this run's end is already under way
    if (bonusFirst > 0) {
        HandleGameOver();  // given before: nothing to show
        return;
    }
    {
        // The bonus, its flag and the run's results are one save: a crash before it pays the
        // bonus at the next game over again, a crash after finds both saved.
        SettingsStore::Batch batch;
        totalCoin = AddClamped(totalCoin, 5000);
        SaveCoin();
        if (std::find(listSkisUnlock.begin(), listSkisUnlock.end(), codeSkisReward) == listSkisUnlock.end()) {
            listSkisUnlock.push_back(codeSkisReward);
            SaveListSkisUnlock();
        }
        bonusFirst = 1;
        SaveBonusWinFirst();
        SaveRunEnd();
    }

    // Without the dialog nobody would press its close button and the run would never end.
    if (!bonusFirstBox) {
        HandleGameOver();
        return;
    }
    bonusFirstBox->SetActive(true);
    SceneOps::SetTrigger(bonusFirstBox, "TriOpen");
}

// ---------------------------------------------------------------------------------------

void MessageBonusFirst::ButtonCloseBox() {
    gameObject().SetActive(false);
    Modules::HandleGameOver();
    Modules::PlayAudioClipFree(Modules::audioButton, false);
}

TROLVANE_COMPONENT(MessageBonusFirst);
TROLVANE_METHODS(MessageBonusFirst, ButtonCloseBox);
