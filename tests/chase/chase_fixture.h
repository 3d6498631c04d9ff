#pragma once
// The chaser, the camera and the hero's models: the world fixture's store with physics and the
// kit loaded, a flat ground, a run hero and the chaser; and the whole program on a script.

#include "scenario_times.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/app.h"
#include "game/hero/CameraController.h"
#include "game/hero/EnemyController.h"
#include "game/hero/HeroController.h"
#include "game/hero/HeroModels.h"
#include "game/kit/kit.h"
#include "platform/physics/physics.h"
#include "platform/services/services.h"
#include "world/world_fixture.h"

class ChaseTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        Physics::Init();
        Kit::Load();
        LoadAnimationContent();
        AnimationSystem::Install();
        Time::timeScale = 1;
    }
    void TearDown() override {
        WorldTest::TearDown();
        Physics::Shutdown();
        Time::timeScale = 1;
    }

    // Flat ground, top at y = 0, 400 long.
    static GameObject* Ground() {
        GameObject* ground = GameObject::Create("Ground");
        ground->SetLayer(Layers::Add("QZT-Terrain"));
        auto& box = ground->AddComponent<BoxCollider>();
        box.center = {0, -0.5f, 0};
        box.size = {17.2f, 1, 400};
        return ground;
    }

    // The run hero of character 001 on the ground, restarted.
    static HeroController& Hero() {
        GameObject* t = BuildHeroTemplate("001");
        GameObject* o = Instantiate(*t, {0, 0.02f, 0}, glm::quat(1, 0, 0, 0));
        o->SetActive(true);
        Modules::mainCharacter = o;
        auto& hero = *o->GetComponent<HeroController>();
        Frames(3);
        hero.ReStart();
        Frames(10);
        return hero;
    }
};

struct ScenarioRun {
    int status = -1;
    std::map<std::string, Json> dumps;
    const Json& operator[](const std::string& tag) { return dumps[tag]; }
};

// The program headless from "LoadData" with the tutorial done, on script `lines` whose
// "dump TAG" commands write TAG.json; returns the dumps by tag.
inline ScenarioRun RunScenario(const std::string& name, const std::string& lines, double dt = 1.0 / 60) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    const auto dir = std::filesystem::path(base ? base : "/tmp") / ("chase-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string data = (dir / "data").string();
    SettingsStore::Close();
    SettingsStore::Open(data);
    Modules::LoadDataSave();
    Modules::gameGuide = "NO";
    Modules::SaveGameGuide();
    SettingsStore::Close();
    std::istringstream in(lines);
    std::ostringstream script;
    std::vector<std::string> tags;
    bool tapped = false;
    for (std::string line; std::getline(in, line);) {
        line = ShiftToRun(line, dt, tapped);
        const auto at = line.find(" dump ");
        if (at != std::string::npos) {
            tags.push_back(line.substr(at + 6));
            line = line.substr(0, at) + " dump " + (dir / (tags.back() + ".json")).string();
        }
        script << line << "\n";
    }
    std::ofstream(dir / "script.txt") << script.str();
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.seed = 7;
    o.dt = dt;
    o.dataDir = data;
    o.firstScene = "LoadData";
    o.scriptPath = (dir / "script.txt").string();
    if (const char* shot = std::getenv("CHASE_SCREENSHOT")) o.screenshotPath = shot;
    ScenarioRun run;
    run.status = RunApp(o);
    for (const std::string& tag : tags) {
        std::ifstream f(dir / (tag + ".json"));
        run.dumps[tag] = f ? Json::parse(f, nullptr, false) : Json();
    }
    return run;
}
