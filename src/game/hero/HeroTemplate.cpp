// The hero templates (one per character), the run hero made from them, the game's sound
// clips and one-shot players, and the hero's part of the state dump.

#include <array>
#include <utility>

#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/kit/kit.h"

namespace {

// The kit's bodies are people of 1.4 to 1.5 m; the track is built for a hero about 3.2 tall
// (a low barrier reaches to 1.6, a high one leaves 3.0 beneath).
constexpr float kBodyScale = 2.2f;
// The collision volume: a capsule 2 wide and 3.2 tall standing on the hero's origin. Its
// radius is wide enough that a side contact's point lies in the middle part of the body.
constexpr glm::vec3 kVolumeScale{2.0f, 1.6f, 2.0f};
constexpr float kVolumeCentre = 1.6f;
constexpr float kRayOrigin = 1.0f;  // pointCheckRay, inside the lower body

void SetLayerDeep(GameObject& o, int layer) {
    o.SetLayer(layer);
    for (int i = 0; i < o.childCount(); ++i) SetLayerDeep(*o.child(i), layer);
}

GameObject* TemplateHolder() {
    if (GameObject* holder = FindObject("HeroTemplates")) return holder;
    GameObject* holder = GameObject::Create("HeroTemplates");
    holder->SetActive(false);  // templates below it never wake
    holder->DontDestroyOnLoad();
    return holder;
}

}  // namespace

GameObject* BuildHeroTemplate(std::string_view code) {
    if (!Kit::Load()) LogWarning("hero: the kit loaded with errors; some parts may be missing");
    const KitCharacter* character = Kit::FindCharacter(code);
    if (!character) return nullptr;
    // Not "Hero" + code: the characters page's list entries have those script names.
    GameObject* root = GameObject::Create("HeroTemplate" + std::string(code), TemplateHolder());
    GameObject* body = Kit::BuildCharacter(code, root);
    if (body) body->transform().SetLocalScale(glm::vec3(kBodyScale));

    auto& rigidbody = root->AddComponent<Rigidbody>();
    // The world moves, the hero does not: lanes set x, the run holds z at 0, and it never tips.
    rigidbody.constraints =
        RigidbodyConstraints::freezePositionX | RigidbodyConstraints::freezePositionZ | RigidbodyConstraints::freezeRotation;
    rigidbody.interpolation = RigidbodyInterpolation::interpolate;

    GameObject* volume = GameObject::Create("ColliderHero", root);
    volume->transform().SetLocalPosition({0, kVolumeCentre, 0});
    volume->transform().SetLocalScale(kVolumeScale);
    auto& capsule = volume->AddComponent<CapsuleCollider>();
    capsule.radius = 0.5f;
    capsule.height = 2.0f;
    capsule.friction = 0;  // the moving ground must not drag the hero along

    GameObject* trigger = GameObject::Create("TriggerHero", root);
    auto& box = trigger->AddComponent<BoxCollider>();
    box.center = {0, kVolumeCentre, 0};
    box.size = {2.0f, 2 * kVolumeCentre, 2.0f};
    box.isTrigger = true;

    GameObject* ray = GameObject::Create("PointCheckRay", root);
    ray->transform().SetLocalPosition({0, kRayOrigin, 0});

    auto& hero = root->AddComponent<HeroController>();
    // The character's own values (tuning and clips, "@name" assets); a template without them
    // keeps the class defaults.
    ReadFields(ComponentRegistry::Of(hero)->fields, &hero, character->heroFields, ReadContext{root});
    hero.myCollider = volume;
    hero.pointCheckRay = ray;
    hero.aniHero = body ? body->GetComponent<Animation>() : nullptr;
    SetLayerDeep(*root, Layers::Add(GameLayers::kHero));
    return root;
}

void BuildHeroTemplates() {
    bool haveAll = !Modules::listHeroUse.empty();
    for (const Ref<GameObject>& t : Modules::listHeroUse) haveAll = haveAll && t;
    if (haveAll) return;
    if (!Kit::Load()) LogWarning("hero: the kit loaded with errors; some parts may be missing");
    Modules::listHeroUse.clear();
    for (const KitCharacter& c : Kit::Characters())
        if (GameObject* t = BuildHeroTemplate(c.code)) Modules::listHeroUse.emplace_back(t);
}

HeroController* CreateHero(GameObject* parent) {
    BuildHeroTemplates();
    const GameObject* chosen = nullptr;
    for (const Ref<GameObject>& t : Modules::listHeroUse) {
        const auto* hero = t ? t->GetComponent<HeroController>() : nullptr;
        if (hero && hero->idHero == Modules::codeHeroUse) chosen = t.Get();
        if (!chosen && t) chosen = t.Get();  // an unknown code runs the first character
    }
    if (!chosen) return nullptr;
    if (Modules::mainCharacter) Destroy(Modules::mainCharacter.Get());
    GameObject* hero = Instantiate(*chosen, {0, Modules::pointHeroTerrain + 0.3f, 0}, glm::quat(1, 0, 0, 0), parent);
    hero->SetName(chosen->name());
    hero->SetActive(true);
    Modules::mainCharacter = hero;
    return hero->GetComponent<HeroController>();
}

void RegisterGameSounds(int players) {
    const std::array<std::pair<const char*, Ref<AudioClip>*>, 24> clips = {{
        {"audioBackgrond", &Modules::audioBackgrond}, {"audioRoadBonus", &Modules::audioRoadBonus},
        {"audioButton", &Modules::audioButton},       {"audioTapPlay", &Modules::audioTapPlay},
        {"audioOpenBox", &Modules::audioOpenBox},     {"audioSwipeMove", &Modules::audioSwipeMove},
        {"audioSwipeUp", &Modules::audioSwipeUp},     {"audioSwipeDown", &Modules::audioSwipeDown},
        {"audioUpSkis", &Modules::audioUpSkis},       {"audioCollider", &Modules::audioCollider},
        {"audioColliderDie", &Modules::audioColliderDie}, {"audioSurprise", &Modules::audioSurprise},
        {"audioShowMessage", &Modules::audioShowMessage}, {"audioRocket", &Modules::audioRocket},
        {"audioCable", &Modules::audioCable},         {"audioTrapoline", &Modules::audioTrapoline},
        {"audioBrokenGlass", &Modules::audioBrokenGlass}, {"audioParReborn", &Modules::audioParReborn},
        {"audioParColSkis", &Modules::audioParColSkis}, {"audioBonusText", &Modules::audioBonusText},
        {"audioEatBonusBox", &Modules::audioEatBonusBox}, {"audioPoStart", &Modules::audioPoStart},
        {"audioPoNear", &Modules::audioPoNear},       {"audioPoFar", &Modules::audioPoFar},
    }};
    for (const auto& [name, slot] : clips) {
        *slot = Assets::Find<AudioClip>(name);
        if (!*slot) LogWarning("sound: no clip named %s; it stays silent", name);
    }
    GameObject* pool = FindObject("AudioPlayers");
    if (!pool) {
        pool = GameObject::Create("AudioPlayers");
        pool->DontDestroyOnLoad();
        for (int i = 0; i < players; ++i) pool->AddComponent<AudioSource>().playOnAwake = false;
    }
    Modules::audioSource.clear();
    for (int i = 0; i < pool->componentCount(); ++i)
        if (auto* player = dynamic_cast<AudioSource*>(pool->component(i))) Modules::audioSource.emplace_back(player);
}

void DumpHero(Json& out) {
    GameObject* object = Modules::mainCharacter.Get();
    const HeroController* hero = object ? object->GetComponent<HeroController>() : nullptr;
    if (!hero) {
        out = nullptr;
        return;
    }
    WriteFields(ComponentRegistry::Of(*hero)->fields, hero, out, WriteContext{object});
    const glm::vec3 p = object->transform().position();
    out["position"] = {p.x, p.y, p.z};
    if (hero->myCollider) {
        const glm::vec3 s = hero->myCollider->transform().localScale();
        out["colliderScale"] = {s.x, s.y, s.z};
    } else {
        out["colliderScale"] = nullptr;
    }
    const Rigidbody* body = object->GetComponent<Rigidbody>();
    out["kinematic"] = body ? Json(body->isKinematic) : Json(nullptr);
    Json pending = Json::array();
    for (const char* call : {"ShowBoxSaveMe", "UpdateFarEnemy"})
        if (hero->IsInvoking(call)) pending.push_back(call);
    out["pendingCalls"] = std::move(pending);
    DumpHeroModels(*object, out);
}
