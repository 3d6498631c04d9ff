// Building the chunk pool: one instance per physics step, scene by scene, code by code.

#include "game/world/CreatePoolTerrains.h"

#include "game/world/TerrainInformation.h"

TROLVANE_COMPONENT(CreatePoolTerrains, listTypeTerrain, listSceneTerrain, listUseTerrain, totalObject, runTime,
                   mesStart, indexI, indexJ, listTerrainNow);
TROLVANE_METHODS(CreatePoolTerrains, CallStart);

void CreatePoolTerrains::CallStart() {
    // The pool is built once for the program: a second start would append a second set of
    // scenes after the first and shift every scene index.
    if (mesStart) {
        LogWarning("chunk pool: already %s; the second start is ignored", complete() ? "built" : "being built");
        return;
    }
    indexI = 0;
    indexJ = 0;
    totalObject = 0;
    runTime = 0;
    listTerrainNow.clear();
    listUseTerrain.clear();
    for (size_t i = 0; i < listSceneTerrain.size(); ++i) {
        const auto& codes = listSceneTerrain[i].listTerrain;
        totalObject += static_cast<int>(codes.size());
        for (const std::string& code : codes)
            if (!FindTemplate(code)) LogError("chunk pool: scene %zu names chunk \"%s\", which has no template", i, code.c_str());
    }
    listUseTerrain.reserve(listSceneTerrain.size());
    mesStart = true;
    CloseFinishedScenes();  // scenes without codes, and everything when there is nothing to build
}

float CreatePoolTerrains::GetPercent() const {
    if (totalObject <= 0) return mesStart ? 1.0f : 0.0f;
    return static_cast<float>(runTime) / static_cast<float>(totalObject);
}

void CreatePoolTerrains::FixedUpdate() {
    if (mesStart && runTime < totalObject) BuildOne();
}

void CreatePoolTerrains::BuildAll() {
    if (!mesStart) CallStart();
    while (runTime < totalObject) BuildOne();
}

const GameObject* CreatePoolTerrains::FindTemplate(const std::string& code) const {
    for (const Ref<GameObject>& t : listTypeTerrain) {
        if (!t) continue;
        const auto* info = t->GetComponent<TerrainInformation>();
        if (info && info->codeTerrain == code) return t.Get();
    }
    return nullptr;
}

void CreatePoolTerrains::CloseFinishedScenes() {
    while (indexI < static_cast<int>(listSceneTerrain.size()) &&
           indexJ >= static_cast<int>(listSceneTerrain[static_cast<size_t>(indexI)].listTerrain.size())) {
        listUseTerrain.emplace_back(std::move(listTerrainNow));
        listTerrainNow = {};
        indexJ = 0;
        ++indexI;
    }
}

void CreatePoolTerrains::KeepRoomForRiders(int count) {
    roomForRiders_ = count;
    auto keep = [count](const std::vector<Ref<GameObject>>& instances) {
        for (const Ref<GameObject>& instance : instances)
            if (instance) instance->ReserveChildren(instance->childCount() + count);
    };
    keep(listTerrainNow);
    for (const ListUseTerrain& scene : listUseTerrain) keep(scene.listTerrain);
}

void CreatePoolTerrains::BuildOne() {
    CloseFinishedScenes();
    if (indexI >= static_cast<int>(listSceneTerrain.size())) return;
    const std::string& code = listSceneTerrain[static_cast<size_t>(indexI)].listTerrain[static_cast<size_t>(indexJ)];
    GameObject* copy = nullptr;
    if (const GameObject* tmpl = FindTemplate(code)) {
        copy = Instantiate(*tmpl, &gameObject());
    } else {
        // Keeps instance j of the scene paired with code j: an empty chunk of that code.
        copy = GameObject::Create(code, &gameObject());
        copy->AddComponent<TerrainInformation>().codeTerrain = code;
    }
    copy->SetActive(false);
    copy->ReserveChildren(copy->childCount() + roomForRiders_);
    copy->SetName(code + " " + std::to_string(indexI) + "." + std::to_string(indexJ));
    copy->GetComponent<TerrainInformation>()->GetStart();
    listTerrainNow.emplace_back(copy);
    ++runTime;
    ++indexJ;
    CloseFinishedScenes();
}
