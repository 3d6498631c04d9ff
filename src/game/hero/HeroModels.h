#pragma once
// Small components of the character and hoverboard templates: the spare board on the back of a
// character who is not riding, the chosen board skin, a child spawner, the random menu idles
// and the blob shadow under the hero.

#include <string>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/core/core.h"
#include "platform/render/render.h"

// The spare hoverboard: shown exactly when no board is attached and one is owned.
class CheckUseSkis : public Component {
public:
    Ref<GameObject> boneControllSkis;  // the ridden board is attached under this bone
    Ref<GameObject> meshShowSkis;      // the spare board on the back
    void FixedUpdate() override;
};

// One skin of a hoverboard by its code.
struct SetupMeshHoverboard {
    std::string id;
    Ref<Mesh> mesh;
    Ref<Material> material;
};

// Gives its parent the mesh and material of the chosen board (Modules::codeSkisUse) each time
// it becomes active; an unknown code keeps the look.
class ChangeMeshHoverboard : public Component {
public:
    std::vector<SetupMeshHoverboard> listHoverboard;
    void OnEnable() override;
};

// Makes a copy of `objectCheck` under its own object when that starts.
class AddChangeMesh : public Component {
public:
    Ref<GameObject> objectCheck;
    void Start() override;
};

// Sets `nameTrigger` on `myAnimator` every 1 to 5 s while the object, its parent and the game
// page are active (the menu's idle variations).
class CallAniRandom : public Component {
public:
    Ref<Animator> myAnimator;
    std::string nameTrigger = "TriPlay";
    glm::vec2 timeRandom{1, 5};  // bounds of the pause, seconds
    void Start() override;
    void PlayAnimation();  // timed call by name
};

// The blob shadow: each frame a ray 50 units down from `pointRaycast` puts it 0.1 above the
// ground hit; without a hit, and during the bonus-road overlay, it is hidden.
class ShadowFixed : public Component {
public:
    Ref<GameObject> fakeShadow;    // the template
    Ref<GameObject> pointRaycast;
    uint32_t colliderAllow = Layers::kAll;  // layer mask of the ground
    Ref<GameObject> shadowShow;    // the shadow made from the template; none at first
    bool hasHit = false;           // the last probe found ground
    glm::vec3 hitPoint{0.0f};      // where, world

    static constexpr float kProbe = 50;  // units down

    void Update() override;
    void SetActiveShadow(bool value);
    void RemoveShadow();  // before the character is destroyed: the shadow lives apart from it
    void OnDestroy() override { RemoveShadow(); }
};

// The hero dump's models: "spareBoard" (shown, or null without one) and "shadow" (where it
// lies, or null when there is none or it is hidden).
void DumpHeroModels(const GameObject& hero, Json& out);

// Gives a run hero its spare-board check, blob shadow (the shadow template is the kit's) and
// hidden carried models.
void AddHeroModels(GameObject& hero);
