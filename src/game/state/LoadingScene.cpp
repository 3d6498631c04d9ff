/*
 * Fills the shared tables that pictures and fonts are read from, then leads from the loading scene
 * into the next one. That path is a chain of delayed calls, CallStart, CallRun, CheckProgress and
 * NextScene, each scheduling its successor, with CheckProgress repeating itself until the terrain
 * pool is complete. The pool belongs to Modules and is only polled here, so a second visit reuses
 * it. Small helpers fade the transition panel, animate the waiting text and tie the pool's
 * visibility to the main page.
 */
#include "game/state/LoadingScene.h"

#include <algorithm>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(LoadDataGame, listResources);
TROLVANE_COMPONENT(ListResourcesGame, listIconLang, listIconItem, iconHeadStart, iconScoreBooster, iconAvatarNull,
                   textWaitAMoment);
TROLVANE_COMPONENT(LoadController, nameSceneLoad, imgProgress, colorStart, colorEnd, effectPanel, fill);
TROLVANE_METHODS(LoadController, CallStart, CallRun, CheckProgress, NextScene);
TROLVANE_COMPONENT(RunEffectPanel, timeClose, runTime);
TROLVANE_METHODS(RunEffectPanel, CallClose);
TROLVANE_COMPONENT(TextLoading, textLoading, originText, numDots);
TROLVANE_METHODS(TextLoading, CallStart, UpdateText);
TROLVANE_COMPONENT(CheckActiveMain);

namespace {
// Set in Start and emptied in NextScene, so LoadingFill can reach the bar without searching the
// scene.
Ref<LoadController> loading;

CreatePoolTerrains* Pool() {
    return Modules::poolTerrains ? Modules::poolTerrains->GetComponent<CreatePoolTerrains>() : nullptr;
}
}  // namespace

float LoadingFill() { return loading ? loading->fill : -1.0f; }

void LoadDataGame::Awake() { Modules::listResources = listResources; }

void ListResourcesGame::Start() {
    AllLanguages::listIconLang = listIconLang;
    // The fonts are the engine's per language: titles, buttons and values (A), descriptions (B).
    AllLanguages::listFontLangA.clear();
    // Both lists are emptied first, since another visit to the scene would otherwise append a
    // second set behind the first.
    AllLanguages::listFontLangB.clear();
    for (int i = 0; i < kLanguageCount; ++i) {
        AllLanguages::listFontLangA.emplace_back(Fonts::ForLanguage(i, FontRole::titles));
        AllLanguages::listFontLangB.emplace_back(Fonts::ForLanguage(i, FontRole::descriptions));
    }
    Modules::listIconItem = listIconItem;
    Modules::iconHeadStart = iconHeadStart;
    Modules::iconScoreBooster = iconScoreBooster;
    Modules::iconAvatarNull = iconAvatarNull;
    if (auto* label = textWaitAMoment ? textWaitAMoment->GetComponent<Text>() : nullptr)
        label->SetLanguageFont(AllLanguages::CurrentIndex(), FontRole::descriptions);
    SceneOps::SetText(textWaitAMoment, AllLanguages::Text(AllLanguages::menuWaitMoment));
}

void DumpResources(Json& out) {
    auto count = [](const auto& list) {
        // Counts the references that are set, not the entries: five entries with one empty give 4,
        // so a missing picture shows in the dump.
        return std::count_if(list.begin(), list.end(), [](const auto& ref) { return static_cast<bool>(ref); });
    };
    out = {{"listIconLang", count(AllLanguages::listIconLang)},
           {"listFontLangA", count(AllLanguages::listFontLangA)},
           {"listFontLangB", count(AllLanguages::listFontLangB)},
           {"listIconItem", count(Modules::listIconItem)},
           {"listIconBonus", count(Modules::listIconBonus)},
           {"listMissions", Modules::listMissions.size()},
           {"listChallenge", Modules::listChallenge.size()},
           {"iconHeadStart", static_cast<bool>(Modules::iconHeadStart)},
           {"iconScoreBooster", static_cast<bool>(Modules::iconScoreBooster)},
           {"iconAvatarNull", static_cast<bool>(Modules::iconAvatarNull)},
           {"audioSource", Modules::audioSource.size()}};
}

void LoadController::Start() {
    loading = this;
    // The loading scene's part of the page dump; the game page replaces it.
    Dump::AddProvider("page", [](Json& out) {
        out = {{"scene", "LoadData"}, {"loadingFill", LoadingFill()}};
        DumpResources(out["resources"]);
    });
    CallStart();
}

void LoadController::CallStart() {
    // The pool is built once per program; a second visit of the scene finds it complete.
    if (!Pool()) BuildCityPool(CityData());
    Invoke("CallRun", 1.0f);
}

void LoadController::CallRun() {
    // mesStart keeps a pool that was already started from being started again.
    if (CreatePoolTerrains* pool = Pool(); pool && !pool->mesStart) pool->CallStart();
    Invoke("CheckProgress", 0.02f);
}

void LoadController::CheckProgress() {
    const CreatePoolTerrains* pool = Pool();
    fill = pool ? pool->GetPercent() : 1.0f;  // nothing to build is a full bar
    if (auto* bar = imgProgress ? imgProgress->GetComponent<Image>() : nullptr) {
        bar->fillAmount = fill;
        // A straight blend of the two colours: at half fill the default red is 0.95 + (0.2 - 0.95)
        // * 0.5 = 0.575.
        bar->color = colorStart + (colorEnd - colorStart) * fill;
        bar->SetVerticesDirty();
    }
    if (fill < 1) {
        Invoke("CheckProgress", 0.02f);
        return;
    }
    if (effectPanel) {
        effectPanel->SetActive(true);
        if (auto* effect = effectPanel->GetComponent<RunEffectPanel>()) effect->CallClose();
    }
    // Slightly longer than the panel's default fade of 1 s, so the screen is covered before the
    // scene changes. A timeClose above 1.2 would be cut short.
    Invoke("NextScene", 1.2f);
}

void LoadController::NextScene() {
    CancelInvoke();
    // Clears only its own entry, so a controller registered since then stays known.
    if (loading.Get() == this) loading = nullptr;
    SceneManager::LoadSceneAsync(nameSceneLoad);
}

// Leaving the idle value of -1 is what makes Update begin the fade; calling it again restarts from
// transparent.
void RunEffectPanel::CallClose() { runTime = 0; }

void RunEffectPanel::Update() {
    if (runTime < 0) return;
    runTime += Time::unscaledDeltaTime;
    // A timeClose of 0 or less covers the screen at once. Otherwise 0.5 s of a 2 s fade gives
    // alpha 0.25, and the clamp holds it at 1 after the end.
    const float alpha = timeClose > 0 ? glm::clamp(runTime / timeClose, 0.0f, 1.0f) : 1.0f;
    if (auto* image = gameObject().GetComponent<Image>()) {
        image->color.a = alpha;
        image->SetVerticesDirty();
    }
}

void TextLoading::CallStart() {
    // Kept without dots, so each update appends to the plain word and the dots don't pile up.
    originText = AllLanguages::Text(AllLanguages::topLoading);
    // A repeated CallStart would otherwise leave two chains running and the dots would advance
    // twice as fast.
    CancelInvoke("UpdateText");
    numDots = 0;
    Invoke("UpdateText", 0.25f);
}

void TextLoading::UpdateText() {
    // From 3 the next value would be 4, so it wraps to 0. The first update after CallStart shows
    // one dot.
    numDots = numDots + 1 > 3 ? 0 : numDots + 1;
    SceneOps::SetText(textLoading, originText + std::string(static_cast<size_t>(numDots), '.'));
    Invoke("UpdateText", 1.0f);
}

// The pool is an object of its own that does not follow the page's active state, so the page
// switches it along with itself.
void CheckActiveMain::OnEnable() { SceneOps::SetActive(Modules::poolTerrains, true); }
void CheckActiveMain::OnDisable() { SceneOps::SetActive(Modules::poolTerrains, false); }
