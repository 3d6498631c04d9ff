// The program's own scenes: the loading scene builds the city's pool, the main scene rebuilds
// the track, and 30 s of play lay and recycle chunks, ramp the speed ten steps and score the
// distance run; the automation dump tells the same story.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "game/world/CityBuilder.h"
#include "platform/services/services.h"
#include "world_fixture.h"

namespace {
std::string TestDir(const std::string& name) {
    const char* tmp = std::getenv("TROLVANE_TEST_TMP");
    return std::string(tmp ? tmp : "/tmp/trolvane-test") + "/world/" + name;
}

// Frames until the main scene's track has been laid (at most 10 s).
TerrainController* LoadToMainGame() {
    AppOptions options;
    options.headless = true;
    RegisterScenes(options);
    SceneManager::LoadScene("Consent");
    for (int i = 0; i < 600; ++i) {
        Engine::Frame(1.0 / 60);
        TerrainController* track = TerrainController::instance();
        if (SceneManager::activeSceneName() == "MainGame" && track && !track->listShowTerrain.empty()) return track;
    }
    return nullptr;
}
}  // namespace

using Scenario = WorldTest;

TEST_F(Scenario, ThirtySecondsOfPlayLayRecycleRampAndScoreTheDistance) {
    // A player who has played the tutorial in an earlier run: the loading scene reads that.
    const std::string dir = TestDir("scenario");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(SettingsStore::Open(dir));
    SettingsStore::SetInt("dialog_save", 1);  // consent given at an earlier start
    Modules::gameGuide = "NO";
    Modules::SaveGameGuide();
    Modules::ResetToDefaults();
    TerrainController* track = LoadToMainGame();
    SettingsStore::Close();
    EXPECT_EQ("NO", Modules::gameGuide);
    ASSERT_NE(nullptr, track) << "the loading scene builds the pool and the main scene lays the track";
    const CreatePoolTerrains* pool = track->poolTerrains.Get();
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(pool->totalObject, pool->runTime);
    EXPECT_EQ(4u, track->listShowTerrain.size());
    EXPECT_EQ(0, ShownZ(*track)[0]) << "the menu stands on the saved position";

    Modules::statusGame = StatusGame::play;  // the intro has ended
    const double start = Time::time;
    double travelled = 0;
    int laid = 0;
    const GameObject* newest = track->listShowTerrain.back().Get();
    while (Time::time - start < 30.25) {
        // The distance as the world saw it: the shift of a chunk shown before and after.
        const GameObject* probe = track->listShowTerrain.back().Get();
        const float before = probe->transform().position().z;
        Engine::Frame(1.0 / 60);
        travelled += before - probe->transform().position().z;
        if (track->listShowTerrain.back().Get() != newest) {
            ++laid;
            newest = track->listShowTerrain.back().Get();
        }
        ASSERT_EQ(4u, track->listShowTerrain.size());
    }
    // 40 units per second per unit of speed, 0.78 rising by 0.001 every 3 s: about 949 units.
    EXPECT_NEAR(949.3, travelled, 1.0);
    EXPECT_GE(laid, 12) << "chunks of 40 to 80 units recycle every 1.3 to 2.6 s";
    EXPECT_FLOAT_EQ(0.78f + 10 * 0.001f, Modules::speedGame);
    EXPECT_NEAR(travelled, Modules::scorePlayer, 0.01);
    const std::vector<float> z = ShownZ(*track);
    for (size_t i = 1; i < z.size(); ++i) {
        const float gap = 0.5f * (TerrainController::Info(track->listShowTerrain[i - 1])->lengthTerrain +
                                  TerrainController::Info(track->listShowTerrain[i])->lengthTerrain);
        EXPECT_NEAR(gap, z[i] - z[i - 1], 1e-3) << "laid end to end";
    }

    const Json dump = Dump::Build();
    ASSERT_TRUE(dump.contains("track"));
    const Json& t = dump["track"];
    EXPECT_EQ(Json(ShownCodes(*track)), t["listShowTerrain"]);
    EXPECT_EQ(track->runCodeTerrain, t["runCodeTerrain"]);
    EXPECT_EQ(track->indexScenesNow, t["indexScenesNow"]);
    EXPECT_EQ(1, t["runFront"]);
    EXPECT_EQ(z[0], t["shown"][0]["z"].get<float>());
    EXPECT_FLOAT_EQ(Modules::speedGame, t["speedGame"].get<float>());
    EXPECT_FLOAT_EQ(Modules::scorePlayer, t["scorePlayer"].get<float>());
    char text[32];
    FormatScore(Modules::scorePlayer, text, sizeof text);
    EXPECT_EQ(text, t["scoreText"]);
    EXPECT_EQ(7u, t["scoreText"].get<std::string>().size());
}

TEST_F(Scenario, TheProgramDumpsTheTrackThroughItsScript) {
    const std::string dir = TestDir("program");
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/dump.script", out = dir + "/dump.json";
    std::filesystem::remove(out);
    std::ofstream(script) << "at 4 dump " << out << "\nat 4.1 quit\n";
    AppOptions options;
    options.headless = true;
    options.quiet = true;
    options.scriptPath = script;
    options.dataDir = dir + "/data";
    ASSERT_TRUE(SettingsStore::Open(options.dataDir));
    SettingsStore::SetInt("dialog_save", 1);  // consent given at an earlier start
    SettingsStore::Close();
    ASSERT_EQ(0, RunApp(options));
    const Json dump = ReadJsonFile(out);
    ASSERT_TRUE(dump.contains("track")) << dump.dump();
    EXPECT_EQ(4u, dump["track"]["listShowTerrain"].size());
    EXPECT_EQ(dump["track"]["pool"]["totalObject"], dump["track"]["pool"]["runTime"]);
    EXPECT_EQ("MainGame", dump["engine"]["scene"]);
}

TEST_F(Scenario, TheTrackViewerLaysTheChosenSceneAndRunsIt) {
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--view-track", "--scene", "2", "--frames", "90", "--quiet"}, error, help);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ("ViewTrack", options->firstScene);
    EXPECT_EQ(2, options->viewTrackScene);
    EXPECT_FALSE(ParseOptions({"--view-track", "--scene", "Downtown"}, error, help)) << "a scene index, not a name";

    const std::string dir = TestDir("viewer");
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/dump.json";
    std::ofstream(dir + "/view.script") << "at 1.4 dump " << out << "\nat 1.5 quit\n";
    options->frames.reset();
    options->scriptPath = dir + "/view.script";
    options->dataDir = dir + "/data";
    ASSERT_EQ(0, RunApp(*options));
    const Json track = ReadJsonFile(out)["track"];
    EXPECT_EQ(2, track["indexScenesNow"]);
    EXPECT_EQ("D", track["listShowTerrain"][0].get<std::string>().substr(0, 1)) << "downtown's chunks";
    EXPECT_GT(track["distanceMoved"].get<double>(), 30) << "moving as in play";
}
