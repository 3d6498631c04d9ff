// The track viewer: `--view-track [--scene N]` lays the city's track scene N and runs it as in
// play (tutorial done), so the districts can be looked at before the hero exists.

#include "app/app.h"

#include "game/state/Modules.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/ItemInformation.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"
#include "platform/render/render.h"

namespace {

// Puts the game into play at the chosen scene and, standing in for the pick-ups' own step
// until the hero work brings it, lets coins pop into view 50 units ahead as they will in play.
class TrackViewDriver : public Component {
public:
    void FixedUpdate() override {
        auto* track = gameObject().GetComponent<TerrainController>();
        if (!track) return;
        for (const Ref<GameObject>& chunk : track->listShowTerrain) {
            const TerrainInformation* info = TerrainController::Info(chunk);
            if (!info) continue;
            for (const auto* list : {&info->listDisplays, &info->listInsteads})
                for (const Ref<GameObject>& o : *list) Reveal(o.Get());
        }
    }

private:
    static void Reveal(GameObject* object) {
        auto* item = object && object->activeInHierarchy() ? object->GetComponent<ItemInformation>() : nullptr;
        if (!item || !item->checkShowItems || item->heightItem) return;
        const float z = object->transform().position().z;
        if (z > Modules::rangeShowCoin || z <= 0) return;
        for (int i = 0; i < object->childCount(); ++i) object->child(i)->SetActive(true);
        item->checkShowItems = false;
    }
};
TROLVANE_COMPONENT(TrackViewDriver);

// A figure where the hero will stand, to judge the scale of the city.
void AddHeroMarker() {
    auto mesh = std::make_unique<Mesh>();
    mesh->name = "view.heroMarker";
    mesh->AddBox({0, 1.1f, 0}, {1.0f, 1.4f, 0.6f}, {0.95f, 0.55f, 0.15f, 1});
    mesh->AddBox({-0.28f, 0.25f, 0}, {0.35f, 0.5f, 0.4f}, {0.2f, 0.25f, 0.45f, 1});
    mesh->AddBox({0.28f, 0.25f, 0}, {0.35f, 0.5f, 0.4f}, {0.2f, 0.25f, 0.45f, 1});
    mesh->AddSphere({0, 2.2f, 0}, 0.42f, {0.96f, 0.78f, 0.62f, 1}, 8, 6);
    Mesh* marker = Assets::Find<Mesh>("view.heroMarker");
    if (!marker) marker = Assets::Add(std::move(mesh));
    GameObject* hero = GameObject::Create("HeroMarker");
    auto& r = hero->AddComponent<MeshRenderer>();
    r.mesh = marker;
    r.material = Assets::Find<Material>("kit.lit");
}

}  // namespace

void BuildTrackView(int sceneIndex) {
    // The main scene's track rebuilds itself at the "saved" position when it starts: here the
    // start of the chosen scene, in play, with the tutorial done.
    Modules::gameGuide = "NO";
    Modules::indexTypeTerrain = sceneIndex;
    Modules::indexRunTerrain = 0;
    Modules::pointRunTerrain = 0;
    Modules::listCodeTerrain.clear();
    Modules::statusGame = StatusGame::play;
    TerrainController* track = BuildCityMain();
    track->gameObject().AddComponent<TrackViewDriver>();
    AddHeroMarker();
}
