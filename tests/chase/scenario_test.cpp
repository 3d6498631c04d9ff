// The chaser and the camera through the automation interface: a tap in the menu runs, the
// camera plays its run-in and then follows, the chaser runs close behind and drops back.

#include "chase_fixture.h"

namespace {
glm::vec3 At(const Json& part) {
    return {part["position"][0].get<float>(), part["position"][1].get<float>(), part["position"][2].get<float>()};
}
}  // namespace

TEST(ChaseScenario, TheChaserRunsCloseBehindAndTheCameraTakesOverAfterTheRunIn) {
    ScenarioRun run = RunScenario("run", "at 0.9 dump menu\nat 1 tap 225 400\nat 1.1 dump start\n"
                                         "at 2 swipe left\nat 2.1 dump moving\nat 2.6 dump left\nat 3.5 dump follow\n"
                                         "at 3.6 quit\n");
    ASSERT_EQ(0, run.status);
    const Json& start = run["start"]["chaser"];
    ASSERT_TRUE(start.is_object());
    EXPECT_EQ("play", run["start"]["modules"]["statusGame"]);
    EXPECT_FLOAT_EQ(-3.2f, At(start).z);
    EXPECT_TRUE(start["shown"].get<bool>());
    EXPECT_EQ("chaser/run", start["clip"]);
    EXPECT_FLOAT_EQ(0.75f, start["clipSpeed"].get<float>()) << "numEditSpeed × 1 + moreSpeedAni";
    // The kit's template (numSpeedAni 1) plays the lane change at 0.75.
    bool laneClip = false;
    for (const Json& p : run["moving"]["anim"]["players"])
        if (p["clip"] == "hero/moveNormalLeft") {
            laneClip = true;
            EXPECT_FLOAT_EQ(0.75f, p["speed"].get<float>());
        }
    EXPECT_TRUE(laneClip) << run["moving"]["anim"]["players"].dump();
    EXPECT_EQ("moveNormalLeft", run["moving"]["hero"]["mesAniRunNow"]);
    EXPECT_NEAR(-5.0f, At(run["left"]["chaser"]).x, 0.05f) << "nine steps late, then eased";
    EXPECT_FLOAT_EQ(-3.2f, At(run["left"]["chaser"]).z) << "depth never comes from the path";
    // The camera: the menu animation first, then the follow of the hero's lane.
    EXPECT_EQ("CameraMenu", run["menu"]["camera"]["animatorState"]);
    EXPECT_FALSE(run["menu"]["camera"]["mesStartFollow"].get<bool>());
    // The run-in plays during the page's intro, so the follow has begun when the run does.
    EXPECT_TRUE(run["start"]["camera"]["mesStartFollow"].get<bool>()) << "the run-in played during the intro";
    ASSERT_EQ("play", run["follow"]["modules"]["statusGame"]);
    const Json& follow = run["follow"]["camera"];
    EXPECT_TRUE(follow["mesStartFollow"].get<bool>());
    EXPECT_TRUE(follow["animatorState"].is_null()) << "the animator is off after the hand-over";
    EXPECT_NEAR(-5.0f, At(follow).x, 0.05f);
    EXPECT_NEAR(-6.5f, At(follow).z, 0.05f);
    EXPECT_NEAR(18.0f, follow["angles"][0].get<float>(), 0.01f);
    EXPECT_NEAR(0.0f, follow["angles"][1].get<float>(), 0.01f) << "no turn through 360";
}

// The first chunks stop the hero in every lane within a few seconds: a train on the right is
// a crash toward the camera, a stumble in the first seconds followed by another a catch.
TEST(ChaseScenario, ACrashTowardTheCameraStunsTheChaserAndACatchBringsItCloseWithItsAttack) {
    ScenarioRun crash = RunScenario("backscene", "at 1 tap 225 400\nat 2 swipe right\nat 7 dump end\nat 7.1 quit\n");
    ASSERT_EQ(0, crash.status);
    ASSERT_EQ("fallB", crash["end"]["hero"]["statusHero"]);
    EXPECT_FLOAT_EQ(0.01f, crash["end"]["camera"]["timeFollow"].get<float>());
    EXPECT_EQ("chaser/stan", crash["end"]["chaser"]["clipNow"]);
    EXPECT_TRUE(crash["end"]["chaser"]["overGame"].get<bool>());

    ScenarioRun caught = RunScenario("catch", "at 1 tap 225 400\nat 2 swipe left\nat 2.8 swipe right\nat 7 dump end\nat 7.1 quit\n");
    ASSERT_EQ(0, caught.status);
    const Json& end = caught["end"];
    ASSERT_EQ("fallC", end["hero"]["statusHero"]);
    EXPECT_EQ(0, end["modules"]["distanceEnemy"]);
    EXPECT_FLOAT_EQ(-3.2f, At(end["chaser"]).z);
    EXPECT_TRUE(end["chaser"]["shown"].get<bool>());
    EXPECT_EQ("chaser/attack", end["chaser"]["clipNow"]);
    EXPECT_NEAR(-5.0f, At(end["chaser"]).x, 0.05f) << "lined up on the lane the hero last stood in";
}

TEST(ChaseScenario, LongFramesNeitherOvershootNorSpin) {
    ScenarioRun run = RunScenario("dt", "at 1 tap 225 400\nat 1.2 swipe right\nat 4 dump after\nat 4.1 quit\n", 0.1);
    ASSERT_EQ(0, run.status);
    EXPECT_NEAR(5.0f, At(run["after"]["chaser"]).x, 0.05f);
    EXPECT_NEAR(5.0f, At(run["after"]["camera"]).x, 0.1f);
    EXPECT_NEAR(0.0f, run["after"]["camera"]["angles"][1].get<float>(), 0.01f);
}

// The hero's right-lane route of the first chunks: a roll under a high barrier, a jump over a
// low one and a ramp up onto a train roof at 6.2, in play past the chaser's drop-back at 5 s (at 7 s it stands
// on the roof's end, where the shadow's ray from its middle finds the ground below).
TEST(ChaseScenario, FiveSecondsInTheChaserDropsBackOutOfSightAndTheShadowLiesOnTheRoof) {
    // The run starts with a tap away from where the swipes start: not a double tap (a board).
    ScenarioRun run = RunScenario("far", "at 1 tap 300 450\nat 1.05 swipe right\nat 2.3 swipe down\n"
                                         "at 5.0 swipe up\nat 5.9 dump near\nat 6.3 dump sound\n"
                                         "at 6.8 dump roof\nat 7.0 dump far\nat 7.1 quit\n");
    ASSERT_EQ(0, run.status);
    const Json& near = run["near"];
    ASSERT_EQ("play", near["modules"]["statusGame"]);
    EXPECT_EQ(1, near["modules"]["distanceEnemy"]);
    EXPECT_TRUE(near["chaser"]["shown"].get<bool>());
    EXPECT_EQ("", near["chaser"]["lastSound"]);
    EXPECT_EQ("audioPoFar", run["sound"]["chaser"]["lastSound"]);
    const Json& far = run["far"];
    ASSERT_EQ("play", far["modules"]["statusGame"]);
    EXPECT_EQ(2, far["modules"]["distanceEnemy"]);
    EXPECT_FLOAT_EQ(-14.0f, At(far["chaser"]).z) << "15 × 0.78 units/s: 10.8 back in under a second";
    EXPECT_FALSE(far["chaser"]["shown"].get<bool>());
    const Json& roof = run["roof"];
    ASSERT_EQ("play", roof["modules"]["statusGame"]);
    ASSERT_NEAR(6.2f, At(roof["hero"]).y, 0.15f);
    ASSERT_TRUE(roof["hero"]["shadow"].is_array());
    EXPECT_NEAR(6.3f, roof["hero"]["shadow"][1].get<float>(), 0.05f) << "0.1 above the roof";
    EXPECT_NEAR(5.0f, roof["hero"]["shadow"][0].get<float>(), 0.05f);
    EXPECT_TRUE(roof["hero"]["spareBoard"].get<bool>()) << "five boards owned, none ridden";
    EXPECT_EQ("runNormal", roof["hero"]["typeAniRun"]);
    // On the roof the camera follows at the roof's height (no ceiling: no compensation).
    EXPECT_NEAR(6.2f + 5.5f, At(far["camera"]).y, 0.3f);
}
