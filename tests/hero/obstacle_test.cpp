// Obstacles in play: their own drive once near, hiding far behind, the one horn check with its
// lights; and the city's walls, which every chunk has and the hero cannot get over.

#include <set>

#include "game/world/CityBuilder.h"
#include "game/world/CreatePoolTerrains.h"
#include "hero_fixture.h"

namespace {
// An armed obstacle of `length` centred at z, with warning lights.
BarrierController& Obstacle(float z, float length, float speedMove, float x = 0) {
    GameObject* o = GameObject::Create("Train");
    o->transform().SetPosition({x, 0, z});
    auto& b = o->AddComponent<BarrierController>();
    b.lengthBarrier = length;
    b.speedMove = speedMove;
    b.listLights = GameObject::Create("Lights", o);
    b.listLights->SetActive(false);
    b.startNow = true;
    return b;
}
float Z(const BarrierController& b) { return b.transform().position().z; }
}  // namespace

using Obstacles = HeroTest;

TEST_F(Obstacles, AnArmedObstacleDrivesOnceNearAndHidesFarBehind) {
    Modules::speedGame = 1.2f;
    BarrierController& still = Obstacle(50, 20, 0);
    BarrierController& far = Obstacle(110.5f, 20, -0.25f);  // near end 100.5
    BarrierController& near = Obstacle(109.5f, 20, -0.25f);  // near end 99.5
    Frames(3);  // a physics step every 0.02 s: 2 or 3 steps in three frames
    const float step = 0.25f * 1.2f;
    EXPECT_EQ(50.0f, Z(still));
    EXPECT_EQ(110.5f, Z(far)) << "it waits until its near end is within 100";
    const int steps = RoundToInt(Time::fixedTime / Time::fixedDeltaTime);
    ASSERT_GE(steps, 2);
    EXPECT_NEAR(109.5f - static_cast<float>(steps) * step, Z(near), 1e-4f)
        << "speedMove × speedGame per physics step, not per second";

    // Hidden once its near end is length + 10 + farMoreHide behind.
    BarrierController& behind = Obstacle(-19.9f, 20, 0);  // near end −29.9
    BarrierController& further = Obstacle(-20.1f, 20, 0);
    BarrierController& extra = Obstacle(-20.1f, 20, 0);
    extra.farMoreHide = 5;
    Frames(2);
    EXPECT_TRUE(behind.gameObject().activeSelf());
    EXPECT_FALSE(further.gameObject().activeSelf());
    EXPECT_TRUE(extra.gameObject().activeSelf());

    // Outside play nothing moves or hides.
    Modules::statusGame = StatusGame::over;
    const float before = Z(near);
    Obstacle(-25, 20, 0);
    Frames(3);
    EXPECT_EQ(before, Z(near));
    Modules::statusGame = StatusGame::play;
    Time::timeScale = 0;
    Frames(3);
    EXPECT_EQ(before, Z(near)) << "paused";
}

TEST_F(Obstacles, TheHornIsDecidedOnceAtSeventyForAHeroInReach) {
    Ground();
    HeroController& hero = Hero();
    struct Case {
        float x;         // obstacle lane position; the hero stands at 0
        int percentPlay;
        bool fires;
    };
    for (Case c : {Case{0, 100, true}, Case{4.9f, 100, true}, Case{5, 100, false}, Case{0, 0, false}}) {
        BarrierController& b = Obstacle(70.2f, 40, -0.5f, c.x);
        b.percentPlay = c.percentPlay;
        Frames(1);
        EXPECT_FALSE(b.statusPlay);
        Frames(2);
        EXPECT_TRUE(b.statusPlay) << "decided at the first step at 70 or closer";
        EXPECT_EQ(c.fires, b.listLights->activeSelf()) << c.x << " " << c.percentPlay;
        // Whatever happens later, the check is not made again.
        hero.SetLaneFollowItem(c.x);
        Frames(10);
        EXPECT_EQ(c.fires, b.listLights->activeSelf());
        hero.SetLaneFollowItem(0);
        Destroy(&b.gameObject());
    }
}

TEST_F(Obstacles, EveryChunkHasWallsAboveItsHighestSurfaceAndTheHero) {
    CreatePoolTerrains* pool = BuildCityPool(CityData());
    ASSERT_NE(nullptr, pool);
    std::set<std::string> checked;
    for (const Ref<GameObject>& chunk : pool->listTypeTerrain) {
        if (chunk->Find("Road")) continue;  // the bonus road has no walls: nothing stands beside it
        float highest = 0;
        std::vector<BoxCollider*> boxes;
        chunk->GetComponentsInChildren<BoxCollider>(boxes, true);
        // The top of each collision box from its corners (the ramp's slope is turned).
        auto top = [](const BoxCollider& b) {
            float y = -1e9f;
            for (int i = 0; i < 8; ++i) {
                const glm::vec3 corner = b.center + 0.5f * b.size * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
                y = std::max(y, b.transform().TransformPoint(corner).y);
            }
            return y;
        };
        float wallTop[2] = {-1, -1};
        for (BoxCollider* b : boxes) {
            const std::string& name = b->gameObject().name();
            if (name == "WallLeft") wallTop[0] = top(*b);
            else if (name == "WallRight") wallTop[1] = top(*b);
            else if (!b->isTrigger) highest = std::max(highest, top(*b));
        }
        const std::string code = chunk->name();
        checked.insert(code);
        for (float t : wallTop) EXPECT_GE(t, highest + 3.2f + 7.0f) << code << ": a sneaker jump from its top stays inside";
    }
    for (const char* platform : {"O02", "H05", "D04"}) EXPECT_TRUE(checked.count(platform)) << platform << " has walls too";
}
