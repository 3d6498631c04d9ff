#pragma once
// A store at its class defaults (tutorial done, game in play), a seeded random generator and
// small hand-made chunks, pools and tracks, so each test shows its case in a few lines.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "game/world/BarrierController.h"
#include "game/world/CreatePoolTerrains.h"
#include "game/world/ItemInformation.h"
#include "game/world/TerrainController.h"
#include "game/world/TerrainInformation.h"

class WorldTest : public ::testing::Test {
public:
    void SetUp() override {
        SetLogQuiet(true);
        StateResets::ResetAll();
        GameLayers::Register();  // as the app does at start-up
        Modules::gameGuide = "NO";
        Modules::statusGame = StatusGame::play;
        Random::InitState(7);
        texts.clear();
        SceneOps::setText = [this](GameObject& label, std::string_view text) { texts[label.name()] = text; };
        SceneOps::setTrigger = nullptr;
    }
    void TearDown() override {
        SceneOps::setText = nullptr;
        StateResets::ResetAll();
    }

    static void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) Engine::Frame(dt);
    }

    // An inactive chunk template with empty content containers.
    static GameObject* Template(const std::string& code, float length, std::vector<std::string> alternatives = {},
                                int percentRan = 0, bool supportMenu = true) {
        GameObject* root = GameObject::Create("Template " + code);
        root->SetActive(false);
        auto& info = root->AddComponent<TerrainInformation>();
        info.codeTerrain = code;
        info.lengthTerrain = length;
        info.listTerrainRan = std::move(alternatives);
        info.percentRan = percentRan;
        info.supportMenu = supportMenu;
        info.containDisplays = GameObject::Create("Displays", root);
        info.containInsteads = GameObject::Create("Insteads", root);
        info.coinDisplays = GameObject::Create("Coins", root);
        info.coinInsteads = GameObject::Create("CoinsInstead", root);
        return root;
    }

    // A pool over `templates` with these scenes, built completely.
    static CreatePoolTerrains& Pool(const std::vector<GameObject*>& templates,
                                    const std::vector<std::vector<std::string>>& scenes) {
        GameObject* object = GameObject::Create("PoolTerrains");
        auto& pool = object->AddComponent<CreatePoolTerrains>();
        for (GameObject* t : templates) pool.listTypeTerrain.emplace_back(t);
        for (const auto& codes : scenes) pool.listSceneTerrain.emplace_back(codes);
        pool.BuildAll();
        Modules::poolTerrains = object;
        return pool;
    }

    // A started track over the pool; scenes with an index in `bonus` are bonus roads.
    static TerrainController& Track(std::vector<int> normal, std::vector<int> bonus = {}, int showFront = 4,
                                    int showBack = 4) {
        GameObject* camera = GameObject::Create("MainCamera");
        auto& track = camera->AddComponent<TerrainController>();
        track.listIndexScenesNormal = std::move(normal);
        track.listIndexScenesBonus = std::move(bonus);
        track.maxShowTerrainFront = showFront;
        track.maxShowTerrainBack = showBack;
        track.numEditSpeed = 30;
        Engine::Frame(1.0 / 60);  // Start: the configured window is taken, the pool found
        return track;
    }

    // Codes of the shown chunks, oldest first.
    static std::vector<std::string> ShownCodes(const TerrainController& track) {
        std::vector<std::string> out;
        for (const auto& chunk : track.listShowTerrain) out.push_back(TerrainController::Info(chunk)->codeTerrain);
        return out;
    }
    static std::vector<float> ShownZ(const TerrainController& track) {
        std::vector<float> out;
        for (const auto& chunk : track.listShowTerrain) out.push_back(chunk->transform().position().z);
        return out;
    }

    std::map<std::string, std::string> texts;  // label name → last text set
};
