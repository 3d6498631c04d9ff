// Play frames with the hero allocate nothing: swipes through the page, lane changes, jumps,
// rolls, landings, a bump into the wall with its bounce-back, on the city's moving track.

#include "alloc_counter.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "hero_fixture.h"

namespace {
// Plays a fixed pattern of swipes, one every 0.4 s; after a crash the run goes on at once as
// a revive would (clearing around the hero), so the pattern keeps running over the city.
struct Autopilot {
    HeroController* hero = nullptr;
    int frame = 0;
    int bumps = 0;
    bool wasBack = false;
    void Step() {
        static constexpr SwipeDirection kPattern[] = {
            SwipeDirection::left, SwipeDirection::up,   SwipeDirection::right, SwipeDirection::down,
            SwipeDirection::right, SwipeDirection::up,  SwipeDirection::left,  SwipeDirection::down,
            SwipeDirection::left, SwipeDirection::left,  // the second into the wall
            SwipeDirection::right, SwipeDirection::up};
        if (frame % 24 == 0) Input::QueueSwipe(kPattern[(frame / 24) % std::size(kPattern)]);
        ++frame;
        if (Modules::statusGame == StatusGame::over) {
            Modules::RebornGame();
            hero->ClearAroundHero(Modules::rangeReborn * Modules::speedGame);
            hero->ReStart();
        }
        if (hero->mesStartBack && !wasBack) ++bumps;
        wasBack = hero->mesStartBack;
    }
};
}  // namespace

using HeroFrames = HeroTest;

TEST_F(HeroFrames, TwentySecondsOfPlayWithMovesJumpsRollsAndABumpAllocateNothing) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.ResetTerrain();
    Modules::listHeroUse.emplace_back(BuildHeroTemplate("001"));
    Autopilot pilot;
    pilot.hero = CreateHero();
    ASSERT_NE(nullptr, pilot.hero);
    Frames(2);
    Modules::statusGame = StatusGame::play;
    pilot.hero->ReStart();
    // Once round the district: every chunk shown once, every clip, query and list warmed.
    for (int i = 0; i < 60 * 45; ++i) {
        pilot.Step();
        Engine::Frame(1.0 / 60);
    }
    const int bumpsBefore = pilot.bumps;
    long allocations = 0;
    int played = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 60 * 20; ++i) {
            pilot.Step();
            Engine::Frame(1.0 / 60);
            played += Modules::statusGame == StatusGame::play;
        }
        allocations = scope.allocations();
    }
    EXPECT_GT(bumpsBefore, 0);
    EXPECT_GT(pilot.bumps, bumpsBefore) << "a bump with its bounce-back in the counted frames";
    EXPECT_GT(played, 60 * 19);
    EXPECT_EQ(0, allocations);
}
