// The hero through the automation interface: the program headless from the loading scene, a
// store with the tutorial done, a tap in the menu to run, swipes, and the dumps a player's
// view would agree with. The first chunks are the Old Town's: O01 has a two-car train in the
// middle lane and a high barrier on the right, O02 low barriers in every lane, O03 a ramp up
// onto a train on the right.

#include <cstdio>

#include "hero_fixture.h"

namespace {
// A script time that runs after `frames` frames of 1/60 s (commands run before a frame once
// their time has come).
std::string After(int frames, double dt = 1.0 / 60) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", (frames - 0.5) * dt);
    return text;
}
float X(const Json& dump) { return dump["hero"]["position"][0].get<float>(); }
float Y(const Json& dump) { return dump["hero"]["position"][1].get<float>(); }
bool Pending(const Json& dump, const char* call) {
    for (const Json& c : dump["hero"]["pendingCalls"])
        if (c == call) return true;
    return false;
}
}  // namespace

TEST(HeroScenario, ASwipeMovesInTheFrameThatRecognisesItAndEndsOnTheLaneInAFifthOfASecond) {
    // The swipe is queued after frame 90: pressed in 91, recognised (and moving) in 92.
    ScenarioRun run = RunScenario("swipe", "at " + After(60) + " tap 225 400\nat 1.5 swipe left\n" +
                                               "at " + After(91) + " dump pressed\nat " + After(92) + " dump moved\n" +
                                               "at " + After(92 + 8) + " dump short\nat " + After(92 + 15) + " dump done\n" +
                                               "at " + After(110) + " quit\n");
    ASSERT_EQ(0, run.status);
    ASSERT_EQ("play", run["pressed"]["modules"]["statusGame"]);
    EXPECT_EQ(0.0f, X(run["pressed"]));
    EXPECT_LT(X(run["moved"]), 0.0f) << "the frame that recognises the swipe moves the hero";
    EXPECT_GT(X(run["short"]), -5.0f) << "a lane change takes more than 0.15 s";
    EXPECT_EQ(-5.0f, X(run["done"])) << "and at most 0.25 s";
    EXPECT_EQ(-1, run["done"]["hero"]["numberLaneOld"]);
    EXPECT_EQ("left", run["moved"]["page"]["oldSwipe"]);
    // The game's sounds and one-shot players are in the store.
    const Json& modules = run["moved"]["modules"];
    EXPECT_EQ(8u, modules["audioSource"].size());
    for (const char* clip : {"audioBackgrond", "audioSwipeMove", "audioColliderDie", "audioPoFar"})
        EXPECT_EQ(std::string("@") + clip, modules[clip]) << clip;
}

TEST(HeroScenario, TwoQuickLeftSwipesEndInTheLeftLaneWithoutABump) {
    struct Case {
        const char* name;
        const char* before;  // the lane to start from
    };
    for (Case c : {Case{"middle", ""}, Case{"right", "at 1.1 swipe right\n"}}) {
        ScenarioRun run = RunScenario(std::string("twice-") + c.name,
                                      "at 1 tap 225 400\n" + std::string(c.before) +
                                          "at 1.5 swipe left\nat 1.6 swipe left\nat 2.2 dump end\nat 2.3 quit\n");
        ASSERT_EQ(0, run.status) << c.name;
        EXPECT_EQ(-5.0f, X(run["end"])) << c.name;
        EXPECT_EQ(-1, run["end"]["hero"]["numberLaneOld"]) << c.name;
        EXPECT_EQ(1, run["end"]["modules"]["distanceEnemy"]) << c.name << ": no bump, no stumble";
        EXPECT_EQ("play", run["end"]["modules"]["statusGame"]) << c.name;
    }
}

TEST(HeroScenario, ALeftSwipeFromTheLeftLaneBumpsTheWallAndInTheFirstFiveSecondsIsACatch) {
    // The run starts with a tap away from where the swipes start: not a double tap (a board).
    ScenarioRun run = RunScenario("wall", "at 1 tap 300 450\nat 1.2 swipe left\nat 1.6 swipe left\nat 2.2 dump after\n"
                                          "at 4.5 dump waiting\nat 4.9 dump late\nat 5 quit\n");
    ASSERT_EQ(0, run.status);
    const Json& after = run["after"];
    EXPECT_EQ("left", after["hero"]["typeCollider"]) << "the wall is a side bump";
    EXPECT_EQ("over", after["modules"]["statusGame"]);
    EXPECT_EQ("fallC", after["hero"]["statusHero"]);
    EXPECT_EQ(0, after["modules"]["distanceEnemy"]);
    EXPECT_FALSE(after["modules"]["showScorePlay"].get<bool>());
    EXPECT_GT(X(after), -10.0f) << "the wall keeps the hero on the track";
    EXPECT_TRUE(Pending(after, "ShowBoxSaveMe")) << "a catch offers the revive after 3 s";
    EXPECT_TRUE(Pending(run["waiting"], "ShowBoxSaveMe"));
    EXPECT_FALSE(Pending(run["late"], "ShowBoxSaveMe"));
}

TEST(HeroScenario, StraightIntoTheSecondChunksTrainIsAFrontCrashOfferedARevive1sLater) {
    ScenarioRun run = RunScenario("train", "at 1 tap 225 400\nat 2.1 dump running\nat 2.4 dump crashed\n"
                                           "at 3.05 dump waiting\nat 3.45 dump offered\nat 3.5 quit\n");
    ASSERT_EQ(0, run.status);
    ASSERT_EQ("play", run["running"]["modules"]["statusGame"]);
    const Json& crashed = run["crashed"];
    EXPECT_EQ("over", crashed["modules"]["statusGame"]);
    EXPECT_EQ("fallA", crashed["hero"]["statusHero"]);
    EXPECT_EQ("front", crashed["hero"]["typeCollider"]);
    EXPECT_EQ("dieFront", crashed["hero"]["mesAniRunNow"]);
    // The crash came between 2.1 and 2.4 s; the offer one second after it.
    EXPECT_TRUE(Pending(run["waiting"], "ShowBoxSaveMe"));
    EXPECT_FALSE(Pending(run["offered"], "ShowBoxSaveMe"));
}

TEST(HeroScenario, TheRightLaneRollsUnderAHighBarrierJumpsALowOneAndRidesARampOntoARoof) {
    // The run starts with a tap away from where the swipes start: not a double tap (a board).
    ScenarioRun run = RunScenario("right-lane", "at 1 tap 300 450\nat 1.05 swipe right\nat 2.3 swipe down\n"
                                                "at 2.74 dump under\nat 3.0 dump far1\nat 3.3 dump far2\n"
                                                "at 4.2 dump near1\nat 4.5 dump near2\n"
                                                "at 5.0 swipe up\nat 5.29 dump over\n"
                                                "at 7.0 dump roof\nat 9.0 dump landed\nat 9.1 quit\n");
    ASSERT_EQ(0, run.status);
    auto barrierNear = [](const Json& dump, const char* name) {
        float nearest = 1e9f;
        for (const Json& a : dump["track"]["ahead"])
            if (a["name"] == name && a["lane"] == 1 && std::abs(a["nearEnd"].get<float>()) < std::abs(nearest))
                nearest = a["nearEnd"].get<float>();
        return nearest;
    };
    const Json& under = run["under"];
    EXPECT_EQ("play", under["modules"]["statusGame"]);
    EXPECT_TRUE(under["hero"]["isDown"].get<bool>());
    EXPECT_NEAR(0.0f, barrierNear(under, "barrierHigh"), 1.0f) << "the high barrier is over the hero";
    EXPECT_FLOAT_EQ(0.8f, under["hero"]["colliderScale"][1].get<float>()) << "the rolling volume is half as high";

    const Json& over = run["over"];
    EXPECT_EQ("play", over["modules"]["statusGame"]);
    EXPECT_NEAR(0.0f, barrierNear(over, "barrierLow"), 1.0f) << "the low barrier is under the hero";
    EXPECT_GT(Y(over), 1.6f);

    // O03's moving train (left lane) against its standing train (right lane): level while
    // the moving one is more than 100 ahead, closing in once its near end is within 100.
    auto gap = [](const Json& dump, float& nearEnd) {
        float moving = 0, standing = 1e9f;
        for (const Json& a : dump["track"]["ahead"])
            if (a["name"] == "trainMoving" && a["lane"] == -1) moving = a["z"], nearEnd = a["nearEnd"];
        for (const Json& a : dump["track"]["ahead"])  // the one of the same chunk
            if (a["name"] == "train" && a["lane"] == 1 && std::abs(a["z"].get<float>() - moving) < std::abs(standing - moving))
                standing = a["z"];
        return moving - standing;
    };
    float n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    const float far1 = gap(run["far1"], n1), far2 = gap(run["far2"], n2);
    const float near1 = gap(run["near1"], n3), near2 = gap(run["near2"], n4);
    EXPECT_GT(n2, 100.0f);
    EXPECT_LT(n3, 100.0f);
    EXPECT_NEAR(far1, far2, 1e-3f) << "not yet driving";
    EXPECT_NEAR(0.25f * 0.78f * 15, near1 - near2, 0.5f) << "0.25 × speedGame per physics step, 15 steps in 0.3 s";

    const Json& roof = run["roof"];
    EXPECT_EQ("play", roof["modules"]["statusGame"]);
    EXPECT_EQ("bottom", roof["hero"]["typeCollider"]);
    EXPECT_NEAR(6.2f, Y(roof), 0.15f);

    const Json& landed = run["landed"];
    EXPECT_EQ("play", landed["modules"]["statusGame"]) << "off the roof's end the hero falls and lands";
    EXPECT_NEAR(0.0f, Y(landed), 0.15f);
    EXPECT_FALSE(landed["hero"]["checkFalling"].get<bool>());
    EXPECT_EQ("run", landed["hero"]["statusHero"]);
}

TEST(HeroScenario, LongAndShortFramesStillEndMovesOnTheLane) {
    for (double dt : {0.001, 0.1}) {
        ScenarioRun run = RunScenario("dt", "at 1 tap 225 400\nat 1.2 swipe left\nat 1.7 dump left\nat 1.8 swipe right\n"
                                            "at 2.15 dump back\nat 2.2 quit\n",
                                      dt);
        ASSERT_EQ(0, run.status) << dt;
        EXPECT_EQ(-5.0f, X(run["left"])) << dt;
        EXPECT_EQ(0.0f, X(run["back"])) << dt;
        EXPECT_EQ("play", run["back"]["modules"]["statusGame"]) << dt;
        EXPECT_EQ(0, run["back"]["hero"]["numberLaneOld"]) << dt;
    }
}
