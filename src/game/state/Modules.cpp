#include "game/state/Modules.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Every field of the store, once, by name, with the run reset that puts it back to its class
// default: the dump writes them all, ResetToDefaults reads them all back, ResetGame and
// RebornGame read back the groups they reset. A field declared in Modules.h and missing
// here fails the store's field test.
struct FieldGroup {
    StoreReset reset;
    std::vector<FieldInfo> fields;
};

const std::vector<FieldGroup>& Groups() {
    static const std::vector<FieldGroup> groups = {
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, versionCode, totalKey, totalCoin, totalScore, totalSkis, totalScoreBooster,
                                totalHeadStart, levelUpgradePower, levelUpgradeMagnet, levelUpgradeRocket,
                                levelUpgradeXPoint, levelUpgradeCable, levelUpgradeSkis, codeHeroUse, codeSkisUse,
                                listHeroUnlock, listSkisUnlock, gameGuide, bonusFirst, bonusWin, totalWin,
                                indexTypeTerrain, indexRunTerrain, pointRunTerrain, pointHeroTerrain,
                                listCodeTerrain, coinMaxInvite, clickRate, autoCheckLang, totalUseGame,
                                namePlayOnline, nameRoomOnline, dataMissionsUse, dataChallengeUse, dataMissionsOld,
                                dataChallengeOld)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, indexLanguage, volumeBackground, volumeAction, reducedEffect, skyEffect,
                                valueSensitivity, countryEnemy, curvedWorld)},
        // Run values: those a new run starts from, those a revive also clears, those both keep
        // (stepGuide is reset by ResetGame only while the tutorial is pending).
        {StoreReset::newRun,
         TROLVANE_STATIC_FIELDS(Modules, statusGame, speedGame, coinPlayer, scorePlayer, xPointPlayer, numberXpoint,
                                timeSaveMe, showScorePlay, totalMysteryBox, startBonusRoad, distanceEnemy,
                                startViewOnline, allowUseHoverbike, runEndSaved, runEndNewBest)},
        {StoreReset::newRunAndRevive,
         TROLVANE_STATIC_FIELDS(Modules, speedAddMoreUse, runGameOverEffect, getPointFirst, gameOverDone)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, maxSpeedGame, autoTapPlay, runAffterDownBonus, stepGuide, totalScoreNow)},
        // Power-ups: the eight flags are cleared by both resets.
        {StoreReset::newRunAndRevive,
         TROLVANE_STATIC_FIELDS(Modules, useSkis, usePower, useMagnet, useRocket, useJumper, useXPoint, useCable,
                                useBonus)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, timeUseSkis, timeUsePower, timeUseMagnet, timeUseRocket, timeUseXPoint,
                                timeUseCable, maxLevelItem, timeAddPerLevel, maxHoverboard, maxHeadstart,
                                maxScorebooster)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, moreSpeedAni, maxSpeedAni, timeFarEnemy, speedSlowCollider,
                                speedAddUseRocket, rangeReborn, rangeRunObj, rangeShowCoin, rangeTakeOff,
                                rangeHireBack, timeShowChest, KTCScenes, coinBonusInvite, itemBonusViewAds,
                                codeSkisReward, oldTypeMessage, nextPageOpenBox)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, audioSource, audioBackgrond, audioRoadBonus, audioButton, audioTapPlay,
                                audioOpenBox, audioSwipeMove, audioSwipeUp, audioSwipeDown, audioUpSkis,
                                audioCollider, audioColliderDie, audioSurprise, audioShowMessage, audioRocket,
                                audioCable, audioTrapoline, audioBrokenGlass, audioParReborn, audioParColSkis,
                                audioBonusText, audioEatBonusBox, audioPoStart, audioPoNear, audioPoFar,
                                maxPitchCoin, minPitchCoin, numChangePith, oldTimePlayCoin)},
        {StoreReset::newRun, TROLVANE_STATIC_FIELDS(Modules, pitchCoin, oldTime)},  // a new coin chain
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, fbName, fbLinkAvatar, fbMyAvatar, fbEnemyAvatar, fbAvatarEnemy,
                                fbNameEnemy, fbHighScore, winNow, loseNow, failNow)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, listMissions, listChallenge, listIconBonus, newMissions, newChallenge,
                                dataMissionsNew, dataChallengeNew, indexItemMissions, totalItemMissions,
                                runItemMissions, indexBonusMissions, totalBonusMissions, indexBonusChallenge,
                                totalBonusChallenge, listTextRequire, listTextColect)},
        {StoreReset::never,
         TROLVANE_STATIC_FIELDS(Modules, containMainGame, containHeroConstruct, containAchievement,
                                containShopItem, containHighScore, containOpenBox, textCoinPlay, textScorePlay,
                                textXPointPlay, textHighScore, panelShowEatItemsLeft, panelShowEatItemsRight,
                                panelEffectAddPoint, panelHighScoreNow, panelViewEnemy, panelGameGuide,
                                panelMissions, panelChallenge, panelBonus, panelCrackGlass, panelBGEffectBonus,
                                panelTextEffectBonus, panelTextEffectWinLose, parentResultOnline, panelFakeCity,
                                containMesItems, containButtonBuy, containEffectAddPoint, mesSaveMeBox,
                                mesNotEnoughKey, bonusFirstBox, resultOnlineBox, parReborn, parSkisCollider,
                                parSpeedFly, mainCharacter, itemShoeLeft, itemShoeRight, itemMagnet, itemRocket,
                                itemCable, listHeroUse, listSkisUse, listIconItem, iconHeadStart,
                                iconScoreBooster, iconAvatarNull, listResources, poolTerrains, poolOthers,
                                textDebug)},
    };
    return groups;
}

const std::vector<FieldInfo>& AllFields() {
    static const std::vector<FieldInfo> all = [] {
        std::vector<FieldInfo> fields;
        for (const FieldGroup& group : Groups()) fields.insert(fields.end(), group.fields.begin(), group.fields.end());
        return fields;
    }();
    return all;
}

Json WriteAll() {
    Json out = Json::object();
    WriteFields(AllFields(), nullptr, out, WriteContext{});
    return out;
}

// The class defaults, taken before anything runs (this variable is defined after every
// field it reads, so they are initialised first).
const Json kClassDefaults = WriteAll();

[[maybe_unused]] const bool kResetRegistered = (StateResets::Register("Modules", &Modules::ResetToDefaults), true);

}  // namespace

// ---------------------------------------------------------------------------------------
// Scene operations

void SceneOps::SetText(const ObjectRef& label, std::string_view text) {
    if (label && setText) setText(*label, text);
}

void SceneOps::SetTrigger(const ObjectRef& object, std::string_view trigger) {
    if (object && setTrigger) setTrigger(*object, trigger);
}

void SceneOps::PlayEffect(const ObjectRef& effect) {
    if (effect && playEffect) playEffect(*effect);
}

void SceneOps::SetActive(const ObjectRef& object, bool active) {
    if (object) object->SetActive(active);
}

void SceneOps::SwitchPage(const ObjectRef& page, const ObjectRef& from) {
    SetActive(page, true);
    SetActive(from, false);
    if (!page) return;
    if (GameObject* camera = page->FindPath("MainCamera")) camera->SendMessage("CallStart");
}

// ---------------------------------------------------------------------------------------
// Helpers

int Modules::SecondsToTimePerFrame(int seconds) {
    const double step = Time::fixedDeltaTime;
    if (step <= 0) return 0;
    // The step is a float (0.02 is 0.0199999995...), so 3 / step is 150.0000034: a count this
    // close to a whole number is that number, not the next one up.
    const double steps = seconds / step;
    const double nearest = std::round(steps);
    const double result = std::abs(steps - nearest) < 1e-3 ? nearest : std::ceil(steps);
    return result >= INT_MAX ? INT_MAX : result <= INT_MIN ? INT_MIN : static_cast<int>(result);
}

int Modules::IntParseFast(std::string_view value) {
    int64_t result = 0;
    for (char c : value) {
        result = result * 10 + (static_cast<int>(c) - '0');
        // A number longer than an int saturates instead of wrapping into garbage (or
        // undefined behaviour).
        if (result > INT_MAX) result = INT_MAX;
        if (result < INT_MIN) result = INT_MIN;
    }
    return static_cast<int>(result);
}

int Modules::PlayAudioClipFree(const Ref<AudioClip>& clip, bool typeCoin) {
    if (!clip || volumeAction < 1) return -1;
    const float now = static_cast<float>(Time::time);
    if (typeCoin) {
        // Game time is a float here: a gap of exactly 0.1 s (or 0.5 s) may read a hair shorter,
        // so the limits allow for that rounding.
        constexpr float kRounding = 1e-4f;
        if (now - oldTimePlayCoin < 0.1f - kRounding) return -1;  // at most one coin sound per 0.1 s
        if (oldTime == 0) {
            pitchCoin = minPitchCoin;  // first coin of the run
        } else if (now - oldTime < 0.5f - kRounding) {
            pitchCoin += numChangePith;  // the chain goes on: one step higher
            if (pitchCoin > maxPitchCoin) pitchCoin = maxPitchCoin;
        } else {
            pitchCoin = minPitchCoin;  // a pause of half a second starts the chain again
        }
        oldTime = now;
    }

    // The first free player; when all play, the first one is cut.
    int chosen = -1;
    int firstLive = -1;
    for (size_t i = 0; i < audioSource.size(); ++i) {
        AudioSource* player = audioSource[i].Get();
        if (!player) continue;
        if (firstLive < 0) firstLive = static_cast<int>(i);
        if (!player->isPlaying()) {
            chosen = static_cast<int>(i);
            break;
        }
    }
    if (chosen < 0) chosen = firstLive;
    if (chosen < 0) return -1;

    AudioSource& player = *audioSource[static_cast<size_t>(chosen)];
    player.clip = clip;
    player.pitch = typeCoin ? pitchCoin : 1.0f;
    if (typeCoin) oldTimePlayCoin = now;
    player.Play();
    return chosen;
}

void Modules::PlayAudioClipLoop(const Ref<AudioClip>& clip, GameObject* target) {
    if (!target) return;
    AudioSource* player = target->GetComponent<AudioSource>();
    if (!player) player = &target->AddComponent<AudioSource>();
    player->clip = clip;
    player->volume = static_cast<float>(volumeBackground);
    player->loop = true;
    player->Play();
}

// ---------------------------------------------------------------------------------------
// Tests and automation

void Modules::ResetToDefaults() { ReadFields(AllFields(), nullptr, kClassDefaults, ReadContext{}); }

void Modules::RestoreClassDefaults(StoreReset reset) {
    for (const FieldGroup& group : Groups()) {
        const bool restores = group.reset == StoreReset::newRunAndRevive ||
                              (reset == StoreReset::newRun && group.reset == StoreReset::newRun);
        if (reset != StoreReset::never && restores) ReadFields(group.fields, nullptr, kClassDefaults, ReadContext{});
    }
}

Json Modules::DumpFields() { return WriteAll(); }

void Modules::LoadFields(const Json& values) { ReadFields(AllFields(), nullptr, values, ReadContext{}); }
