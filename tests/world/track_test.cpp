// The track: laying with alternatives and forced codes, moving and recycling, the speed
// chains, the crash push-back, scene switches and the bonus preview.

#include "world_fixture.h"

namespace {
// Drives the track frame by frame on small pools of lettered chunks and checks which chunks are
// laid, where they stand and how fast they move. Most tests make templates, adjust them, hand them
// to Pool, create a Track and call ResetTerrain, in that order, since each step builds on the one
// before. Game state, speed and score are shared through Modules, so tests that loop over cases
// with new tracks reset the engine first. LaidDuring records the sequence as the track recycles.
std::vector<GameObject*> Templates(const std::vector<std::string>& codes, float length = 40) {
    std::vector<GameObject*> out;
    for (const std::string& code : codes) out.push_back(WorldTest::Template(code, length));
    return out;
}
// Dereferences the component unchecked, so it is meant for objects made by Template. Alternatives
// are set through it before Pool is called.
TerrainInformation& InfoOf(GameObject* t) { return *t->GetComponent<TerrainInformation>(); }

// Runs frames in play and returns the codes of the chunks laid meanwhile, in order.
std::vector<std::string> LaidDuring(TerrainController& track, int frames) {
    std::vector<std::string> laid;
    // Objects are compared, not codes, because two different chunks in a row may carry the same
    // code. Looking once per frame is enough as the track recycles at most one chunk per frame.
    const GameObject* newest = track.listShowTerrain.empty() ? nullptr : track.listShowTerrain.back().Get();
    for (int i = 0; i < frames; ++i) {
        Engine::Frame(1.0 / 60);
        // The list can run empty at the end of a bonus road. That gives null, which is remembered
        // but not counted as a laid chunk.
        const GameObject* now = track.listShowTerrain.empty() ? nullptr : track.listShowTerrain.back().Get();
        if (now && now != newest) laid.push_back(now->GetComponent<TerrainInformation>()->codeTerrain);
        newest = now;
    }
    return laid;
}
}  // namespace

using TrackLaying = WorldTest;

TEST_F(TrackLaying, AlternativesAtZeroAndHundredPercentAndNeverFromTheComingWindow) {
    struct Case {
        std::vector<std::string> scene;
        int percent;
        std::string first;
    };
    // A may be swapped for X. With X at index 4 it is outside the first four and 100 percent takes
    // it; with X at index 1 it is about to be laid itself, so A stays even at 100 percent.
    for (Case c : {Case{{"A", "B", "C", "D", "X", "B"}, 0, "A"},
                   {{"A", "B", "C", "D", "X", "B"}, 100, "X"},
                   {{"A", "X", "C", "D", "B", "B"}, 100, "A"}}) {  // the only X is in the window 0..3
        Engine::Reset();
        auto templates = Templates({"A", "B", "C", "D", "X"});
        InfoOf(templates[0]).listTerrainRan = {"X"};
        InfoOf(templates[0]).percentRan = c.percent;
        Pool(templates, {c.scene});
        TerrainController& track = Track({0});
        track.ResetTerrain();
        ASSERT_EQ(4u, track.listShowTerrain.size());
        EXPECT_EQ(c.first, ShownCodes(track)[0]) << c.percent << "% with scene " << c.scene[1];
        // Four positions are used up whether or not the first was swapped. Otherwise A would come
        // up again right after X.
        EXPECT_EQ(4, track.runCodeTerrain) << "the position advances past an alternative too";
    }
}

TEST_F(TrackLaying, TheComingWindowWrapsRoundTheEndOfTheScene) {
    // At position 7 of 9 the next four chunks are 7, 8, 0 and 1: the B of position 1 is coming
    // and must not be taken for H's alternative, or position 1 would find it still shown and
    // the track would lose a chunk for good.
    Modules::gameGuide = "NO";
    auto templates = Templates({"A", "B", "C", "D", "E", "F", "G", "H", "I"});
    InfoOf(templates[7]).listTerrainRan = {"B"};
    // At 100 percent H would be swapped every time, so seeing H in the result proves that B was
    // held back.
    InfoOf(templates[7]).percentRan = 100;
    Pool(templates, {{"A", "B", "C", "D", "E", "F", "G", "H", "I"}});
    TerrainController& track = Track({0});
    track.ResetTerrain();
    // 16 s at 23.4 units per second are about 374 units, or some nine chunks, which covers the
    // seven compared.
    std::vector<std::string> laid = LaidDuring(track, 60 * 16);
    // Cuts the list down but never pads it, so a track that lays too little fails the comparison
    // plainly.
    laid.resize(std::min<size_t>(laid.size(), 7));
    EXPECT_EQ((std::vector<std::string>{"E", "F", "G", "H", "I", "A", "B"}), laid);
    EXPECT_EQ(4u, track.listShowTerrain.size());
}

TEST_F(TrackLaying, TheSequenceWrapsAndTheTutorialCyclesItsFirstWindow) {
    struct Case {
        std::string guide;
        std::vector<std::string> laid;
    };
    // Outside the tutorial E and F follow the first four before the scene starts over. In the
    // tutorial the position goes back to A after D and never reaches them.
    for (Case c : {Case{"NO", {"E", "F", "A", "B", "C", "D", "E", "F", "A"}},
                   {"YES", {"A", "B", "C", "D", "A", "B", "C", "D", "A"}}}) {
        Engine::Reset();
        Modules::gameGuide = c.guide;
        Pool(Templates({"A", "B", "C", "D", "E", "F"}), {{"A", "B", "C", "D", "E", "F"}});
        TerrainController& track = Track({0});
        track.ResetTerrain();
        EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), ShownCodes(track));
        // 30 × 0.78 = 23.4 units/s; a 40-unit chunk recycles every 1.71 s.
        std::vector<std::string> laid = LaidDuring(track, 60 * 17);
        laid.resize(std::min<size_t>(laid.size(), c.laid.size()));
        EXPECT_EQ(c.laid, laid) << "tutorial " << c.guide;
    }
}

TEST_F(TrackLaying, ForcedCodesReplayAlternativesAndSkipTheRest) {
    auto templates = Templates({"A", "B", "C", "D", "X", "Y"});
    InfoOf(templates[0]).listTerrainRan = {"X"};
    InfoOf(templates[2]).listTerrainRan = {"Y"};
    Pool(templates, {{"A", "B", "C", "D", "X", "Y"}});
    TerrainController& track = Track({0});
    // One code is spent per position. Position 0 is A and takes its alternative X, B matches
    // itself, Q does not fit C so C is laid as it is, and D matches. The last two codes are left
    // over.
    Modules::listCodeTerrain = "X;B;Q;D;C;Y";  // Q is nobody's alternative; C is C's own code
    track.ResetTerrain();
    EXPECT_EQ((std::vector<std::string>{"X", "B", "C", "D"}), ShownCodes(track));
    EXPECT_EQ("C;Y", track.listCodeTerrain) << "the rest waits for the next chunks";
}

TEST_F(TrackLaying, ChunksLieEndToEndAndMoveByTrackSpeedTimesFrameTime) {
    std::vector<GameObject*> templates = {Template("A", 40), Template("B", 60), Template("C", 20), Template("D", 50)};
    Pool(templates, {{"A", "B", "C", "D"}});
    TerrainController& track = Track({0});
    Modules::pointRunTerrain = -12;
    track.ResetTerrain();
    // B stands at -12 + 20 + 30 = 38, C at 38 + 30 + 10 = 78 and D at 78 + 10 + 25 = 113.
    EXPECT_EQ((std::vector<float>{-12, 38, 78, 113}), ShownZ(track)) << "centres half a length apart each";

    struct Case {
        double dt;
        float speedAdd;
        StatusGame status;
        float moved;
    };
    // The step is 30 times 0.78 times the added speed times the frame time: 0.39 units at a
    // sixtieth of a second, 1.56 at a thirtieth with double speed. Menu, start and over give no
    // movement at all.
    for (Case c : {Case{1.0 / 60, 1, StatusGame::play, 30 * 0.78f / 60}, {1.0 / 30, 2, StatusGame::play, 30 * 0.78f * 2 / 30},
                   {1.0 / 60, 1, StatusGame::bonusEffect, 30 * 0.78f / 60}, {1.0 / 60, 1, StatusGame::menu, 0},
                   {1.0 / 60, 1, StatusGame::start, 0}, {1.0 / 60, 1, StatusGame::over, 0}}) {
        Modules::statusGame = c.status;
        Modules::runGameOverEffect = true;  // no push-back in this test
        Modules::speedAddMoreUse = c.speedAdd;
        // Read anew for each case, because the track keeps the distance moved in the cases before.
        const float before = ShownZ(track)[0];
        Engine::Frame(c.dt);
        EXPECT_NEAR(before - c.moved, ShownZ(track)[0], 1e-4f) << "dt " << c.dt << " status " << static_cast<int>(c.status);
    }

    Modules::statusGame = StatusGame::play;
    GameObject* overlay = GameObject::Create("BonusOverlay");
    // Having the overlay set is enough to stop the track in play, until runAffterDownBonus
    // releases it.
    Modules::panelBGEffectBonus = overlay;
    const float before = ShownZ(track)[0];
    Frames(1);
    EXPECT_EQ(before, ShownZ(track)[0]) << "the bonus overlay holds the track";
    Modules::runAffterDownBonus = true;
    Frames(1);
    EXPECT_LT(ShownZ(track)[0], before);
}

TEST_F(TrackLaying, AtMostOneChunkIsRecycledPerFrame) {
    // Ten codes keep the position from wrapping: it starts at 4 and reaches 9 after five frames.
    Pool(Templates({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, 5),
         {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}});
    TerrainController& track = Track({0});
    track.numEditSpeed = 6000;  // 78 units a frame: every chunk is far behind after one frame
    track.ResetTerrain();
    for (int frame = 1; frame <= 5; ++frame) {
        Frames(1);
        // All four chunks lie behind after the first frame, yet the position goes up by just one
        // each time. The rest are dealt with in later frames.
        EXPECT_EQ(4 + frame, track.runCodeTerrain);
        EXPECT_EQ(4u, track.listShowTerrain.size());
    }
}

TEST_F(TrackLaying, CrashPushBackIsAQuarterUnitPerFrameUntilPastThreeUnits) {
    // Two very different frame times must give the same count, since the push is a fixed amount
    // per frame and not scaled by time.
    for (double dt : {1.0 / 30, 1.0 / 120}) {
        Engine::Reset();
        Modules::runGameOverEffect = false;  // as a revive or a new game leaves them
        Modules::getPointFirst = false;
        Pool(Templates({"A", "B", "C", "D"}), {{"A", "B", "C", "D"}});
        TerrainController& track = Track({0});
        Modules::pointRunTerrain = -5;
        track.ResetTerrain();
        Modules::statusGame = StatusGame::over;
        int frames = 0;
        // The limit ends the loop if the effect never reports that it is done.
        while (!Modules::runGameOverEffect && frames < 100) {
            Engine::Frame(dt);
            ++frames;
            // The starting place is noted on the first frame, before any push, and the three units
            // are measured from it.
            if (frames == 1) {
                EXPECT_FLOAT_EQ(-5.0f, track.pointFirst);
            }
        }
        EXPECT_EQ(13, frames) << "dt " << dt << ": 12 frames reach 3 units, the 13th passes them";
        // A quarter is exact in a float, so twelve steps make exactly 3, which is not yet past the
        // limit. The thirteenth gives 3.25.
        EXPECT_FLOAT_EQ(-5.0f + 13 * 0.25f, ShownZ(track)[0]);
        EXPECT_FLOAT_EQ(35.0f + 13 * 0.25f, ShownZ(track)[1]) << "every shown chunk moves";
        Frames(5, dt);
        EXPECT_FLOAT_EQ(-5.0f + 13 * 0.25f, ShownZ(track)[0]) << "done until the next revive or game";
    }
}

using TrackSpeed = WorldTest;

TEST_F(TrackSpeed, RampStepsEveryThreeSecondsOfPlayAndEndsExactlyAtTheMaximum) {
    Pool(Templates({"A", "B", "C", "D"}), {{"A", "B", "C", "D"}});
    TerrainController& track = Track({0});
    Modules::statusGame = StatusGame::menu;
    track.ResetTerrain();
    // Four seconds include one firing of the three-second chain. It must rearm itself without
    // adding speed, or the ramp would be gone once play starts.
    Frames(60 * 4);
    EXPECT_FLOAT_EQ(0.78f, Modules::speedGame) << "outside play the chain only waits";
    EXPECT_TRUE(track.IsInvoking("UpdateSpeedMap"));

    int steps = 0;
    for (Modules::statusGame = StatusGame::play; track.IsInvoking("UpdateSpeedMap") && steps < 2000; ++steps) {
        // Dropping the pending call and making it by hand runs the whole ramp without waiting.
        // Whether a call is pending afterwards then depends on this step alone.
        track.CancelInvoke("UpdateSpeedMap");
        const float before = Modules::speedGame;
        track.UpdateSpeedMap();
        if (!track.IsInvoking("UpdateSpeedMap")) {
            // The chain does not stop on the step that crosses 1.5. It schedules once more, and
            // that next call pulls the speed back and ends it.
            EXPECT_GT(before, 1.5f) << "clamped on the call after passing";
        }
    }
    EXPECT_EQ(1.5f, Modules::speedGame);
    // From 0.78 to 1.5 is 0.72, or 720 steps. Adding 0.001 repeatedly in floats gathers rounding
    // error, hence the margin of one.
    EXPECT_NEAR(722, steps, 1) << "720 steps of 0.001, one past the maximum, one to clamp";

    track.ResetTerrain();
    EXPECT_TRUE(track.IsInvoking("UpdateSpeedMap")) << "a new track starts a new chain";
}

TEST_F(TrackSpeed, BonusPreviewStandsStillThenSpeedsUpToTenAndAHalf) {
    Pool(Templates({"A", "B", "C", "D", "P", "Q", "R", "S", "T", "U"}),
         {{"A", "B", "C", "D"}, {"P", "Q", "R", "S", "T", "U"}});
    TerrainController& track = Track({0}, {1});
    track.ResetTerrain();
    // An unusual run speed, so that its return after the preview can be told from the default
    // 0.78.
    Modules::speedGame = 0.9f;
    Modules::statusGame = StatusGame::bonusEffect;
    Modules::useBonus = true;
    track.SetBonusScene();
    EXPECT_EQ(1, track.indexScenesNow);
    EXPECT_EQ(-1, track.runFront);
    // The preview runs backwards: the last chunk U stands at 0 and the ones before it follow at 40
    // units apart on the negative side. P is left out, as five of the six are shown.
    EXPECT_EQ((std::vector<std::string>{"U", "T", "S", "R", "Q"}), ShownCodes(track)) << "laid from the last chunk";
    EXPECT_EQ((std::vector<float>{0, -40, -80, -120, -160}), ShownZ(track));

    const std::vector<float> start = ShownZ(track);
    Frames(88);  // 1.47 s: the speed is 0 until timeShowChest
    EXPECT_EQ(start, ShownZ(track)) << "the preview does not move while the speed is 0";
    EXPECT_FLOAT_EQ(0, Modules::scorePlayer);

    std::vector<float> speeds;
    for (int i = 0; i < 60 * 4 && track.runFront < 0; ++i) {
        Frames(1);
        // The direction is checked again after the frame, because the turn puts the run speed back
        // and that 0.9 must not be listed as a preview step.
        if (track.runFront < 0 && Modules::speedGame > 0 && (speeds.empty() || speeds.back() != Modules::speedGame))
            speeds.push_back(Modules::speedGame);
    }
    ASSERT_EQ(1, track.runFront) << "the preview turned forward";
    EXPECT_FLOAT_EQ(0.9f, Modules::speedGame) << "the run speed is back";
    EXPECT_TRUE(Modules::startBonusRoad);
    EXPECT_FALSE(track.IsInvoking("UpdateSpeedBack"));
    // The road is laid anew in forward order, so U is now the one chunk still to come.
    EXPECT_EQ((std::vector<std::string>{"P", "Q", "R", "S", "T"}), ShownCodes(track)) << "from the scene's first chunk";
    EXPECT_EQ(0.75f, speeds.front());
    EXPECT_FLOAT_EQ(0, Modules::scorePlayer) << "the backward preview scores nothing";

    // Forward to the end of the road: nothing is laid after its last chunk while the bonus runs.
    const std::vector<std::string> laid = LaidDuring(track, 60 * 30);
    // Thirty seconds are far more than the road needs. U is laid once, the scene does not wrap
    // during a bonus, and the shown list drains to nothing.
    EXPECT_EQ((std::vector<std::string>{"U"}), laid);
    EXPECT_TRUE(track.listShowTerrain.empty());

    // The chain on its own: 14 steps of 0.75 from 0.
    Modules::speedGame = 0;
    int steps = 0;
    do {
        // Clears the call left by the step before, so the loop condition sees only what this step
        // schedules.
        track.CancelInvoke("UpdateSpeedBack");
        track.UpdateSpeedBack();
        ++steps;
    } while (track.IsInvoking("UpdateSpeedBack"));
    // 14 times 0.75 is 10.5, and the step that reaches it schedules no other.
    EXPECT_EQ(14, steps);
    EXPECT_FLOAT_EQ(10.5f, Modules::speedGame);
}

using TrackScenes = WorldTest;

TEST_F(TrackScenes, ReturnFromABonusSceneThenARandomOtherDistrict) {
    // The three districts share A to D in rotated order, so one set of four chunks serves
    // whichever is drawn.
    Pool(Templates({"A", "B", "C", "D", "P", "Q", "R", "S", "T"}),
         {{"A", "B", "C", "D"}, {"B", "C", "D", "A"}, {"C", "D", "A", "B"}, {"P", "Q", "R", "S", "T"}});
    TerrainController& track = Track({0, 1, 2}, {3});
    Modules::indexTypeTerrain = 1;
    track.ResetTerrain();
    for (int seed = 0; seed < 20; ++seed) {
        // A fixed seed per round makes a failing draw repeatable.
        Random::InitState(static_cast<uint64_t>(seed));
        // Puts the track in district 1 by number, so each round has the same district to come back
        // to whatever the last one drew.
        track.SetNewScene(1);
        track.SetBonusScene();
        EXPECT_EQ(3, track.indexScenesNow);
        EXPECT_EQ(1, track.oldIndexScenesNow);
        // The first -1 after a bonus uses the remembered district and uses it up, which is why the
        // same call below makes a random draw.
        track.SetNewScene(-1);
        EXPECT_EQ(1, track.indexScenesNow) << "back to the district of before";
        EXPECT_EQ(1, track.runFront);
        EXPECT_EQ(4u, track.listShowTerrain.size());
        track.SetNewScene(-1);
        EXPECT_NE(1, track.indexScenesNow) << "a second -1 draws another district";
        EXPECT_TRUE(track.indexScenesNow == 0 || track.indexScenesNow == 2);
    }
    // Leaves the current district as the sole choice. A draw that insisted on a different one
    // would have nothing to pick.
    track.listIndexScenesNormal = {track.indexScenesNow};
    const int only = track.indexScenesNow;
    track.SetNewScene(-1);
    EXPECT_EQ(only, track.indexScenesNow) << "with no other district to draw, the district stays";
}

TEST_F(TrackScenes, ANewSceneContinuesAtTheSamePosition) {
    Pool(Templates({"A", "B", "C", "D", "E", "K", "L", "M", "N", "O"}),
         {{"A", "B", "C", "D", "E"}, {"K", "L", "M", "N", "O"}});
    TerrainController& track = Track({0, 1});
    // Starting at 1, the four chunks shown use positions 1 to 4. The next is 5, which in a scene
    // of five wraps to 0, so the new scene begins with K.
    Modules::indexRunTerrain = 1;
    track.ResetTerrain();
    EXPECT_EQ((std::vector<std::string>{"B", "C", "D", "E"}), ShownCodes(track));
    track.SetNewScene(1);
    EXPECT_EQ((std::vector<std::string>{"K", "L", "M", "N"}), ShownCodes(track)) << "wrapped past the old end";
    // The first chunk of the new scene is laid at the origin.
    EXPECT_EQ(0.0f, ShownZ(track)[0]);
}
