#pragma once
// The world fixture's store (tutorial done, game in play) with physics on, and a small world
// made by hand: flat ground under the three lanes, the two side walls, obstacles placed where a
// test wants them, and a run hero from the first character's template. A scenario helper runs
// the whole program on a script and returns its dumps.

#include "scenario_times.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/app.h"
#include "game/hero/HeroController.h"
#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/state/PageMainGame.h"
#include "game/ui/AllLanguages.h"
#include "game/world/BarrierController.h"
#include "game/world/ItemInformation.h"
#include "game/world/WorldPresentation.h"
#include "platform/physics/physics.h"
#include "platform/services/services.h"
#include "world/world_fixture.h"

class HeroTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        Physics::Init();
        Kit::Load();
        Input::Reset();
        Input::SetScreenSize({450, 800});
        Time::timeScale = 1;
    }
    void TearDown() override {
        WorldTest::TearDown();
        Physics::Shutdown();
        Input::SetScreenSize({450, 800});
        Time::timeScale = 1;
    }

    static void Seconds(double s, double dt = 1.0 / 60) { Frames(static_cast<int>(std::lround(s / dt)), dt); }

    static int Layer(const char* name) { return Layers::Add(name); }

    // Flat ground (top at y = 0) and the two walls, 400 long.
    static GameObject* Ground() {
        GameObject* ground = GameObject::Create("Ground");
        ground->SetLayer(Layer("QZT-Terrain"));
        auto& box = ground->AddComponent<BoxCollider>();
        box.center = {0, -0.5f, 0};
        box.size = {17.2f, 1, 400};
        for (float side : {-1.0f, 1.0f}) {
            GameObject* wall = GameObject::Create(side < 0 ? "WallLeft" : "WallRight", ground);
            wall->SetLayer(Layer("QZT-Barrier"));
            wall->transform().SetLocalPosition({side * 9.35f, 0, 0});
            auto& part = wall->AddComponent<BarrierInformation>();
            part.isWallLeft = side < 0;
            part.isWallRight = side > 0;
            part.neverDestroy = true;
            auto& w = wall->AddComponent<BoxCollider>();
            w.center = {0, 10, 0};
            w.size = {2, 20, 400};
        }
        return ground;
    }

    // An obstacle part: a box of `size` standing on the ground at `at` (x, z), with its descriptor.
    static GameObject* Part(const char* name, glm::vec2 at, glm::vec3 size, TypeBarrier type = TypeBarrier::normal,
                            TypeFalling falling = TypeFalling::front, float bottom = 0) {
        GameObject* o = GameObject::Create(name);
        o->SetLayer(Layer("QZT-Barrier"));
        o->transform().SetPosition({at.x, 0, at.y});
        auto& box = o->AddComponent<BoxCollider>();
        box.center = {0, bottom + size.y / 2, 0};
        box.size = size;
        auto& info = o->AddComponent<BarrierInformation>();
        info.typeBarrier = type;
        info.typeFalling = falling;
        return o;
    }

    // The run hero of character 001 standing on the ground in the middle lane, restarted.
    static HeroController& Hero(std::string_view code = "001") {
        GameObject* t = BuildHeroTemplate(code);
        GameObject* o = Instantiate(*t, {0, 0.02f, 0}, glm::quat(1, 0, 0, 0));
        o->SetActive(true);
        Modules::mainCharacter = o;
        auto& hero = *o->GetComponent<HeroController>();
        Frames(3);
        hero.ReStart();
        Frames(20);  // stands on the ground
        return hero;
    }

    static glm::vec3 At(const HeroController& hero) { return hero.transform().position(); }
};

// The whole program headless on a script whose "dump TAG" lines write TAG.json; the store
// has the tutorial done. Returns the dumps by tag (null for one not written).
struct ScenarioRun {
    int status = -1;
    std::map<std::string, Json> dumps;
    const Json& operator[](const std::string& tag) { return dumps[tag]; }
};

inline std::filesystem::path HeroTestDir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    auto dir = std::filesystem::path(base ? base : "/tmp") / ("hero-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// `lines`: script lines whose dump commands name a tag ("at 1.5 dump before"); `prepare`
// changes the store before the program starts (it is saved as the game saves it).
// A store preparation: the run resumes in `scene` at sequence position `position` (the chunk
// after it is next).
inline std::function<void()> ResumeAt(int scene, int position) {
    return [scene, position] {
        Modules::indexTypeTerrain = scene;
        Modules::indexRunTerrain = position;
        Modules::pointRunTerrain = 0;
        Modules::listCodeTerrain.clear();
        Modules::SaveIndexTypeTerrain();
        Modules::SaveIndexRunTerrain();
        Modules::SavePointRunTerrain();
        Modules::SaveCodeRunTerrain();
    };
}

inline ScenarioRun RunScenario(const std::string& name, const std::string& lines, double dt = 1.0 / 60,
                               bool tutorialDone = true, uint64_t seed = 7,
                               const std::function<void()>& prepare = {},
                               std::function<bool(double)> afterFrame = {}) {
    const auto dir = HeroTestDir(name);
    const std::string data = (dir / "data").string();
    SettingsStore::Close();
    // The device identifier is remembered for the process: one made by an earlier test without
    // a store would encipher this store's check copies under another key than the game's.
    DeviceInfo::ResetForTest();
    if (tutorialDone) {
        SettingsStore::Open(data);
        Modules::LoadDataSave();
        Modules::gameGuide = "NO";
        Modules::SaveGameGuide();
        if (prepare) prepare();
        SettingsStore::Close();
    }
    std::istringstream in(lines);
    std::ostringstream script;
    std::vector<std::string> tags;
    bool tapped = false;
    for (std::string line; std::getline(in, line);) {
        line = ShiftToRun(line, dt, tapped);
        const auto at = line.find(" dump ");
        if (at != std::string::npos) {
            const std::string tag = line.substr(at + 6);
            tags.push_back(tag);
            line = line.substr(0, at) + " dump " + (dir / (tag + ".json")).string();
        }
        script << line << "\n";
    }
    std::ofstream(dir / "script.txt") << script.str();
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.seed = seed;
    o.dt = dt;
    o.dataDir = data;
    o.firstScene = "LoadData";
    o.scriptPath = (dir / "script.txt").string();
    o.afterFrame = std::move(afterFrame);
    ScenarioRun run;
    run.status = RunApp(o);
    for (const std::string& tag : tags) {
        std::ifstream f(dir / (tag + ".json"));
        run.dumps[tag] = f ? Json::parse(f, nullptr, false) : Json();
    }
    return run;
}
