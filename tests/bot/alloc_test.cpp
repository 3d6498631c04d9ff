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
// items ride on the newest chunk); frames around a run's end (pages, saves) may. A run after the
// first allocates nothing from its intro on, its first frame of play included: what a run needs
// (power-up panels, the head-start buttons) is made once and kept.
TEST(BotProgram, FramesOfPlayAfterWarmUpAllocateNothing) {
    struct Case {
        const char* name;
        const char* seed;
        std::vector<std::string> extra;
        double seconds;  // of game time in all
        int runs;        // begun (at least)
    };
    constexpr double kWarm = 200;  // seconds of game time: every district's chunks laid once
    for (const Case& c : {Case{"one long run", "3", {}, 300, 1},
                          // The bot leaves each run from the pause dialog after 210 s of it.
                          Case{"runs after the first", "3", {"--run-seconds", "210"}, 480, 3}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dir = TempDir("bot-alloc");
        std::string error;
        bool help = false;
        std::vector<std::string> args = {"--headless", "--quiet", "--bot", "--seed", c.seed, "--date", "2026-03-02",
                                         "--frames", std::to_string(static_cast<int>(60 * c.seconds)), "--data-dir",
                                         (dir / "data").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto options = ParseOptions(args, error, help);
        ASSERT_TRUE(options) << error;
        long frames = 0, flightFrames = 0, allocations = 0, worstFrame = 0, laterRunFrames = 0;
        long before = 0;
        int runs = 0, tracesBefore = 0;
        bool counted = false;
        StatusGame lastStatus = StatusGame::menu;
        double worstAt = 0;
        options->afterFrame = [&](double) {
            const long now = alloc_counter::count.load();
            // Only a frame that began and ended in the intro or in play (game time running) counts.
            const bool flight = Modules::useJumper || Modules::useRocket || Modules::useCable;
            const bool run = (Modules::statusGame == StatusGame::play || Modules::statusGame == StatusGame::start) &&
                             Time::timeScale > 0;
            if (counted && run) {
                ++frames;
                if (flight) ++flightFrames;
                if (runs > 1) ++laterRunFrames;
                allocations += now - before;
                if (now - before > worstFrame) worstFrame = now - before, worstAt = Time::time;
            } else {
                alloc_counter::tracesKept = tracesBefore;  // a frame that is not counted keeps no stacks
            }
            // A run begins with its intro; the first run counts once warm.
            if (Modules::statusGame == StatusGame::start && lastStatus != StatusGame::start) ++runs;
            lastStatus = Modules::statusGame;
            counted = run && (runs > 1 || Time::time > kWarm);
            alloc_counter::counting = counted;
            before = alloc_counter::count.load();
            tracesBefore = alloc_counter::tracesKept.load();
            return true;
        };
        EXPECT_EQ(0, RunApp(*options));
        alloc_counter::counting = false;
        EXPECT_GT(frames, 60 * 30) << "a long stretch of play was counted";
        EXPECT_GE(runs, c.runs) << "runs begun";
        if (c.runs > 1) {
            EXPECT_GT(laterRunFrames, 60 * 200) << "play counted in runs after the first";
        }
        EXPECT_EQ(0, allocations) << "worst frame: " << worstFrame << " at " << worstAt << " s, over " << frames
                                  << " frames, " << flightFrames << " of them in flights";
        if (allocations > 0) alloc_counter::PrintTraces();
    }
}
