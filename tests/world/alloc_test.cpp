// Play frames of the city's track allocate nothing once the pool is built and shown once:
// moving, recycling, laying, spread restores, decisions, the speed ramp and the score text.

#include "alloc_counter.h"
#include "game/world/CityBuilder.h"
#include "platform/physics/physics.h"
#include "world_fixture.h"

using TrackFrames = WorldTest;

TEST_F(TrackFrames, PlayFramesWithRecyclesAllocateNothing) {
    Physics::Init();  // the chunks' compounds come and go with them
    GameObject* label = GameObject::Create("TextScore");
    Modules::textScorePlay = label;
    SceneOps::setText = nullptr;  // the label's own widget is the UI's business
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    track.ResetTerrain();
    Frames(60 * 45);  // once round the district: every instance shown and started once

    int recycles = 0;
    long allocations = 0;
    {
        alloc_counter::Scope scope;
        for (int i = 0; i < 60 * 20; ++i) {
            const int before = track.runCodeTerrain;
            Engine::Frame(1.0 / 60);
            recycles += track.runCodeTerrain != before;
        }
        allocations = scope.allocations();
    }
    EXPECT_GE(recycles, 8);
    EXPECT_EQ(0, allocations);
    EXPECT_GT(Modules::scorePlayer, 500);
    Physics::Shutdown();
}
