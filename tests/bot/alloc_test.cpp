// Frames of bot play allocate nothing once warm: its reading of the track, its choices and
// its gestures through the page, on the city's moving track.

#include "alloc_counter.h"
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
