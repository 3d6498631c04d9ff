// The armed obstacle's physics step: its own drive towards the hero, hiding behind the hero,
// and the one horn check with its warning lights.

#include "game/world/BarrierController.h"

#include <cmath>

#include "game/state/Modules.h"

void BarrierController::FixedUpdate() {
    if (!startNow || Modules::statusGame != StatusGame::play) return;
    const glm::vec3 p = transform().position();
    const float nearEnd = p.z - 0.5f * lengthBarrier;  // world z; the hero stands at 0

    if (nearEnd <= Modules::rangeRunObj)
        transform().Translate({0, 0, speedMove * Modules::speedGame}, Space::world);  // per step, not per second

    if (nearEnd <= -lengthBarrier - Modules::rangeHireBack - farMoreHide) {
        gameObject().SetActive(false);  // hidden until its chunk is laid again
        return;
    }
    if (statusPlay || p.z > distancePlay) return;
    // Decided once per showing, wherever the hero goes afterwards.
    statusPlay = true;
    const GameObject* hero = Modules::mainCharacter.Get();
    if (!hero) return;
    const glm::vec3 h = hero->transform().position();
    if (std::abs(h.y - p.y) >= 7 || std::abs(h.x - p.x) >= 5) return;
    if (Random::Range(0, 100) >= percentPlay) return;
    if (audioHorn) Modules::PlayAudioClipFree(audioHorn, false);
    if (listLights) listLights->SetActive(true);
}
