// The track: laying, moving, recycling, scene switches, the speed ramp, the crash push-back,
// the run position, and the score and rival steps that ride on the track's frame.

#include "game/world/TerrainController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"
#include "game/world/RivalIndicator.h"
#include "game/world/TerrainInformation.h"
#include "game/world/WorldHud.h"
#include "platform/ui/ui.h"

// Moves a window of chunks along z and keeps it filled, with listShowTerrain (oldest first) and
// runCodeTerrain (the next index to lay) as the state that nearly everything here shares.
// ResetTerrain, SetNewScene and SetBonusScene hide the window, choose scene and direction, then
// refill it through AddNewTerrain; LateUpdate moves it, drops the oldest chunk and lays one more.
// A bonus scene is first laid and shown backwards until ReverseToForward turns it round. The
// forward distance of each frame feeds the score, and the score feeds the rival check.
// UpdateIndexRunTerrain turns the window into the saved position that ResetTerrain reads back.
TROLVANE_COMPONENT(TerrainController, indexScenesNow, listIndexScenesNormal, listIndexScenesBonus, maxShowTerrainFront,
                   maxShowTerrainBack, originMaxShowFront, originMaxShowBack, runFront, listShowTerrain,
                   runCodeTerrain, pointCodeTerrain, listCodeTerrain, numEditSpeed, pointBySpeed, timeChangeSpeed,
                   stepSpeedMove, destanShowMore, effectAvatar, containEffectAvatar, poolTerrains, oldSpeedGame,
                   oldIndexScenesNow, pointFirst, distanEffect, speedEffect, oldTimeEffect, oldTimeLoad);
TROLVANE_METHODS(TerrainController, ResetTerrain, SetBonusScene, GetListCodeTerrainNow, UpdateSpeedMap,
                 UpdateSpeedBack);

namespace {
Ref<TerrainController> current;

// The armed obstacles of the shown chunks, nearest first.
Json AheadObstacles(const TerrainController& track) {
    std::vector<BarrierController*> barriers;
    for (const Ref<GameObject>& chunk : track.listShowTerrain) {
        const TerrainInformation* info = TerrainController::Info(chunk);
        if (!info) continue;
        for (const Ref<GameObject>& container : {info->containDisplays, info->containInsteads})
            if (container) container->GetComponentsInChildren<BarrierController>(barriers);
    }
    std::sort(barriers.begin(), barriers.end(), [](const BarrierController* a, const BarrierController* b) {
        return a->transform().position().z < b->transform().position().z;
    });
    Json ahead = Json::array();
    for (const BarrierController* b : barriers) {
        if (!b->startNow) continue;
        const glm::vec3 p = b->transform().position();
        ahead.push_back({{"name", b->gameObject().name()},
                         {"lane", RoundToInt(p.x / 5)},
                         {"z", p.z},
                         {"nearEnd", p.z - 0.5f * b->lengthBarrier},
                         {"startNow", b->startNow},
                         {"statusPlay", b->statusPlay},
                         {"lights", b->listLights ? Json(b->listLights->activeSelf()) : Json(nullptr)}});
    }
    return ahead;
}

void DumpTrack(Json& out) {
    TerrainController* track = TerrainController::instance();
    if (!track) {
        out = nullptr;
        return;
    }
    WriteFields(ComponentRegistry::Find(std::type_index(typeid(TerrainController)))->fields, track, out,
                WriteContext{});
    // The shown chunks by code, and where they stand.
    Json codes = Json::array();
    Json shown = Json::array();
    for (const Ref<GameObject>& chunk : track->listShowTerrain) {
        const TerrainInformation* info = TerrainController::Info(chunk);
        if (!info) continue;
        codes.push_back(info->codeTerrain);
        shown.push_back({{"code", info->codeTerrain},
                         {"name", chunk->name()},
                         {"z", chunk->transform().position().z},
                         {"lengthTerrain", info->lengthTerrain}});
    }
    // Replaces whatever the generic field dump wrote under this name, so it has to come after
    // WriteFields.
    out["listShowTerrain"] = std::move(codes);
    out["shown"] = std::move(shown);
    out["ahead"] = AheadObstacles(*track);
    DumpAheadCollectibles(*track, out["ahead"]);
    out["distanceMoved"] = track->distanceMoved();
    if (const CreatePoolTerrains* pool = track->poolTerrains.Get())
        out["pool"] = {{"totalObject", pool->totalObject}, {"runTime", pool->runTime}, {"percent", pool->GetPercent()}};
    // The run values the track drives, so that one part of the dump tells the whole story.
    out["speedGame"] = Modules::speedGame;
    out["scorePlayer"] = Modules::scorePlayer;
    char score[32];
    FormatScore(Modules::scorePlayer, score, sizeof score);
    out["scoreText"] = score;
}

float GroundUnderHero() {
    GameObject* hero = Modules::mainCharacter.Get();
    HeroGround* ground = hero ? hero->GetComponent<HeroGround>() : nullptr;
    return ground ? ground->GetGroundNear() : 0.0f;
}

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

TerrainController* TerrainController::instance() { return current.Get(); }

TerrainInformation* TerrainController::Info(const Ref<GameObject>& chunk) {
    return chunk ? chunk->GetComponent<TerrainInformation>() : nullptr;
}

void TerrainController::Awake() {
    current = this;
    listShowTerrain.reserve(16);
    Modules::UpdateIndexRunTerrain.Install(&::UpdateIndexRunTerrain);
    Dump::AddProvider("track", &DumpTrack);
}

void TerrainController::Start() { StartTrack(); }

void TerrainController::StartTrack() {
    // Once, at the track's first use: a scene switch called before Start must not take the
    // class defaults for the configured window.
    if (!trackStarted_) {
        trackStarted_ = true;
        originMaxShowFront = maxShowTerrainFront;
        originMaxShowBack = maxShowTerrainBack;
    }
    // Outside the once-only block on purpose: as long as the pool has not been found, each later
    // call looks again.
    if (!poolTerrains && Modules::poolTerrains) poolTerrains = Modules::poolTerrains->GetComponent<CreatePoolTerrains>();
}

void TerrainController::OnDestroy() {
    // A track destroyed after a newer one woke must not remove the newer one's hook and dump
    // provider.
    if (current.Get() != this) return;
    current = nullptr;
    Modules::UpdateIndexRunTerrain.Install(nullptr);
    Dump::RemoveProvider("track");
}

bool TerrainController::ValidScene(int index) const {
    const CreatePoolTerrains* pool = poolTerrains.Get();
    // Both pool lists are checked because InstancesNow indexes one and CodesNow the other with the
    // same scene number.
    return pool && index >= 0 && index < static_cast<int>(pool->listUseTerrain.size()) &&
           index < static_cast<int>(pool->listSceneTerrain.size());
}

bool TerrainController::IsNormalScene(int index) const { return Contains(listIndexScenesNormal, index); }

const std::vector<Ref<GameObject>>* TerrainController::InstancesNow() const {
    if (!ValidScene(indexScenesNow)) return nullptr;
    return &poolTerrains->listUseTerrain[static_cast<size_t>(indexScenesNow)].listTerrain;
}

const std::vector<std::string>* TerrainController::CodesNow() const {
    if (!ValidScene(indexScenesNow)) return nullptr;
    return &poolTerrains->listSceneTerrain[static_cast<size_t>(indexScenesNow)].listTerrain;
}

// ---------------------------------------------------------------------------------------
// Laying

void TerrainController::AddNewTerrain(bool handleSafe) {
    const std::vector<Ref<GameObject>>* instances = InstancesNow();
    if (!instances || instances->empty()) return;
    const int count = static_cast<int>(instances->size());

    if (runCodeTerrain < count) {
        if (runCodeTerrain < 0) {  // the backward preview has laid the scene's first chunk
            ReverseToForward(handleSafe);
            return;
        }
    } else {
        if (Modules::useBonus) return;  // the bonus road runs out under the hero
        runCodeTerrain = 0;
    }
    // The guided run repeats its opening chunks. With a window of 6 it lays 0 to 5, then 0 again,
    // which is free by then because the frame step removes the oldest chunk before asking for a
    // new one.
    if (Modules::gameGuide == "YES" && runCodeTerrain >= maxShowTerrainFront) runCodeTerrain = 0;

    GameObject* chosen = (*instances)[static_cast<size_t>(runCodeTerrain)].Get();
    const TerrainInformation* byDefault = chosen ? chosen->GetComponent<TerrainInformation>() : nullptr;
    // Variants are chosen only when laying forwards; the backward preview always takes the chunk
    // that stands in the sequence.
    if (runFront >= 1 && byDefault) {
        const std::vector<std::string>& alternatives = byDefault->listTerrainRan;
        int pick = -1;
        // Forced codes come from a saved position, one per chunk laid: "A;B;C" uses A and leaves
        // "B;C", and a last code without a separator empties the string. A code that is not among
        // the alternatives leaves pick at -1, so the default chunk is laid.
        if (!listCodeTerrain.empty()) {
            // The next forced code; consumed whether or not it is an alternative here.
            const size_t cut = listCodeTerrain.find(';');
            const std::string_view first = std::string_view(listCodeTerrain).substr(0, cut);
            for (size_t i = 0; i < alternatives.size(); ++i)
                if (alternatives[i] == first) {
                    pick = static_cast<int>(i);
                    break;
                }
            // Has to follow the search, since `first` is a view into this very string.
            listCodeTerrain.erase(0, cut == std::string::npos ? std::string::npos : cut + 1);
        } else {
            const int r = Random::Range(0, 100);
            // With percentRan at 30, draws 0 to 29 choose a variant. Both draws exclude their
            // upper bound, so the second one is always a valid index.
            if (!alternatives.empty() && r < byDefault->percentRan)
                pick = Random::Range(0, static_cast<int>(alternatives.size()));
        }
        if (pick >= 0) {
            // A free instance of that code outside the window that the next chunks will use.
            const std::string& code = alternatives[static_cast<size_t>(pick)];
            auto freeOfCode = [&](int j) -> GameObject* {
                GameObject* o = (*instances)[static_cast<size_t>(j)].Get();
                const TerrainInformation* info = o ? o->GetComponent<TerrainInformation>() : nullptr;
                return info && info->codeTerrain == code && !o->activeSelf() ? o : nullptr;
            };
            // The window wraps round the end of the sequence: near the end, the first
            // instances are the ones coming next, and taking one would leave its position
            // nothing to lay.
            GameObject* found = nullptr;
            for (int j = 0; j < count && !found; ++j) {
                // The distance from the next index, counted round the end. With 10 chunks,
                // runCodeTerrain 8 and a window of 5, j = 1 gives 3 and is kept for its own turn,
                // while j = 3 gives 5 and may be borrowed. The extra + count is needed because %
                // keeps the sign of a negative difference.
                const int ahead = ((j - runCodeTerrain) % count + count) % count;
                if (ahead >= maxShowTerrainFront) found = freeOfCode(j);
            }
            if (found) chosen = found;
        }
    }

    const int step = runFront >= 1 ? 1 : -1;
    TerrainInformation* info = chosen ? chosen->GetComponent<TerrainInformation>() : nullptr;
    if (!info || std::find(listShowTerrain.begin(), listShowTerrain.end(), chosen) != listShowTerrain.end()) {
        // A scene shorter than the shown window would lay a shown chunk a second time and move
        // it twice per frame; it leaves a gap instead.
        LogWarning("track: chunk %d of scene %d is %s; nothing laid", runCodeTerrain, indexScenesNow,
                   info ? "already shown" : "missing");
        // The index advances even though nothing was laid; otherwise every later call would stop
        // at the same chunk.
        runCodeTerrain += step;
        return;
    }
    // pointCodeTerrain places only the first chunk of an empty window. Every later one is set
    // against the newest, so the joints stay closed whatever the window has moved since.
    float z = pointCodeTerrain;
    if (!listShowTerrain.empty()) {
        const GameObject* newest = listShowTerrain.back().Get();
        const TerrainInformation* newestInfo = newest->GetComponent<TerrainInformation>();
        // Positions are chunk centres, so the gap is half of each length: after a chunk of length
        // 60 at z = 0, one of length 40 goes to 50 when laying forwards and to -50 when laying
        // backwards.
        z = newest->transform().position().z + static_cast<float>(runFront) * 0.5f * newestInfo->lengthTerrain +
            static_cast<float>(runFront) * 0.5f * info->lengthTerrain;
    }
    // Positioned while still inactive, so the chunk does not appear where it was last hidden.
    chosen->transform().SetPosition({0, 0, z});
    chosen->SetActive(true);
    info->Restart(handleSafe);
    listShowTerrain.emplace_back(chosen);
    runCodeTerrain += step;
}

void TerrainController::ReverseToForward(bool handleSafe) {
    // The preview laid the indices downwards to 0, so the window holds 0 to size - 1 with 0 at the
    // back. For [2, 1, 0] the next index is 3 and the reversed list is [0, 1, 2], which restores
    // the rule that the front is the first to leave. This relies on the window having no gaps.
    runCodeTerrain = static_cast<int>(listShowTerrain.size());
    std::reverse(listShowTerrain.begin(), listShowTerrain.end());
    // Cancelled before the speed is restored, or a pending call would add another step on top of
    // the old speed.
    CancelInvoke<&TerrainController::UpdateSpeedBack>();
    Modules::speedGame = oldSpeedGame;
    Modules::startBonusRoad = true;
    // Set before the next chunk is laid, because AddNewTerrain takes its side and its index step
    // from it. The index is no longer negative either, so that call cannot come back here.
    runFront = 1;
    AddNewTerrain(handleSafe);
    ShowMessageBonusRoad(2);
}

void TerrainController::HideShown() {
    for (const Ref<GameObject>& chunk : listShowTerrain)
        if (chunk) chunk->SetActive(false);
    listShowTerrain.clear();
}

// ---------------------------------------------------------------------------------------
// The frame

void TerrainController::LateUpdate() {
    // The two steps need different values of statusGame, so at most one of them moves the track in
    // a frame.
    PushBackAfterCrash();
    MoveAndRecycle();
}

void TerrainController::PushBackAfterCrash() {
    if (Modules::statusGame != StatusGame::over || Modules::runGameOverEffect || listShowTerrain.empty()) return;
    const Ref<GameObject>& oldest = listShowTerrain.front();
    // The start is recorded in the first frame of the push and kept, so the distance below is
    // measured from one fixed point.
    if (!Modules::getPointFirst) {
        Modules::getPointFirst = true;
        pointFirst = oldest->transform().position().z;
    }
    // A fixed step per rendered frame, not scaled by the frame time.
    for (const Ref<GameObject>& chunk : listShowTerrain) chunk->transform().Translate({0, 0, speedEffect}, Space::world);
    // With a start of 12 and distanEffect 8, the push ends in the first frame that finds the
    // oldest chunk beyond 20. The flag then makes the check at the top return at once.
    if (oldest->transform().position().z > pointFirst + distanEffect) Modules::runGameOverEffect = true;
}

void TerrainController::MoveAndRecycle() {
    if (Modules::statusGame != StatusGame::play && Modules::statusGame != StatusGame::bonusEffect) return;
    // While the bonus background covers the screen the track stands still, unless
    // runAffterDownBonus lets it run on.
    if (Modules::panelBGEffectBonus && Modules::panelBGEffectBonus->activeSelf() && !Modules::runAffterDownBonus)
        return;
    // The window can run empty: at the end of the bonus road AddNewTerrain lays nothing, so each
    // chunk that leaves shortens the list.
    if (listShowTerrain.empty()) return;

    const float d = numEditSpeed * Modules::speedGame * Modules::speedAddMoreUse * Time::deltaTime;
    // Read once for the whole frame, since laying a chunk below can flip runFront.
    const int direction = runFront >= 1 ? 1 : -1;
    for (const Ref<GameObject>& chunk : listShowTerrain)
        chunk->transform().Translate({0, 0, -d * static_cast<float>(direction)}, Space::world);
    // Signed, so the preview subtracts. A double keeps small frame steps from being rounded away
    // once the sum is large.
    distanceMoved_ += static_cast<double>(d) * direction;

    if (direction > 0) {
        GameObject* oldest = listShowTerrain.front().Get();
        const float length = oldest->GetComponent<TerrainInformation>()->lengthTerrain;
        // The chunk leaves when its far end is destanShowMore behind the origin: with length 60
        // and destanShowMore 20 that is at z = -50. At most one chunk is exchanged per frame.
        if (oldest->transform().position().z <= -0.5f * length - destanShowMore) {
            oldest->SetActive(false);
            listShowTerrain.erase(listShowTerrain.begin());
            AddNewTerrain(true);
        }
    } else if (listShowTerrain.back()->transform().position().z >= -destanShowMore) {
        // In the preview the chunks move towards positive z, so the front entry is the farthest
        // one and makes room once the newest comes close to the origin.
        listShowTerrain.front()->SetActive(false);
        listShowTerrain.erase(listShowTerrain.begin());
        AddNewTerrain(true);
    }
    // The frame in which the preview turns forward still moved the world backwards: it scores
    // nothing, like the rest of the preview.
    if (direction > 0) ScoreStep(d);
}

// ---------------------------------------------------------------------------------------
// Score and rivals

int FormatScore(float score, char* out, size_t size) {
    if (!std::isfinite(score)) score = 0;  // converting a NaN to an integer is undefined
    // Halves go to the even neighbour: 1234.5 is shown as 0001234 and 1235.5 as 0001236. The clamp
    // below keeps the value inside the range of long long, because converting a larger one is
    // undefined too.
    double rounded = RoundHalfEven(static_cast<double>(score));
    rounded = std::clamp(rounded, -9.0e18, 9.0e18);
    return std::snprintf(out, size, "%07lld", static_cast<long long>(rounded));
}

void TerrainController::ScoreStep(float distance) {
    if (Modules::gameGuide == "YES") return;
    // A step of 0.2 units with pointBySpeed 5 and a multiplier of 2 adds 2 points. The score keeps
    // its fraction; only the text is rounded.
    Modules::scorePlayer += distance * pointBySpeed * static_cast<float>(Modules::xPointPlayer);
    char text[32];
    FormatScore(Modules::scorePlayer, text, sizeof text);
    SceneOps::SetText(Modules::textScorePlay, text);
    // RivalCheck uses the panel without testing it, so this condition is its precondition. It also
    // ends the checks once the last rival has hidden the panel.
    if (Modules::panelHighScoreNow && Modules::panelHighScoreNow->activeSelf()) RivalCheck();
}

void TerrainController::RivalCheck() {
    GameObject* panel = Modules::panelHighScoreNow.Get();
    GameObject* avatar = panel->Find("Avatar");
    GameObject* caption = panel->Find("TextHighScore");
    std::vector<float>& scores = Modules::fbHighScore;
    std::vector<std::string>& names = Modules::fbNameEnemy;
    std::vector<std::string>& pictures = Modules::fbAvatarEnemy;

    const bool passed = scores.empty() ? Modules::totalScoreNow <= Modules::scorePlayer
                                       : Modules::scorePlayer >= Modules::totalScoreNow;
    // Reaching the target exactly counts as passing it. Until then the panel shows what is
    // missing: a target of 500 at a score of 320.4 reads 180.
    if (!passed) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld",
                      static_cast<long long>(RoundHalfEven(std::clamp<double>(
                          static_cast<double>(Modules::totalScoreNow) - Modules::scorePlayer, -9.0e18, 9.0e18))));
        SceneOps::SetText(Modules::textHighScore, text);
        return;
    }
    if (scores.empty()) {
        CreateEffectAvatar(PictureOps::Get(avatar), AllLanguages::Text(AllLanguages::playHighScore));
        panel->SetActive(false);
        return;
    }
    // Has to come before the panel is refilled, because the effect shows the picture and name of
    // the rival just passed.
    CreateEffectAvatar(PictureOps::Get(avatar), std::string(CaptionOps::Get(caption)));
    const size_t n = scores.size();
    if (n < 2) {
        panel->SetActive(false);
    } else {
        // The current target is the last entry, so with three scores the next is index 1. It is
        // read before the lists are shortened, and only one rival is passed per call; a score that
        // jumps over several works through them in successive frames.
        const size_t next = n - 2;
        PictureOps::Set(avatar, Modules::iconAvatarNull);
        StartCoroutine(LoadImage(next < pictures.size() ? pictures[next] : "Null"));
        CaptionOps::Set(caption, UpperCaseText(next < names.size() ? names[next] : "Null"));
        Modules::totalScoreNow = scores[next];
    }
    scores.pop_back();
    if (!names.empty()) names.pop_back();
    if (!pictures.empty()) pictures.pop_back();
}

void TerrainController::CreateEffectAvatar(const Ref<Asset>& picture, const std::string& caption) {
    const float now = static_cast<float>(Time::time);
    // At most one effect per 0.2 s: after one at 10.00 s, a request at 10.15 s is dropped and one
    // at 10.25 s is shown. The target in RivalCheck moves on either way.
    if (now - oldTimeEffect < 0.2f) return;
    oldTimeEffect = now;
    if (!effectAvatar) return;
    GameObject* copy = Instantiate(*effectAvatar, containEffectAvatar.Get());
    copy->transform().SetLocalPosition(glm::vec3(0.0f));
    copy->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    copy->SetActive(true);
    PictureOps::Set(copy->Find("Avatar"), picture);
    CaptionOps::Set(copy->Find("TextHighScore"), caption);
    Destroy(copy, 1.0f);
}

Routine TerrainController::LoadImage(std::string url) {
    const float now = static_cast<float>(Time::time);
    // Rivals passed in quick succession do not each start a download. A skipped call leaves
    // oldTimeLoad alone, so it does not lengthen the wait.
    if (now - oldTimeLoad < 0.2f) co_return;  // the indicator keeps the placeholder
    oldTimeLoad = now;
    co_await DownloadRivalPicture(std::move(url));
}

// ---------------------------------------------------------------------------------------
// Speed

void TerrainController::UpdateSpeedMap() {
    if (Modules::statusGame == StatusGame::play) {
        // The limit is tested before the step is added. With a maximum of 20 and a step of 0.5,
        // 19.8 becomes 20.3 for one interval, then the next call sets 20 and stops rescheduling.
        // Outside play the timer keeps running without raising the speed.
        if (Modules::speedGame > Modules::maxSpeedGame) {
            Modules::speedGame = Modules::maxSpeedGame;
            return;  // the ramp is done
        }
        Modules::speedGame += stepSpeedMove;
    }
    Invoke<&TerrainController::UpdateSpeedMap>(timeChangeSpeed);
}

void TerrainController::UpdateSpeedBack() {
    // From a standstill this takes 14 calls: the thirteenth reaches 9.75 and schedules one more,
    // which ends at 10.5, 3.25 s after the first call.
    Modules::speedGame += 0.75f;
    if (Modules::speedGame < 10) Invoke<&TerrainController::UpdateSpeedBack>(0.25f);
}

// ---------------------------------------------------------------------------------------
// Scenes

void TerrainController::SetNewScene(int indexScene) {
    StartTrack();
    SceneOps::SetActive(Modules::panelFakeCity, true);
    maxShowTerrainFront = originMaxShowFront;
    maxShowTerrainBack = originMaxShowBack;
    runFront = 1;
    HideShown();

    // Kept as the scene to fall back on when no other can be drawn or the chosen one is not in the
    // pool.
    const int previous = indexScenesNow;
    if (oldIndexScenesNow == -1) {
        indexScenesNow = indexScene;
    } else {
        // A remembered district means a bonus scene is ending, and it overrides the argument.
        // Copying it into indexScene as well keeps a negative argument from starting the random
        // draw below.
        indexScenesNow = oldIndexScenesNow;
        indexScene = oldIndexScenesNow;
        oldIndexScenesNow = -1;
    }
    if (indexScene < 0) {
        // The loop below redraws until the scene differs, so it ends only if some entry does.
        // Testing the values rather than the list's size also covers a list such as {1, 1}.
        const bool anyOther = std::any_of(listIndexScenesNormal.begin(), listIndexScenesNormal.end(),
                                          [&](int s) { return s != previous; });
        if (anyOther) {
            do {
                indexScenesNow = listIndexScenesNormal[static_cast<size_t>(
                    Random::Range(0, static_cast<int>(listIndexScenesNormal.size())))];
            } while (indexScenesNow == previous);
        } else {
            // Nothing different to draw: the district stays (an empty list keeps the old scene).
            LogWarning("track: no normal scene other than %d to draw; the district stays", previous);
            indexScenesNow = previous;
        }
    }
    if (!ValidScene(indexScenesNow)) {
        LogError("track: scene %d does not exist; scene %d stays", indexScenesNow, previous);
        indexScenesNow = previous;
    }
    pointCodeTerrain = 0;
    // Forced codes describe the window of a saved position and mean nothing in a newly chosen
    // scene.
    listCodeTerrain.clear();
    for (int i = 0; i < maxShowTerrainFront; ++i) AddNewTerrain(true);
}

void TerrainController::SetBonusScene() {
    StartTrack();
    // Checked before anything is changed, so without a bonus scene the running track stays as it
    // is.
    if (listIndexScenesBonus.empty()) {
        LogError("track: no bonus scene to lay");
        return;
    }
    SceneOps::SetActive(Modules::panelFakeCity, false);
    maxShowTerrainFront = originMaxShowFront + 1;
    maxShowTerrainBack = originMaxShowBack + 1;
    // Kept for ReverseToForward, which gives it back when the preview ends. At speed 0 the road
    // stands still until UpdateSpeedBack starts after timeShowChest.
    oldSpeedGame = Modules::speedGame;
    Modules::speedGame = 0;
    runFront = -1;
    HideShown();
    // A second bonus call before the first one returned must not take the bonus scene for the
    // district to come back to.
    if (oldIndexScenesNow == -1 || IsNormalScene(indexScenesNow)) oldIndexScenesNow = indexScenesNow;
    indexScenesNow =
        listIndexScenesBonus[static_cast<size_t>(Random::Range(0, static_cast<int>(listIndexScenesBonus.size())))];
    const std::vector<std::string>* codes = CodesNow();
    // The preview begins at the end of the road: with 20 codes it lays 19, 18 and so on down, and
    // the index reaching -1 is the signal to turn forwards.
    runCodeTerrain = codes ? static_cast<int>(codes->size()) - 1 : 0;
    pointCodeTerrain = 0;
    listCodeTerrain.clear();
    for (int i = 0; i < maxShowTerrainBack; ++i) AddNewTerrain(true);
    Invoke<&TerrainController::UpdateSpeedBack>(Modules::timeShowChest);
}

void TerrainController::ResetTerrain() {
    StartTrack();
    CancelInvoke<&TerrainController::UpdateSpeedBack>();
    // A ramp still pending would run beside the one scheduled at the end of this method, and the
    // speed would rise twice as fast.
    CancelInvoke<&TerrainController::UpdateSpeedMap>();
    oldIndexScenesNow = -1;
    SceneOps::SetActive(Modules::panelFakeCity, true);
    maxShowTerrainFront = originMaxShowFront;
    maxShowTerrainBack = originMaxShowBack;

    indexScenesNow = Modules::indexTypeTerrain;
    runCodeTerrain = Modules::indexRunTerrain;
    // The saved centre of the first chunk. It takes effect because HideShown empties the window
    // before laying starts.
    pointCodeTerrain = Modules::pointRunTerrain;
    listCodeTerrain = Modules::listCodeTerrain;
    runFront = 1;
    if (!ValidScene(indexScenesNow)) {
        // A saved position from other content (or a damaged store): the first district, from
        // its beginning.
        const int fallback = listIndexScenesNormal.empty() ? 0 : listIndexScenesNormal.front();
        if (ValidScene(fallback))
            LogWarning("track: saved scene %d does not exist; starting scene %d", indexScenesNow, fallback);
        indexScenesNow = fallback;
        runCodeTerrain = 0;
        pointCodeTerrain = 0;
        listCodeTerrain.clear();
    }
    if (runCodeTerrain < 0) runCodeTerrain = 0;  // a negative position would start a reversal

    HideShown();
    distanceMoved_ = 0;
    for (int i = 0; i < maxShowTerrainFront; ++i) AddNewTerrain(i > 0);
    ScheduleSpeedMap();
}

void TerrainController::ScheduleSpeedMap() { Invoke<&TerrainController::UpdateSpeedMap>(timeChangeSpeed); }

// ---------------------------------------------------------------------------------------
// Run position

void TerrainController::GetListCodeTerrainNow() {
    for (const Ref<GameObject>& chunk : listShowTerrain) {
        const TerrainInformation* info = Info(chunk);
        if (!info) continue;
        // Appends to what is there, so the caller clears the string first. The result has the form
        // that AddNewTerrain consumes, one code per chunk in window order.
        if (!listCodeTerrain.empty()) listCodeTerrain += ';';
        listCodeTerrain += info->codeTerrain;
    }
}

glm::vec4 TerrainController::GetPointRunTerrain() {
    // A bonus scene is no place to resume: the answer is scene 0 from its first chunk. Otherwise x
    // is the scene, y the index of the first shown chunk, z that chunk's position and w the ground
    // height under the hero.
    if (!IsNormalScene(indexScenesNow)) return glm::vec4(0.0f);
    const float x = static_cast<float>(indexScenesNow);
    const float w = GroundUnderHero();
    listCodeTerrain.clear();

    const std::vector<Ref<GameObject>>* instances = InstancesNow();
    // The first shown index is the next one minus the window: 8 - 6 = 2. If laying has wrapped,
    // the result is negative: 2 - 6 = -4 becomes 36 in a scene of 40 chunks, or 2 in the guided
    // run, which repeats after 6.
    float y = static_cast<float>(runCodeTerrain - maxShowTerrainFront);
    if (y < 0) {
        const bool tutorial = Modules::gameGuide == "YES";
        y += static_cast<float>(tutorial ? maxShowTerrainFront : (instances ? static_cast<int>(instances->size()) : 0));
    }
    if (listShowTerrain.size() >= 2) {
        const int k = RoundToInt(y);
        const TerrainInformation* first = Info(listShowTerrain[0]);
        const TerrainInformation* second = Info(listShowTerrain[1]);
        // The near end of the second chunk is its centre minus half its length; the case applies
        // once that end is closer than destanShowMore.
        if (first && second && first->supportMenu && !second->supportMenu &&
            listShowTerrain[1]->transform().position().z < 0.5f * second->lengthTerrain + destanShowMore) {
            // The chunk after the first would come under the idle hero: rebuild with the first
            // one at the hero instead.
            GetListCodeTerrainNow();
            return {x, static_cast<float>(k), 0, 0};
        }
        if (first && !first->supportMenu) {
            // The first chunk cannot carry the menu, so the nearest earlier one that can is taken,
            // without wrapping past index 0. The code list stays empty here, because the saved
            // codes would not match chunks laid from another index. An index of -1 reports that
            // none was found.
            for (int j = k - 1; j >= 0; --j) {
                const TerrainInformation* info =
                    instances && j < static_cast<int>(instances->size()) ? Info((*instances)[static_cast<size_t>(j)])
                                                                         : nullptr;
                if (info && info->supportMenu) return {x, static_cast<float>(j), 0, 0};
            }
            return {x, -1, 0, 0};
        }
    }
    float z = 0;
    if (!listShowTerrain.empty()) {
        z = listShowTerrain.front()->transform().position().z;
        GetListCodeTerrainNow();
    }
    return {x, y, z, w};
}

void UpdateIndexRunTerrain() {
    TerrainController* track = TerrainController::instance();
    if (!track) return;
    // This call also fills the track's listCodeTerrain, so the codes can be copied only after it.
    const glm::vec4 point = track->GetPointRunTerrain();
    if (RoundToInt(point.y) < 0) return;  // no chunk that the menu can stand on: keep the old save
    Modules::indexTypeTerrain = RoundToInt(point.x);
    Modules::indexRunTerrain = RoundToInt(point.y);
    Modules::pointRunTerrain = point.z;
    Modules::pointHeroTerrain = point.w;
    Modules::listCodeTerrain = track->listCodeTerrain;
    SettingsStore::Batch batch;  // the five entries are one resume point
    Modules::SaveIndexTypeTerrain();
    Modules::SaveIndexRunTerrain();
    Modules::SavePointRunTerrain();
    Modules::SavePointHeroTerrain();
    Modules::SaveCodeRunTerrain();
}

void ShowMessageBonusRoad(int typeMessage) {
    GameObject* panel = Modules::panelTextEffectBonus.Get();
    if (panel) {
        panel->SetActive(true);
        // The captions are set only if the panel's second child has two children of its own; the
        // animation is triggered either way.
        GameObject* lines = panel->childCount() > 1 ? panel->child(1) : nullptr;
        if (lines && lines->childCount() > 1) {
            SceneOps::SetText(lines->child(0), AllLanguages::Text(AllLanguages::playBonus));
            SceneOps::SetText(lines->child(1), AllLanguages::Text(AllLanguages::playRoad));
        }
        SceneOps::SetTrigger(Modules::panelTextEffectBonus, "TextEffectBonusRoadRun");
    }
    // Recorded even when there is no panel to show.
    Modules::oldTypeMessage = typeMessage;
}
