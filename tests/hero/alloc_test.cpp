// Play frames with the hero allocate nothing: swipes through the page, lane changes, jumps,
// rolls, landings, a bump into the wall with its bounce-back, on the city's moving track.

#include "alloc_counter.h"
#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "hero/autopilot.h"
#include "hero_fixture.h"


using HeroFrames = HeroTest;

TEST_F(HeroFrames, TwentySecondsOfPlayWithMovesJumpsRollsAndABumpAllocateNothing) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    GameObject::Create("PageMainGame")->AddComponent<PageMainGame>();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.ResetTerrain();
    Autopilot pilot;
    ASSERT_TRUE(StartAutopilot(pilot));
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
