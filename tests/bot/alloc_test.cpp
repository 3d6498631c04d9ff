// Frames of bot play allocate nothing once warm: its reading of the track, its choices and
// its gestures through the page, on the city's moving track.

#include "alloc_counter.h"
#include "app/app.h"
#include "app/app_support.h"
#include "game/bot/BotPlayer.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "hero/hero_fixture.h"

using BotFrames = HeroTest;

TEST_F(BotFrames, ThirtySecondsOfBotPlayAllocateNothing) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.ResetTerrain();
    Modules::listHeroUse.emplace_back(BuildHeroTemplate("001"));
    HeroController* hero = CreateHero();
    ASSERT_NE(nullptr, hero);
    auto& bot = GameObject::Create("Bot")->AddComponent<BotPlayer>();
    bot.seed = 5;
    Modules::statusGame = StatusGame::menu;
    int crashes = 0;
    // A crash goes on at once as a revive would, so the counted frames are all play.
    auto frame = [&] {
        Engine::Frame(1.0 / 60);
        if (Modules::statusGame == StatusGame::over) {
            ++crashes;
            Modules::RebornGame();
            hero->ClearAroundHero(Modules::rangeReborn * Modules::speedGame);
            hero->ReStart();
        }
    };
    // Warm: three minutes lay every chunk of every district once (bodies, clips, lists).
    for (int i = 0; i < 60 * 180; ++i) frame();
    ASSERT_EQ(StatusGame::play, Modules::statusGame) << "the bot's tap started the run";
    const long gesturesBefore = bot.gestures;
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 60 * 30; ++i) frame();
        allocations = scope.allocations();
    }
    EXPECT_GT(bot.gestures, gesturesBefore + 10) << "the bot played in the counted frames";
    EXPECT_EQ(0, allocations) << crashes << " crashes";
}

// The whole program under the bot: page, HUD, dialogs, track, hero and chaser together. Frames
// of play after warm-up allocate nothing, on the ground and in any flight the bot takes (the sky
// items ride on the newest chunk); frames around a run's end (pages, saves) may. The bot now
// leaves flight pick-ups after warm-up on these seeds, so flight frames are counted when they come.
TEST(BotProgram, FramesOfPlayAfterWarmUpAllocateNothing) {
    const std::filesystem::path dir = TempDir("bot-alloc");
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--quiet", "--bot", "--seed", "3", "--date", "2026-03-02", "--frames",
                                 std::to_string(60 * 300), "--data-dir", (dir / "data").string()},
                                error, help);
    ASSERT_TRUE(options) << error;
    constexpr double kWarm = 200;  // seconds of game time: every district's chunks laid once
    long playFrames = 0, flightFrames = 0, allocations = 0, worstFrame = 0;
    long before = 0;
    bool counted = false;
    options->afterFrame = [&](double) {
        const long now = alloc_counter::count.load();
        // Only a frame that began and ended in play counts.
        const bool flight = Modules::useJumper || Modules::useRocket || Modules::useCable;
        const bool play = Modules::statusGame == StatusGame::play && Time::timeScale > 0;
        if (counted && play) {
            ++playFrames;
            if (flight) ++flightFrames;
            allocations += now - before;
            worstFrame = std::max(worstFrame, now - before);
        }
        counted = play && Time::time > kWarm;
        if (counted && !alloc_counter::counting) alloc_counter::counting = true;
        before = alloc_counter::count.load();
        return true;
    };
    EXPECT_EQ(0, RunApp(*options));
    alloc_counter::counting = false;
    EXPECT_GT(playFrames, 60 * 30) << "a long stretch of play was counted";
    EXPECT_EQ(0, allocations) << "worst frame: " << worstFrame << " over " << playFrames << " frames, "
                                 << flightFrames << " of them in flights";
}
