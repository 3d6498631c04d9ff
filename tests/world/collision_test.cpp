// The chunks' colliders as the hero will meet them: roofs, ramps and ground under a ray, pick-up
// triggers in an overlap, one compound per shown chunk moving with it.

#include "game/world/CityBuilder.h"
#include "platform/physics/physics.h"
#include "world_fixture.h"

using ChunkColliders = WorldTest;

TEST_F(ChunkColliders, RoofsRampsGroundAndPickUpsMoveWithTheirChunkAsOneCompound) {
    Physics::Init();
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    pool->BuildAll();
    auto& track = GameObject::Create("MainCamera")->AddComponent<TerrainController>();
    ConfigureTrack(track, CityData());
    Modules::indexTypeTerrain = 1;  // the harbour; H01 lays a two-car train behind a ramp in the left lane
    Modules::indexRunTerrain = 1;
    Modules::pointRunTerrain = 0;
    // The chunk under the hero has moved 10.4 units behind: its pick-ups would hide themselves
    // 10 units behind the hero, and they are what this test looks at.
    Modules::rangeHireBack = 100;
    track.ResetTerrain();
    Frames(20);  // spread restores done; 20 frames at 31.2 units/s moved the world 10.4 units
    ASSERT_EQ("H01", ShownCodes(track)[0]);
    const float shift = ShownZ(track)[0];
    Physics::SyncTransforms();

    struct Case {
        glm::vec3 from;  // in H01's own frame
        float height;
        const char* layer;
    };
    for (Case c : {Case{{-5, 20, 10}, 6.2f, "QZT-Barrier"},   // a car roof
                   {{-5, 20, -20}, 3.2f, "QZT-Barrier"},      // halfway up the ramp
                   {{5, 20, 0}, 0.0f, "QZT-Terrain"}}) {      // the ground of a free lane
        RaycastHit hit;
        const glm::vec3 from = c.from + glm::vec3(0, 0, shift);
        ASSERT_TRUE(Physics::Raycast(from, {0, -1, 0}, 40, hit, Layers::Mask({"QZT-Barrier", "QZT-Terrain"}),
                                     QueryTriggerInteraction::ignore))
            << "nothing under " << c.from.x << "," << c.from.z;
        EXPECT_NEAR(c.height, hit.point.y, 0.3f) << c.from.x << "," << c.from.z;
        EXPECT_EQ(Layers::NameToLayer(c.layer), hit.gameObject()->layer());
        if (std::string(c.layer) == "QZT-Barrier") {
            const auto* part = hit.gameObject()->GetComponent<BarrierInformation>();
            ASSERT_NE(nullptr, part) << hit.gameObject()->Path();
            EXPECT_EQ(c.height > 5 ? TypeBarrier::normal : TypeBarrier::neverFall, part->typeBarrier);
        }
    }
    EXPECT_FALSE(Physics::Raycast({0, 20, -150}, {0, -1, 0}, 40)) << "nothing where no chunk is shown";

    // The coins on the roof are triggers with their collectible.
    int coins = 0;
    for (Collider* c : Physics::OverlapSphere({-5, 7.4f, shift}, 6, Layers::kAll, QueryTriggerInteraction::collide)) {
        if (!c->isTrigger) continue;
        const auto* item = c->gameObject().GetComponent<ItemInformation>();
        ASSERT_NE(nullptr, item);
        coins += item->typeItem == TypeItems::coin;
    }
    EXPECT_GE(coins, 3);

    const PhysicsStats stats = Physics::Stats();
    EXPECT_LE(stats.bodies, 2 * static_cast<int>(track.listShowTerrain.size())) << "a solid and a trigger compound per chunk";
    EXPECT_GT(stats.colliders, 100);
    Physics::Shutdown();
}
