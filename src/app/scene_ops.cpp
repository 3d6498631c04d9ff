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

void RegisterUiAnimProperties() {
    // What the dialogs' and pages' clips animate on widgets: colours (fades), fills, offsets.
    // A graphic rebuilds its mesh when its colour or fill differs from the last build, so a
    // clip holding its last pose every frame costs no rebuild.
    RegisterAnimProperty<Image>("Image.color", 4, [](Image& i, const float* v) { i.color = {v[0], v[1], v[2], v[3]}; },
        [](const Image& i, float* v) { for (int k = 0; k < 4; ++k) v[k] = i.color[k]; });
    RegisterAnimProperty<Text>("Text.color", 4, [](Text& t, const float* v) { t.color = {v[0], v[1], v[2], v[3]}; },
        [](const Text& t, float* v) { for (int k = 0; k < 4; ++k) v[k] = t.color[k]; });
    RegisterAnimProperty<Image>("Image.fillAmount", 1, [](Image& i, const float* v) { i.fillAmount = v[0]; },
        [](const Image& i, float* v) { v[0] = i.fillAmount; });
    RegisterAnimProperty<RectTransform>("RectTransform.anchoredPosition", 2,
        [](RectTransform& r, const float* v) { r.anchoredPosition = {v[0], v[1]}; },
        [](const RectTransform& r, float* v) { v[0] = r.anchoredPosition.x, v[1] = r.anchoredPosition.y; });
    RegisterAnimProperty<CanvasGroup>("CanvasGroup.alpha", 1, [](CanvasGroup& g, const float* v) { g.alpha = v[0]; },
                                      [](const CanvasGroup& g, float* v) { v[0] = g.alpha; });
}
