// The coin magnet's scan and the pulled coin's flight.

#include "game/world/MagnetController.h"

#include <cmath>

#include "game/state/Modules.h"
#include "game/world/HighItemsController.h"
#include "game/world/ItemInformation.h"
#include "platform/physics/physics.h"

TROLVANE_COMPONENT(MagnetController, radiusMagnet, speedMove, radiusEnd, typeMagnet, oldTime);
TROLVANE_COMPONENT(MoveToMagnet, myMagnet, speedMove, radiusEnd, oldParent);

namespace {
// A coin that can be pulled: a visible coin, not already in flight.
ItemInformation* FreeCoin(GameObject& o) {
    auto* item = o.GetComponent<ItemInformation>();
    if (!item || item->typeItem != TypeItems::coin) return nullptr;
    if (MoveToMagnet::Pulled(o)) return nullptr;
    if (o.childCount() > 0 && !o.child(0)->activeSelf()) return nullptr;  // not revealed, or already taken
    return item;
}
}  // namespace

void MagnetController::FixedUpdate() {
    const float now = static_cast<float>(Time::time);
    // Game time is a float: a tenth that reads a hair short still counts, so the scan keeps
    // its pace of ten a second at any physics rate.
    if (now - oldTime < 0.1f - 1e-4f) return;
    oldTime = now;
    switch (typeMagnet) {
        case TypeMagnet::hoverboard:
            if (Modules::useMagnet || Modules::usePower) return;
            break;
        case TypeMagnet::sneaker:
            if (Modules::useMagnet) return;
            break;
        case TypeMagnet::magnet: break;
    }
    ++scans;
    GameObject* hero = Modules::mainCharacter.Get();
    for (Collider* c : Physics::OverlapSphere(transform().position(), radiusMagnet, Layers::kAll,
                                              QueryTriggerInteraction::collide)) {
        GameObject& o = c->gameObject();
        if (!o.activeInHierarchy() || !FreeCoin(o)) continue;
        if (typeMagnet == TypeMagnet::magnet) {
            SetupCoins(o, gameObject());
            continue;
        }
        if (!hero) continue;
        const glm::vec3 h = hero->transform().position();
        const glm::vec3 p = o.transform().position();
        // Only what lies under the hero in its lane and has been passed over: a high jump or a
        // flight does not lose the coins beneath it, and coins ahead stay to be touched.
        if (std::abs(h.x - p.x) <= 0.5f && h.y > p.y && h.z > p.z) SetupCoins(o, *hero);
    }
}

void MagnetController::SetupCoins(GameObject& coinSet, GameObject& objectFollow) {
    auto* move = coinSet.GetComponent<MoveToMagnet>();
    if (!move) move = &coinSet.AddComponent<MoveToMagnet>();  // coins built without one
    move->myMagnet = &objectFollow;
    move->speedMove = speedMove;
    move->radiusEnd = radiusEnd;
    move->Begin();
}

void MoveToMagnet::Begin() {
    Transform& t = transform();
    oldParent = gameObject().parent();
    restPoint_ = t.localPosition();
    flyPoint_ = t.position();
    flying_ = true;
    SetEnabled(true);
}

void MoveToMagnet::OnDisable() {
    // Its chunk went away mid-flight: abandoned, and ready to be laid again.
    if (!flying_) return;
    flying_ = false;
    transform().SetLocalPosition(restPoint_);
    if (auto* item = gameObject().GetComponent<ItemInformation>()) item->ResetItem();
}

bool MoveToMagnet::Pulled(const GameObject& coin) {
    const auto* move = coin.GetComponent<MoveToMagnet>();
    // A flight cut short by its chunk going away (the revive clearing, a recycled chunk) left
    // the component enabled but ended: the coin is free again when laid next.
    return move && move->enabled() && move->flying_;
}

void MoveToMagnet::FixedUpdate() {
    if (!flying_) return;
    GameObject* target = myMagnet.Get();
    if (!target || !target->activeInHierarchy() || Modules::statusGame == StatusGame::over) {
        DestroyMe();  // abandoned, not counted
        return;
    }
    // The coin keeps its own place in the world rather than ride on its chunk. It stays on the
    // chunk, so neither the scene nor the physics bodies change shape: a pull allocates nothing.
    const glm::vec3 to = target->transform().position() - flyPoint_;
    const float d = glm::length(to);
    if (d > radiusEnd) {
        // A fixed step per physics step, but never past the target: a step longer than the
        // arrival distance would otherwise jump to and fro around it for ever.
        const glm::vec3 dir = to / d;
        flyPoint_ += dir * std::min(speedMove, d);
        transform().SetPosition(flyPoint_);
        transform().SetRotation(glm::quatLookAtLH(dir, glm::vec3(0, 1, 0)));
        return;
    }
    if (auto* high = HighItemsController::instance()) high->PlayEffectEatCoins(flyPoint_);
    Modules::coinPlayer += 1;
    HighItemsController::ShowCoinCount();
    DestroyMe();
}

void MoveToMagnet::DestroyMe() {
    GameObject& coin = gameObject();
    flying_ = false;
    SetEnabled(false);  // stays on the coin for its next pull
    // Back to its place on the chunk, for the chunk's next lap.
    if (oldParent && coin.parent() != oldParent.Get()) coin.SetParent(oldParent.Get(), false);
    transform().SetLocalPosition(restPoint_);
    if (auto* item = coin.GetComponent<ItemInformation>()) item->ResetItem();
    coin.SetActive(false);
}
