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

// The balloon flight and the bonus road, run by the program from a store whose run position lays
// each pick-up ahead: their frames allocate nothing, except the few frames of a one-off event
// (a district laid for the first time in the process, the carried balloon left on the ground,
// the banner's first showing, the box's grant and saves).
TEST(HeroProgramFrames, BalloonFlightAndBonusRoadFramesAllocateOnlyAtTheirOneOffEvents) {
    struct Case {
        const char* name;
        int scene, position;
        double seconds;
        int eventFrames;  // the top's district, the landing | the road laid, its next chunk, the banner, the box
    };
    for (Case c : {Case{"alloc-balloon", 1, 5, 14, 2}, Case{"alloc-bonus-road", 0, 7, 20, 4}}) {
        long frames = 0, allocatingFrames = 0, before = 0;
        std::string allocating;
        bool counted = false;
        auto afterFrame = [&](double) {
            const long now = alloc_counter::count.load();
            // A frame counts when it began and ended in the flight or on the road, so the one
            // that takes the balloon (its carried copy) or the road does not.
            const bool inside = Modules::statusGame == StatusGame::flyScene ||
                                Modules::statusGame == StatusGame::bonusEffect || Modules::useBonus;
            if (counted && inside) {
                ++frames;
                if (now > before) {
                    ++allocatingFrames;
                    allocating += " " + std::to_string(now - before) + " at " + std::to_string(Time::time) + " s;";
                }
            }
            counted = inside;
            alloc_counter::counting = true;
            before = alloc_counter::count.load();
            return true;
        };
        const std::string script = "at 0.1 tap 225 400\nat 0.3 swipe right\nat " + std::to_string(c.seconds) + " quit\n";
        ScenarioRun run = RunScenario(c.name, script, 1.0 / 60, true, 6, ResumeAt(c.scene, c.position), afterFrame);
        alloc_counter::counting = false;
        EXPECT_EQ(0, run.status);
        EXPECT_GT(frames, 60 * 5) << c.name << ": the flight or the road was counted";
        EXPECT_LE(allocatingFrames, c.eventFrames) << c.name << " over " << frames << " frames:" << allocating;
    }
}
