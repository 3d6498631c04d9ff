// The collectible's physics step (turning, hiding behind the hero, the reveal ahead) and the
// sinking pieces of the bonus road.

#include "game/world/ItemInformation.h"

#include <cmath>

#include "game/state/Modules.h"
#include "game/world/HighItemsController.h"
#include "game/world/MagnetController.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"
#include "platform/physics/physics.h"

TROLVANE_METHODS(BonusRoadDown, StartTrap);

namespace {
// The turn of one physics step about the vertical axis, worked out once for every item that
// turns at the same pace (as Transform::Rotate works it out, so the items turn alike).
glm::quat SpinStep(float degrees) {
    static float known = std::nanf("");
    static glm::quat step{1, 0, 0, 0};
    if (degrees != known) {
        known = degrees;
        step = QuatFromEuler({0, degrees, 0});
    }
    return step;
}
}  // namespace

void ItemInformation::FixedUpdate() {
    if (!startNow) return;
    GameObject& self = gameObject();
    if (GameObject* mesh = meshShow.Get(); mesh && mesh->activeInHierarchy()) {
        Transform& t = mesh->transform();
        t.SetLocalRotation(t.localRotation() * SpinStep(speedRotate * Time::fixedDeltaTime));
    }
    const bool play = Modules::statusGame == StatusGame::play;
    const float z = transform().position().z;
    if (play && z <= -Modules::rangeHireBack) {
        self.SetActive(false);  // passed: hidden until its chunk is laid again
        return;
    }
    if (!checkShowItems || (typeItem != TypeItems::coin && !heightItem)) return;
    const bool rocketOrCable = Modules::useRocket || Modules::useCable;
    // Ground items wait out a flight above them; flying-height items wait for one.
    if (!heightItem && rocketOrCable) return;
    if (heightItem && !(Modules::useJumper || rocketOrCable)) return;
    // The window first: most waiting items lie far ahead, and the magnet's check looks
    // through the item's components.
    if (z > Modules::rangeShowCoin) return;
    const GameObject* hero = Modules::mainCharacter.Get();
    const float heroZ = hero ? hero->transform().position().z : 0.0f;
    if (z <= heroZ || MoveToMagnet::Pulled(self)) return;
    if (Modules::reducedEffect < 2 && play)
        if (HighItemsController* high = HighItemsController::instance()) high->PlayEffectCoin(self);
    for (int i = 0; i < self.childCount(); ++i) self.child(i)->SetActive(true);
    checkShowItems = false;
}

// ---------------------------------------------------------------------------------------
// Sinking road piece

void BonusRoadDown::OnEnable() {
    statusRun = false;
    CancelInvoke("StartTrap");
    runStart = runEnd = runTrap = 0;
    startRunStart = startRunEnd = startRunTrap = false;
    // A piece that sank on an earlier lap of its chunk comes back up to its place, or the
    // road would have a hole in it for ever.
    GameObject* moved = parentTran ? parentTran.Get() : &gameObject();
    if (!restKnown_) restPoint_ = moved->transform().localPosition(), restKnown_ = true;
    else moved->transform().SetLocalPosition(restPoint_);
}

void BonusRoadDown::OnCollisionEnter(const Collision& collision) {
    static const int heroLayer = Layers::Add("QZT-Hero");
    if (!collision.gameObject || collision.gameObject->layer() != heroLayer || statusRun) return;
    if (Random::Range(0, 100) >= percentPlay) return;
    statusRun = true;
    runStart = 0;
    startRunStart = true;
}

void BonusRoadDown::Update() {
    GameObject* moved = parentTran ? parentTran.Get() : &gameObject();
    const float t = Time::deltaTime;
    if (startRunStart) {
        if (runStart < timeDownStart) {
            moved->transform().Translate({0, -speedDownStart * t, 0}, Space::world);
            runStart += t;
        } else {
            startRunStart = false;
            runEnd = 0;
            startRunEnd = true;
        }
    } else if (startRunEnd) {
        if (runEnd < timeDownEnd) {
            moved->transform().Translate({0, speedDownEnd * t, 0}, Space::world);
            runEnd += t;
        } else {
            startRunEnd = false;
            Invoke("StartTrap", Random::Range(timeFall.x, timeFall.y));
        }
    } else if (startRunTrap) {
        if (runTrap < timeDownTrap) {
            moved->transform().Translate({0, -speedDownTrap * t, 0}, Space::world);
            runTrap += t;
        } else {
            startRunTrap = false;
        }
    }
}

void BonusRoadDown::StartTrap() {
    runTrap = 0;
    startRunTrap = true;
}

// ---------------------------------------------------------------------------------------
// Dump

void DumpAheadCollectibles(const TerrainController& track, Json& ahead) {
    std::vector<ItemInformation*> items;
    for (const Ref<GameObject>& chunk : track.listShowTerrain)
        if (chunk && chunk->activeInHierarchy()) chunk->GetComponentsInChildren<ItemInformation>(items);
    for (const ItemInformation* item : items) {
        if (!item->startNow) continue;
        const glm::vec3 p = item->transform().position();
        ahead.push_back({{"name", item->gameObject().name()},
                         {"kind", TypeItemsName(item->typeItem)},
                         {"lane", RoundToInt(p.x / 5)},
                         {"z", p.z},
                         {"y", p.y},
                         {"revealed", !item->checkShowItems}});
    }
}
