// Where the run ended: the track's run position, its five saves, and the rebuild there.

#include <cstdlib>
#include <filesystem>

#include "platform/services/services.h"
#include "world_fixture.h"

namespace {
// Checks what a game over stores and what the next rebuild makes of it. The tests fill the Modules
// position fields through SavedPosition, let ResetTerrain lay chunks from them, then read the
// result back as a point, as fields or as shown chunks. The track has to be created and reset
// before UpdateIndexRunTerrain is called, because that call takes its answer from the chunks then
// standing. FixedGround stands in for the hero's ground so that the stored height is a known
// number.
class FixedGround : public Component, public HeroGround {
public:
    float height = 0;
    float GetGroundNear() override { return height; }
};

// Scene 0: A..H, 40 long; scene 1: a bonus road.
TerrainController& EightChunkTrack(const std::vector<bool>& supportMenu = std::vector<bool>(8, true)) {
    std::vector<GameObject*> templates;
    const std::vector<std::string> codes = {"A", "B", "C", "D", "E", "F", "G", "H"};
    // One entry of supportMenu is read for each of the eight codes without a bounds check, so a
    // caller's list needs at least eight.
    for (size_t i = 0; i < codes.size(); ++i)
        templates.push_back(WorldTest::Template(codes[i], 40, {}, 0, supportMenu[i]));
    for (const char* code : {"P", "Q", "R", "S", "T"}) templates.push_back(WorldTest::Template(code, 40));
    WorldTest::Pool(templates, {codes, {"P", "Q", "R", "S", "T"}});
    // Scene 0 is registered as a normal scene and scene 1 as a bonus scene, which is where
    // SetBonusScene goes.
    return WorldTest::Track({0}, {1});
}

// Writes only the fields in memory. The settings store is untouched, which lets a test scramble
// the fields and still load the stored values.
void SavedPosition(int scene, int run, float point, float hero, std::string codes) {
    Modules::indexTypeTerrain = scene;
    Modules::indexRunTerrain = run;
    Modules::pointRunTerrain = point;
    Modules::pointHeroTerrain = hero;
    Modules::listCodeTerrain = std::move(codes);
}
}  // namespace

using RunPosition = WorldTest;

TEST_F(RunPosition, PointDependsOnWhetherTheMenuCanStandOnTheFirstChunks) {
    struct Case {
        const char* what;
        std::vector<bool> supportMenu;
        int run;        // saved position rebuilt before the game over
        float z;        // where its first chunk stands
        std::string guide;
        // y is the chunk index, z the place of that chunk and w the ground height under the hero.
        // When the exact spot cannot be kept, z and w are zero.
        glm::vec4 point;
        std::string codes;
    };
    const std::vector<bool> all(8, true);
    // Chunks are 40 long, so a first chunk at -7 ends at 13 and one at -4 ends at 16. The limit
    // for a near second chunk lies between the two. If the first chunk itself fails, the index
    // steps back to an earlier one, here from 2 to 1, or to -1 when none is left, and no codes are
    // kept.
    for (const Case& c : std::vector<Case>{
             {"both support", all, 2, -7, "NO", {0, 2, -7, 2.5f}, "C;D;E;F"},
             {"second does not, but is far", {true, true, true, false, true, true, true, true}, 2, -4, "NO", {0, 2, -4, 2.5f}, "C;D;E;F"},
             {"second does not and is near", {true, true, true, false, true, true, true, true}, 2, -7, "NO", {0, 2, 0, 0}, "C;D;E;F"},
             {"first does not", {true, true, false, true, true, true, true, true}, 2, -7, "NO", {0, 1, 0, 0}, ""},
             {"none before it does", {false, false, false, true, true, true, true, true}, 2, -7, "NO", {0, -1, 0, 0}, ""},
             {"wrapped", all, 5, -7, "NO", {0, 5, -7, 2.5f}, "F;G;H;A"},
             {"wrapped in the tutorial", all, 1, -7, "YES", {0, 1, -7, 2.5f}, "B;C;D;A"}}) {
        Engine::Reset();
        // Set before ResetTerrain because the tutorial wraps inside the first four chunks: index 1
        // gives B, C, D and then A, not E.
        Modules::gameGuide = c.guide;
        TerrainController& track = EightChunkTrack(c.supportMenu);
        GameObject* hero = GameObject::Create("Hero");
        hero->AddComponent<FixedGround>().height = 2.5f;
        Modules::mainCharacter = hero;
        SavedPosition(0, c.run, c.z, 0, "");
        track.ResetTerrain();
        // Modules was given no codes, so a non-empty list in the comparison below describes the
        // shown chunks and is no leftover of the save.
        const glm::vec4 point = track.GetPointRunTerrain();
        EXPECT_EQ(c.point, point) << c.what;
        EXPECT_EQ(c.codes, track.listCodeTerrain) << c.what;
    }
}

TEST_F(RunPosition, SavesFiveValuesUnlessNoChunkCanHoldTheMenu) {
    const char* tmp = std::getenv("TROLVANE_TEST_TMP");
    const std::string dir = std::string(tmp ? tmp : "/tmp/trolvane-test") + "/world/save";
    // Values left by an earlier run could satisfy the checks below, so the folder starts empty.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(SettingsStore::Open(dir));
    SettingsStore::SetInt("SaveVersionCode", Modules::versionCode);  // not a fresh install
    TerrainController& track = EightChunkTrack({true, true, false, true, true, true, true, true});
    // D at index 3 can hold the menu and so can E after it, so the position is expected back
    // unchanged although C cannot.
    SavedPosition(0, 3, -7.25f, 0, "");
    track.ResetTerrain();
    Modules::UpdateIndexRunTerrain();  // installed by the track
    EXPECT_EQ(0, Modules::indexTypeTerrain);
    EXPECT_EQ(3, Modules::indexRunTerrain);
    EXPECT_FLOAT_EQ(-7.25f, Modules::pointRunTerrain);
    EXPECT_EQ("D;E;F;G", Modules::listCodeTerrain);

    // Junk in all five fields means that the values checked after LoadDataSave can only come from
    // the store.
    SavedPosition(9, 9, 9, 9, "old");
    Modules::LoadDataSave();
    EXPECT_EQ(0, Modules::indexTypeTerrain) << "all five went to the settings store";
    EXPECT_EQ(3, Modules::indexRunTerrain);
    EXPECT_FLOAT_EQ(-7.25f, Modules::pointRunTerrain);
    // This test sets up no hero, so the stored ground height is 0.
    EXPECT_FLOAT_EQ(0, Modules::pointHeroTerrain);
    EXPECT_EQ("D;E;F;G", Modules::listCodeTerrain);

    // The oldest shown chunk (C) cannot hold the menu and none before it can: y = −1.
    for (int j : {0, 1})
        TerrainController::Info(track.poolTerrains->listUseTerrain[0].listTerrain[static_cast<size_t>(j)])->supportMenu =
            false;
    // C has been unfit since the track was built, and the loop above took away A and B, so a run
    // starting at C has nowhere to put the menu.
    SavedPosition(0, 2, 0, 0, "");
    track.ResetTerrain();
    // Comes after ResetTerrain, which reads these same fields. The values differ from the track's,
    // so any write by the update would show.
    SavedPosition(0, 6, 1.5f, 0, "E");  // what an earlier run saved
    Modules::UpdateIndexRunTerrain();
    EXPECT_EQ(6, Modules::indexRunTerrain) << "the previous save is left untouched";
    EXPECT_FLOAT_EQ(1.5f, Modules::pointRunTerrain);
    EXPECT_EQ("E", Modules::listCodeTerrain);
    SettingsStore::Close();
}

TEST_F(RunPosition, AGameOverOnTheBonusRoadSavesTheStartOfSceneZero) {
    TerrainController& track = EightChunkTrack();
    SavedPosition(0, 5, -3, 0, "");
    track.ResetTerrain();
    track.SetBonusScene();
    // Set after the switch of scene, so that what reaches the save is this text and not the codes
    // of the five bonus chunks shown.
    track.listCodeTerrain = "Q;R";
    // Sevens make the zeros below proof of a write.
    SavedPosition(7, 7, 7, 7, "");
    Modules::UpdateIndexRunTerrain();
    EXPECT_EQ(0, Modules::indexTypeTerrain);
    EXPECT_EQ(0, Modules::indexRunTerrain);
    EXPECT_EQ(0, Modules::pointRunTerrain);
    EXPECT_EQ(0, Modules::pointHeroTerrain);
    EXPECT_EQ("Q;R", Modules::listCodeTerrain) << "the track's forced codes as they stand";
}

TEST_F(RunPosition, RebuildStandsWhereTheRunEndedWithTheSameAlternatives) {
    std::vector<GameObject*> templates;
    for (const char* code : {"A", "B", "C", "D", "E", "F", "X", "Y"}) templates.push_back(Template(code, 40));
    for (int i : {0, 2, 4}) {
        templates[static_cast<size_t>(i)]->GetComponent<TerrainInformation>()->listTerrainRan = {"X", "Y"};
        templates[static_cast<size_t>(i)]->GetComponent<TerrainInformation>()->percentRan = 50;
    }
    // X and Y are in the scene twice, which leaves more than one chunk that A, C or E can be
    // swapped for.
    Pool(templates, {{"A", "B", "C", "D", "E", "F", "X", "Y", "X", "Y"}});
    TerrainController& track = Track({0});
    track.ResetTerrain();
    for (int run = 0; run < 6; ++run) {
        // 300 frames move the track about 117 units, nearly three chunks, and 17 more frames per
        // run shift it a further 6.6 units, so each run ends at a different offset.
        Frames(60 * 5 + run * 17);
        const std::vector<std::string> codes = ShownCodes(track);
        const float oldest = ShownZ(track)[0];
        // The save must come before the reset: it hands over the shown codes, without which the 50
        // percent draws would be made afresh and could differ.
        Modules::UpdateIndexRunTerrain();
        track.ResetTerrain();
        EXPECT_EQ(codes, ShownCodes(track)) << "run " << run;
        EXPECT_FLOAT_EQ(oldest, ShownZ(track)[0]);
    }
}

TEST_F(RunPosition, RebuiltInTheMenuNothingShowsWithinThirtyUnits) {
    auto chunk = [](const std::string& code) {
        GameObject* t = Template(code, 40);
        auto* info = t->GetComponent<TerrainInformation>();
        for (float z : {-15.0f, -5.0f, 5.0f, 15.0f}) {
            GameObject* o = GameObject::Create("Barrier", info->containDisplays.Get());
            o->transform().SetLocalPosition({0, 0, z});
            o->AddComponent<BarrierController>().lengthBarrier = 4;
        }
        return t;
    };
    Pool({chunk("A"), chunk("B"), chunk("C"), chunk("D")}, {{"A", "B", "C", "D"}});
    TerrainController& track = Track({0});
    // The menu holds the track still, so the frames run below restore barriers without moving
    // them.
    Modules::statusGame = StatusGame::menu;
    SavedPosition(0, 0, -10, 0, "");
    track.ResetTerrain();
    Frames(10);  // the later chunks restore over a few frames
    int shown = 0;
    for (const auto& c : track.listShowTerrain) {
        const auto* info = TerrainController::Info(c);
        for (const auto& o : info->listDisplays) {
            // Barriers are 4 long, so the near end is 2 before the centre. Chunk B stands at 30,
            // which puts its near ends at 13, 23, 33 and 43.
            const float nearEnd = o->transform().position().z - 2;
            EXPECT_EQ(nearEnd > 30, o->activeSelf()) << "near end " << nearEnd;
            // The total guards against a pass with empty display lists, where the check above
            // would never run.
            shown += o->activeSelf();
        }
    }
    EXPECT_EQ(10, shown) << "two of chunk B (near ends 33, 43) and all of C and D";
}

TEST_F(RunPosition, ASavedSceneThatNoLongerExistsStartsTheFirstDistrict) {
    TerrainController& track = EightChunkTrack();
    // Scene 12 is not in the pool. Index, offset and codes are all given other than their defaults
    // to show that the whole position is dropped, not just the scene.
    SavedPosition(12, 3, -9, 0, "C;D");
    track.ResetTerrain();
    EXPECT_EQ(0, track.indexScenesNow);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), ShownCodes(track));
    EXPECT_EQ(0, ShownZ(track)[0]);
}
