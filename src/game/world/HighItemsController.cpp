// The sky stream, the shared reveal and pick-up effects, and the sky pools they use.

#include "game/world/HighItemsController.h"
#include "game/world/WorldPresentation.h"

#include <cstdio>

#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/ItemInformation.h"
#include "game/world/MagnetController.h"
#include "game/world/TerrainController.h"
#include "game/world/WorldHud.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"

// Keeps a row of coins, and now and then power-ups, coming at flying height while a high jump or
// flight is on, and plays the effects that show and collect pick-ups. BuildHighItems makes every
// object once; after that a pooled object is free simply when it is hidden or no longer playing,
// so there is no free list to keep in step. FixedUpdate lays one coin at a time onto the newest
// chunk, which carries it along, and LayItems adds power-ups beside the row. ItemInformation hides
// what has been passed, which returns it to the pool.
TROLVANE_COMPONENT(PlayParticle, audioPlay);
TROLVANE_COMPONENT(HighItemsController, heighItems, farMaxItems, rangeChange, percentItems, listCoins, listItems,
                   listParCoins, listParEatCoins, listParEatItems, lockAllItem, oldIndexCoins, runCoinLane,
                   totalCoinLane, indexLane, oldLane, distance);
TROLVANE_METHODS(HighItemsController, ResetAllItems);

namespace {
HighItemsController* theController = nullptr;

// A null reference counts as hidden too, so a caller that goes on to use the object must test for
// null itself. An item under an inactive chunk is also hidden and may be laid again.
bool Hidden(const Ref<GameObject>& o) { return !o || !o->activeInHierarchy(); }

// The object's own particle system decides when it has one; otherwise only its first child is
// asked.
bool Playing(const GameObject& effect) {
    if (const auto* p = effect.GetComponent<ParticleSystem>()) return p->isPlaying();
    return effect.childCount() > 0 && effect.child(0)->GetComponent<ParticleSystem>() &&
           effect.child(0)->GetComponent<ParticleSystem>()->isPlaying();
}

// The newest shown chunk, which the sky content rides on (null without a track).
GameObject* NewestChunk() {
    TerrainController* track = TerrainController::instance();
    if (!track || track->listShowTerrain.empty()) return nullptr;
    return track->listShowTerrain.back().Get();
}

// A high jump also counts as a flight, but it alone admits the jetpack and hoverbike pick-ups and
// makes the power-ups of a lane certain.
bool HighJump() { return Modules::useJumper; }
bool Flight() { return Modules::useJumper || Modules::useRocket || Modules::useCable; }
}  // namespace

// ---------------------------------------------------------------------------------------
// Effects

bool PlayParticle::IsPlay() const { return gameObject().childCount() > 0 && Playing(*gameObject().child(0)); }

void PlayParticle::Play(bool isCoins) {
    Modules::PlayAudioClipFree(audioPlay, isCoins);
    for (int i = 0; i < gameObject().childCount(); ++i)
        if (auto* p = gameObject().child(i)->GetComponent<ParticleSystem>()) p->Play();
}

HighItemsController* HighItemsController::instance() { return theController; }

void HighItemsController::ShowCoinCount() {
    // Sixteen bytes hold any 32-bit count: the longest, -2147483648, takes 11 characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", Modules::coinPlayer);
    CaptionOps::Set(Modules::textCoinPlay.Get(), text);
}

void HighItemsController::Awake() {
    theController = this;
    // The hook looks the controller up when it is called and captures nothing, so it never holds a
    // pointer to a destroyed one.
    Modules::ResetAllItems.Install([] {
        if (theController) theController->ResetAllItems();
    });
}

void HighItemsController::OnDestroy() {
    // Only the registered controller clears the hook; an older one going away must not unhook its
    // successor.
    if (theController != this) return;
    theController = nullptr;
    Modules::ResetAllItems.Install(nullptr);
}

void HighItemsController::PlayEffectCoin(GameObject& parent) {
    // Entry i here belongs to effect i of listParCoins, so both must have the same length before
    // the loop writes a target.
    if (parCoinTargets_.size() != listParCoins.size()) parCoinTargets_.resize(listParCoins.size());
    for (size_t i = 0; i < listParCoins.size(); ++i) {
        GameObject* effect = listParCoins[i].Get();
        if (!effect || (effect->activeInHierarchy() && Playing(*effect))) continue;
        parCoinTargets_[i] = ObjectRef(&parent);
        effect->transform().SetPosition(parent.transform().position());
        effect->SetActive(true);
        if (auto* p = effect->GetComponent<ParticleSystem>()) p->Play();
        return;
    }
}

void HighItemsController::LateUpdate() {
    for (size_t i = 0; i < parCoinTargets_.size() && i < listParCoins.size(); ++i) {
        GameObject* target = parCoinTargets_[i].Get();
        GameObject* effect = listParCoins[i].Get();
        if (!target || !effect) continue;
        // Runs after the frame's updates, so the effect lands where its item has moved to. An
        // effect that merely finished stays active and is found idle by PlayEffectCoin.
        if (!target->activeInHierarchy() || !effect->activeSelf() || !Playing(*effect)) {
            // A collected or recycled item takes its effect away with it.
            if (!target->activeInHierarchy()) effect->SetActive(false);
            // Forgotten at once, or the item's next appearance would drag an effect that is no
            // longer meant for it.
            parCoinTargets_[i] = nullptr;
            continue;
        }
        effect->transform().SetPosition(target->transform().position());
    }
}

namespace {
// The sound starts inside Play, so when every effect of the list is busy the pick-up passes
// without sound as well.
void PlayEat(std::vector<Ref<GameObject>>& list, glm::vec3 point, bool isCoins) {
    for (auto& ref : list) {
        GameObject* effect = ref.Get();
        if (!effect) continue;
        auto* play = effect->GetComponent<PlayParticle>();
        if (!play || play->IsPlay()) continue;
        effect->transform().SetPosition(point);
        play->Play(isCoins);
        return;
    }
}
}  // namespace

void HighItemsController::PlayEffectEatCoins(glm::vec3 point) { PlayEat(listParEatCoins, point, true); }
void HighItemsController::PlayEffectEatItems(glm::vec3 point) { PlayEat(listParEatItems, point, false); }

void HighItemsController::PlayBalloonPuff(glm::vec3 point) {
    GameObject* puff = parBalloonPuff.Get();
    if (!puff) return;
    puff->SetActive(false);  // a landing while the last confetti flies starts it again
    puff->transform().SetPosition(point);
    puff->SetActive(true);
}

// ---------------------------------------------------------------------------------------
// Sky stream

void HighItemsController::ResetAllItems() {
    // Hidden objects are visited too, since they may still hang on a chunk from an earlier lap.
    for (auto* list : {&listCoins, &listItems})
        for (auto& ref : *list)
            if (GameObject* o = ref.Get()) {
                if (auto* item = o->GetComponent<ItemInformation>()) item->ResetItem();
                o->SetParent(&gameObject(), false);  // off the chunk it rode on
                o->SetActive(false);
            }
}

void HighItemsController::LayCoin(GameObject& coin, float x) {
    // Serves coins and power-ups alike. The parent comes first and the position is then set in
    // world space, so the object starts at z farMaxItems wherever the chunk stands.
    coin.SetParent(NewestChunk() ? NewestChunk() : &gameObject(), false);
    coin.SetActive(true);
    coin.transform().SetPosition({x, heighItems, farMaxItems});
    if (auto* item = coin.GetComponent<ItemInformation>()) item->CallStart();
}

void HighItemsController::NewLaneRun() {
    totalCoinLane = Random::Range(RoundToInt(rangeChange.x), RoundToInt(rangeChange.y));
    // The count starts at 1 for a coin already lying there: the one just laid at the start of a
    // stream, or the last one of the old lane after a change. A total of 15 therefore lays 14
    // more.
    runCoinLane = 1;
}

void HighItemsController::FixedUpdate() {
    if (Modules::statusGame != StatusGame::play) return;
    if (!Flight()) {
        // The flag makes the clearing happen once when a flight ends, not on every physics step on
        // the ground.
        if (!lockAllItem) {
            ResetAllItems();
            lockAllItem = true;
        }
        return;
    }
    lockAllItem = false;
    if (listCoins.empty()) return;
    if (oldIndexCoins < 0 || oldIndexCoins >= static_cast<int>(listCoins.size())) oldIndexCoins = 0;
    GameObject* last = listCoins[static_cast<size_t>(oldIndexCoins)].Get();
    // The head of the stream is gone, as at the start of a flight after ResetAllItems. The same
    // coin object opens a new run in the current lane.
    if (Hidden(last)) {
        if (!last) return;
        LayCoin(*last, 5.0f * static_cast<float>(indexLane));
        NewLaneRun();
    } else if (last->transform().position().z > farMaxItems - distance) {
        // With the defaults the next coin waits until the last has come from z 50 to 45 or nearer.
        // The real gap is 5 units plus whatever the chunk overshot in that step.
        return;
    } else {
        int chosen = -1;
        for (size_t i = 0; i < listCoins.size(); ++i)
            if (listCoins[i] && Hidden(listCoins[i])) {
                chosen = static_cast<int>(i);
                break;
            }
        // All coins are showing: oldIndexCoins stays as it is, so the next step tries again and
        // the row just gets a wider gap.
        if (chosen < 0) return;
        float x = 5.0f * static_cast<float>(indexLane);
        // Lane changes lead into or out of the middle, so halfway is 2.5 times the outer lane:
        // from 0 to +1 gives x 2.5, from −1 to 0 gives −2.5.
        if (oldLane != indexLane) {
            // The first coin after a lane change lies halfway between the two lanes.
            x = 2.5f * static_cast<float>(indexLane != 0 ? indexLane : oldLane);
            oldLane = indexLane;
        }
        LayCoin(*listCoins[static_cast<size_t>(chosen)], x);
        oldIndexCoins = chosen;
        runCoinLane += 1;
    }
    // Reached only after a coin was laid, so each lane rolls once. With rangeChange.x 15 this is
    // at count 8, below the shortest total of 15; a percentItems of 5 passes on rolls 0 to 4.
    if (runCoinLane == RoundToInt(rangeChange.x / 2) && (Random::Range(0, 100) < percentItems || HighJump())) LayItems();
    if (runCoinLane >= totalCoinLane) {
        oldLane = indexLane;
        // An outer lane goes back to the middle and the middle goes to either side, never straight
        // across; the halfway x above relies on this.
        indexLane = indexLane != 0 ? 0 : (Random::Range(0, 2) == 0 ? -1 : 1);
        NewLaneRun();
    }
}

void HighItemsController::LayItems() {
    // At most a handful of sky items: a fixed buffer, no allocation.
    constexpr int kMax = 16;
    GameObject* candidates[kMax];
    int count = 0;
    for (auto& ref : listItems) {
        GameObject* o = ref.Get();
        if (!o || !Hidden(ref) || count == kMax) continue;
        auto* item = o->GetComponent<ItemInformation>();
        if (!item) continue;
        const bool flightKind = item->typeItem == TypeItems::jetpack || item->typeItem == TypeItems::hoverbike;
        if (flightKind && !HighJump()) continue;
        candidates[count++] = o;
    }
    // 1 fills both lanes beside the coins, 0 fills one of them. A high jump takes both.
    int bit = HighJump() ? 1 : Random::Range(0, 2);
    int lanes[2];
    int laneCount = 0;
    // Both lanes or nothing: with a single candidate left, a 1 lays no item at all.
    if (bit == 1 && count >= 2) {
        // Coins in lane 0 give −1 and +1, coins in lane +1 give −1 and 0. lanes holds two entries,
        // so indexLane must be −1, 0 or +1 for one to be skipped.
        for (int lane = -1; lane <= 1; ++lane)
            if (lane != indexLane) lanes[laneCount++] = lane;
    } else if (bit == 0 && count >= 1) {
        lanes[laneCount++] = indexLane != 0 ? 0 : (Random::Range(0, 2) == 0 ? -1 : 1);
    }
    for (int i = 0; i < laneCount; ++i) {
        const int pick = Random::Range(0, count);
        GameObject* o = candidates[pick];
        // The last candidate fills the gap, so no object is laid twice: with 3 left and pick 0,
        // candidate 2 moves to slot 0 and 2 remain. The checks above keep laneCount within count.
        candidates[pick] = candidates[--count];
        LayCoin(*o, 5.0f * static_cast<float>(lanes[i]));
    }
}

// ---------------------------------------------------------------------------------------
// The pools

namespace {
GameObject* SkyItem(GameObject* parent, TypeItems type) {
    GameObject* o = GameObject::Create(TypeItemsName(type), parent);
    auto& item = o->AddComponent<ItemInformation>();
    item.typeItem = type;
    item.heightItem = true;  // or it would hide itself while the hero flies
    auto& sphere = o->AddComponent<SphereCollider>();
    sphere.radius = type == TypeItems::coin ? 0.8f : 1.0f;
    sphere.isTrigger = true;
    // A body of its own: riding on a chunk, it does not join (and grow) the chunk's compound.
    o->AddComponent<PhysicsGroup>();
    // Added switched off, so the magnet finds it ready and need not add a component in play. Only
    // coins get one because the magnet takes nothing else.
    if (type == TypeItems::coin) o->AddComponent<MoveToMagnet>().SetEnabled(false);
    if (GameObject* look = Kit::BuildPickup(TypeItemsName(type), o)) {
        look->transform().SetLocalScale(glm::vec3(kPickupScale));
        // ItemInformation turns this part alone, so the collider's object keeps its rotation.
        if (GameObject* model = look->Find("Model")) item.meshShow = model;
    }
    o->SetActive(false);
    return o;
}

GameObject* EatEffect(GameObject* parent, const char* name, const Ref<AudioClip>& clip) {
    GameObject* holder = GameObject::Create(std::string(name) + "Play", parent);
    holder->AddComponent<PlayParticle>().audioPlay = clip;
    // Built under the holder, the effect becomes its first child, the one IsPlay asks about.
    Kit::BuildEffect(name, holder);
    return holder;
}
}  // namespace

HighItemsController& BuildHighItems() {
    if (auto* existing = Modules::poolOthers ? Modules::poolOthers->GetComponent<HighItemsController>() : nullptr)
        return *existing;
    GameObject* root = GameObject::Create("PoolOthers");
    root->DontDestroyOnLoad();
    auto& high = root->AddComponent<HighItemsController>();
    for (int i = 0; i < 20; ++i) high.listCoins.emplace_back(SkyItem(root, TypeItems::coin));
    for (TypeItems t : {TypeItems::magnet, TypeItems::sneaker, TypeItems::xpoint, TypeItems::key, TypeItems::jetpack,
                        TypeItems::hoverbike})
        high.listItems.emplace_back(SkyItem(root, t));
    for (int i = 0; i < 6; ++i) {
        // An effect that could not be built is left out, so this list may be shorter than the two
        // pick-up lists.
        if (GameObject* e = Kit::BuildEffect("coinSparkle", root)) high.listParCoins.emplace_back(e);
        high.listParEatCoins.emplace_back(EatEffect(root, "eatCoin", Assets::Find<AudioClip>("audioCoin")));
        high.listParEatItems.emplace_back(EatEffect(root, "eatItem", Assets::Find<AudioClip>("audioEatItem")));
    }
    // Each item's body is made now, not the first time a flight lays the item.
    for (auto* list : {&high.listCoins, &high.listItems})
        for (auto& item : *list) item->SetActive(true);
    // This must run between the two loops: switched on and off without it, the items would be
    // inactive again before physics saw them.
    Physics::SyncTransforms();
    for (auto* list : {&high.listCoins, &high.listItems})
        for (auto& item : *list) item->SetActive(false);
    Physics::SyncTransforms();
    if (GameObject* puff = Kit::BuildEffect("balloonPuff", root)) {
        // Made awake so its particle pools exist before play; pooled only after waking, or the
        // waking would already show it.
        auto& once = puff->AddComponent<DestroyParticle>();
        once.pooled = true;
        once.timeMore = 1.0f;  // the confetti's longest life; its systems are on the children
        puff->SetActive(false);
        high.parBalloonPuff = puff;
    }
    Modules::poolOthers = root;
    // The sky items ride on the newest chunk during a flight: every chunk keeps room for them.
    if (TerrainController* track = TerrainController::instance(); track && track->poolTerrains)
        track->poolTerrains->KeepRoomForRiders(static_cast<int>(high.listCoins.size() + high.listItems.size()));
    return high;
}

void DumpHighItems(Json& out) {
    HighItemsController* high = HighItemsController::instance();
    if (!high) {
        out = nullptr;
        return;
    }
    // Assigned first because it replaces the whole value; the two shown lists are added to it
    // afterwards.
    out = ComponentToJson(*high, WriteContext{});
    Json coins = Json::array(), items = Json::array();
    for (auto* list : {&high->listCoins, &high->listItems})
        for (auto& ref : *list) {
            // Drops null references as well, which the lines below depend on. They also expect an
            // ItemInformation on every entry, as SkyItem provides.
            if (Hidden(ref)) continue;
            const glm::vec3 p = ref->transform().position();
            Json entry = {{"kind", TypeItemsName(ref->GetComponent<ItemInformation>()->typeItem)},
                          {"x", p.x}, {"y", p.y}, {"z", p.z}};
            (list == &high->listCoins ? coins : items).push_back(entry);
        }
    out["skyCoinsShown"] = coins;
    out["skyItemsShown"] = items;
}
