// Connects the game state's scene operations (labels, animation triggers, effects) to the
// engine's widgets, animators and particle systems.

#include "app/app.h"

#include "game/state/Modules.h"
#include "platform/anim/anim.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

void InstallSceneOps() {
    SceneOps::setText = [](GameObject& label, std::string_view text) {
        if (auto* t = label.GetComponent<Text>()) t->text = std::string(text);
    };
    SceneOps::setTrigger = [](GameObject& object, std::string_view trigger) {
        if (auto* a = object.GetComponent<Animator>()) a->SetTrigger(trigger);
    };
    SceneOps::playEffect = [](GameObject& effect) {
        if (auto* p = effect.GetComponent<ParticleSystem>()) p->Play();
    };
}
