// The spare board, board skins, child spawner, random menu idles and blob shadow.

#include "game/hero/HeroModels.h"

#include "game/hero/HeroController.h"

#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "platform/physics/physics.h"

// Fields are listed here by name next to each class, and PlayAnimation is listed as a method
// because Invoke asks for it by that string; a rename has to reach the list and both Invoke calls.
TROLVANE_COMPONENT(CheckUseSkis, boneControllSkis, meshShowSkis);
TROLVANE_COMPONENT(ChangeMeshHoverboard);
TROLVANE_COMPONENT(AddChangeMesh, objectCheck);
TROLVANE_COMPONENT(CallAniRandom, myAnimator, nameTrigger, timeRandom);
TROLVANE_METHODS(CallAniRandom, PlayAnimation);
TROLVANE_COMPONENT(ShadowFixed, fakeShadow, pointRaycast, colliderAllow, shadowShow, hasHit, hitPoint);

void CheckUseSkis::FixedUpdate() {
    GameObject* spare = meshShowSkis.Get();
    if (!spare) return;
    // A missing bone counts as an empty one, so the spare then depends on totalSkis alone.
    const GameObject* bone = boneControllSkis.Get();
    const bool show = (!bone || bone->childCount() == 0) && Modules::totalSkis > 0;
    // Compared with the object's own flag first, so SetActive runs on a change and not at every
    // physics step.
    if (spare->activeSelf() != show) spare->SetActive(show);
}

void ChangeMeshHoverboard::OnEnable() {
    // The renderer to dress belongs to the parent, so nothing happens at the root or under a
    // parent without a MeshRenderer.
    Transform* parent = transform().parent();
    MeshRenderer* view = parent ? parent->gameObject().GetComponent<MeshRenderer>() : nullptr;
    if (!view) return;
    for (const SetupMeshHoverboard& skin : listHoverboard)
        if (skin.id == Modules::codeSkisUse) {
            // The first entry with the code wins; a duplicate further down is not reached.
            view->mesh = skin.mesh;
            view->material = skin.material;
            return;
        }
}

void AddChangeMesh::Start() {
    if (const GameObject* original = objectCheck.Get()) Instantiate(*original, &gameObject());
}

// Starts a chain of timed calls in which PlayAnimation books its own successor; a second start
// would leave two chains running side by side.
void CallAniRandom::Start() { Invoke("PlayAnimation", Random::Range(timeRandom.x, timeRandom.y)); }

void CallAniRandom::PlayAnimation() {
    const Transform* parent = transform().parent();
    const GameObject* page = Modules::containMainGame.Get();
    if (gameObject().activeInHierarchy() && parent && parent->gameObject().activeInHierarchy() && page &&
        page->activeInHierarchy())
        if (Animator* animator = myAnimator.Get()) animator->SetTrigger(nameTrigger);
    // Booked outside the condition above, so the chain goes on while the page is hidden and the
    // idles return with it.
    Invoke("PlayAnimation", Random::Range(timeRandom.x, timeRandom.y));
}

void ShadowFixed::Update() {
    const GameObject* game = Modules::containMainGame.Get();
    const GameObject* board = Modules::containHighScore.Get();
    const bool onBoard = board && board->activeInHierarchy();
    // With neither page showing, the shadow, hasHit and hitPoint stay as they were.
    if (!(game && game->activeInHierarchy()) && !onBoard) return;
    if (Modules::statusGame == StatusGame::bonusEffect) {
        SetActiveShadow(false);
        return;
    }
    const glm::vec3 origin = pointRaycast ? pointRaycast->transform().position() : transform().position();
    RaycastHit hit;
    // Triggers are left out, so the shadow settles on solid colliders of the allowed layers. From
    // a start at height 4 the ray reaches down to -46.
    hasHit = Physics::Raycast(origin, {0, -1, 0}, kProbe, hit, colliderAllow, QueryTriggerInteraction::ignore);
    if (!hasHit) {
        SetActiveShadow(false);
        return;
    }
    hitPoint = hit.point;
    if (!shadowShow) {
        const GameObject* original = fakeShadow.Get();
        // The shadow goes under the page that is showing, the high-score one first, and not under
        // the hero, which is why RemoveShadow has to clean it up.
        GameObject* parent = onBoard ? Modules::containHighScore.Get() : Modules::containMainGame.Get();
        if (!original) return;
        shadowShow = Instantiate(*original, hit.point, glm::quat(1, 0, 0, 0), parent);
    }
    GameObject* shadow = shadowShow.Get();
    // The copy comes from an inactive template, and an earlier miss may have hidden it, so it is
    // switched on here.
    if (!shadow->activeSelf()) shadow->SetActive(true);
    shadow->transform().SetPosition(hit.point + glm::vec3(0, 0.1f, 0));
}

void ShadowFixed::SetActiveShadow(bool value) {
    if (GameObject* shadow = shadowShow.Get(); shadow && shadow->activeSelf() != value) shadow->SetActive(value);
}

void ShadowFixed::RemoveShadow() {
    if (GameObject* shadow = shadowShow.Get()) Destroy(shadow);
    // Cleared so that a second call, such as the one from OnDestroy after SetupShowMenu, finds
    // nothing to destroy.
    shadowShow = nullptr;
}

void Modules::SetLayer(GameObject& parent, std::string_view layerName, bool includeChildren) {
    parent.SetLayer(Layers::Add(layerName));
    if (!includeChildren) return;
    for (int i = 0; i < parent.childCount(); ++i) SetLayer(*parent.child(i), layerName, true);
}

void AddHeroModels(GameObject& hero) {
    // The component checks let this run again on the same hero without doubling the spare check or
    // the shadow.
    if (!hero.GetComponent<CheckUseSkis>()) {
        auto& skis = hero.AddComponent<CheckUseSkis>();
        skis.boneControllSkis = hero.Find("BoneSkis");
        skis.meshShowSkis = hero.Find("MeshShowSkis");
    }
    if (!hero.GetComponent<ShadowFixed>()) {
        auto& shadow = hero.AddComponent<ShadowFixed>();
        // The template stays inactive and apart from the scene's pages; copies are shown.
        static Ref<GameObject> shadowTemplate;
        if (!shadowTemplate) {
            GameObject* t = GameObject::Create("ShadowTemplate");
            Kit::BuildBlobShadow(t);
            t->SetActive(false);
            t->DontDestroyOnLoad();
            shadowTemplate = t;
        }
        shadow.fakeShadow = shadowTemplate;
        shadow.pointRaycast = hero.Find("PointCheckRay");
        const int heroLayer = Layers::NameToLayer("QZT-Hero");
        // The ray starts inside the hero's body, so the hero layer's bit is taken out of the mask:
        // layer 8 clears the bit worth 256. A negative index means the name has no layer and
        // cannot be shifted by, so the mask stays full.
        shadow.colliderAllow = heroLayer < 0 ? Layers::kAll : Layers::kAll & ~(1u << heroLayer);
    }
    PrepareCarriedModels(hero);
}

void DumpHeroModels(const GameObject& hero, Json& out) {
    const GameObject* spare = hero.Find("MeshShowSkis");
    out["spareBoard"] = spare ? Json(spare->activeSelf()) : Json(nullptr);
    const auto* shadow = hero.GetComponent<ShadowFixed>();
    const GameObject* shown = shadow ? shadow->shadowShow.Get() : nullptr;
    // Judged through the hierarchy, so a shadow under a hidden page is reported as null, while the
    // spare board above is judged by its own flag.
    if (shown && shown->activeInHierarchy()) {
        const glm::vec3 p = shown->transform().position();
        out["shadow"] = {p.x, p.y, p.z};
    } else {
        out["shadow"] = nullptr;
    }
}
