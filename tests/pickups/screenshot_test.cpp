// The pick-ups as a player sees them: the whole program off screen with the real renderer, a
// step hook handing the hero its power-ups once the run is under way, and a PNG written after
// the last frame for people to look at (pickups_*.png under the test folder): the magnet
// pulling coins with panels in both columns, the sky stream of a jetpack flight, and plain
// running with coins popping in ahead. The dumps taken at the same frame check what they show.

#include "hero/hero_fixture.h"

#include <set>

namespace {
// Gives the hero `kinds` at the first physics step `afterSeconds` into play.
class GiveAtPlay : public EngineSystem {
public:
    std::vector<TypeItems> kinds;
    float afterSeconds = 0.2f;
    float playSince = -1;
    bool given = false;
    void FixedStep(float) override {
        if (given || Modules::statusGame != StatusGame::play) return;
        if (playSince < 0) playSince = Time::time;
        GameObject* hero = Modules::mainCharacter.Get();
        if (Time::time - playSince < afterSeconds || !hero) return;
        given = true;
        // No consumables owned: new panels fill both columns.
        Modules::totalHeadStart = Modules::totalScoreBooster = 0;
        for (TypeItems k : kinds) hero->GetComponent<HeroController>()->RunFunctionItem(k, 0, false);
    }
};

// Runs the program from the loading scene (tutorial done) to `quitAt` seconds of the run, with
// an optional `move` line, and writes the last frame to `name`.png; returns the dump taken just
// before.
Json Shoot(const std::string& name, std::vector<TypeItems> kinds, double quitAt, const std::string& move = "") {
    const auto dir = HeroTestDir("shot-" + name);
    const std::string data = (dir / "data").string();
    SettingsStore::Close();
    DeviceInfo::ResetForTest();
    SettingsStore::Open(data);
    Modules::LoadDataSave();
    Modules::gameGuide = "NO";
    Modules::SaveGameGuide();
    SettingsStore::Close();
    const double dt = 1.0 / 60;
    bool tapped = false;
    std::string script;
    char quit[64];
    std::snprintf(quit, sizeof quit, "at %.3f quit", quitAt);
    char dumpLine[64];
    std::snprintf(dumpLine, sizeof dumpLine, "at %.3f dump ", quitAt - 0.02);
    for (const std::string& line : {std::string("at 1 tap 225 400"), move, dumpLine + (dir / "shot.json").string(),
                                   std::string(quit)})
        if (!line.empty())
            script += ShiftToRun(line, dt, tapped) + "\n";
    std::ofstream(dir / "script.txt") << script;
    GiveAtPlay give;
    give.kinds = std::move(kinds);
    Engine::AddSystem(&give);
    AppOptions o;
    o.headless = o.quiet = true;
    o.firstScene = "LoadData";
    o.screenshotPath = (dir.parent_path() / ("pickups_" + name + ".png")).string();
    o.scriptPath = (dir / "script.txt").string();
    o.dataDir = data;
    o.seed = 7;
    o.dt = dt;
    const int status = RunApp(o);
    Engine::RemoveSystem(&give);
    EXPECT_EQ(0, status) << name;
    EXPECT_TRUE(std::filesystem::exists(o.screenshotPath)) << o.screenshotPath;
    std::printf("[ screenshot ] %s\n", o.screenshotPath.c_str());
    std::ifstream f(dir / "shot.json");
    return f ? Json::parse(f, nullptr, false) : Json();
}
}  // namespace

TEST(PickupsScreenshot, TheMagnetPullsCoinsWithPanelsInBothColumns) {
    const Json shot = Shoot("magnet", {TypeItems::magnet, TypeItems::sneaker, TypeItems::xpoint}, 2.3,
                           "at 1.05 swipe left");  // into the lane of coins, past the train
    ASSERT_TRUE(shot.is_object());
    std::set<int> parities;
    for (const Json& p : shot["panels"]) parities.insert(p["numberSlot"].get<int>() % 2);
    EXPECT_EQ((std::set<int>{0, 1}), parities) << shot["panels"].dump();
    EXPECT_EQ("play", shot["modules"]["statusGame"]);
    EXPECT_GT(shot["modules"]["coinPlayer"].get<int>(), 0);
}

TEST(PickupsScreenshot, AJetpackFlightRunsTheSkyStream) {
    const Json shot = Shoot("sky", {TypeItems::jetpack}, 3.5);
    ASSERT_TRUE(shot.is_object());
    EXPECT_TRUE(shot["modules"]["useRocket"].get<bool>());
    EXPECT_FALSE(shot["highItems"]["skyCoinsShown"].empty()) << shot["highItems"].dump();
}

TEST(PickupsScreenshot, CoinsPopInAheadOfThePlainRun) {
    const Json shot = Shoot("run", {}, 2.0);
    ASSERT_TRUE(shot.is_object());
    int revealed = 0;
    for (const Json& a : shot["track"]["ahead"]) revealed += a.value("revealed", false) ? 1 : 0;
    EXPECT_GT(revealed, 0) << "coins shown ahead";
}
