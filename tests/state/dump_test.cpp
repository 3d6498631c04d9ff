// The store in the automation dump, and the class defaults it returns to.

#include "state_fixture.h"

namespace {

class StoreDump : public StateTest {};

TEST_F(StoreDump, EveryFieldIsDumpedByNameWithItsValue) {
    Modules::statusGame = StatusGame::over;
    Modules::totalCoin = 321;
    Modules::listHeroUnlock = {"001", "004"};
    GameObject* page = GameObject::Create("MainGame");
    Modules::containMainGame = page;
    const Json dump = Modules::DumpFields();
    EXPECT_EQ("over", dump["statusGame"]);
    EXPECT_EQ(321, dump["totalCoin"]);
    EXPECT_EQ(100.0, dump["totalScore"]);
    EXPECT_EQ(Json::array({"001", "004"}), dump["listHeroUnlock"]);
    EXPECT_EQ(Json::array({10.0, 12.0}), dump["timeUseSkis"]);
    EXPECT_EQ(Json::array({480.0, 800.0}), dump["KTCScenes"]);
    EXPECT_TRUE(dump["containMainGame"].is_string()) << "a registered reference is named";
    EXPECT_TRUE(dump["containHighScore"].is_null()) << "a missing one is null";
    for (const char* field : {"versionCode", "dataChallengeOld", "curvedWorld", "allowUseHoverbike", "useBonus",
                              "maxScorebooster", "oldTypeMessage", "audioPoFar", "oldTimePlayCoin", "failNow",
                              "listTextColect", "textDebug", "poolOthers", "fbHighScore", "nextPageOpenBox"})
        EXPECT_TRUE(dump.contains(field)) << field;
}

TEST_F(StoreDump, TheStartupRegistersTheStoreInTheGameDump) {
    GameStateStartup(dataDir);
    const Json dump = Dump::Build();
    ASSERT_TRUE(dump.contains("modules"));
    EXPECT_EQ(1, dump["modules"]["totalUseGame"]);
    EXPECT_EQ(0, dump["modules"]["totalKey"]);
}

TEST_F(StoreDump, ResetToDefaultsRestoresTheClassDefaults) {
    Modules::totalKey = 0;
    Modules::speedGame = 1.4f;
    Modules::statusGame = StatusGame::stop;
    Modules::timeUsePower = {1, 2};
    Modules::listSkisUnlock = {"001", "002", "003"};
    Modules::fbName = "Ann";
    Modules::mainCharacter = GameObject::Create("Hero");
    Modules::ResetToDefaults();
    EXPECT_EQ(10, Modules::totalKey);
    EXPECT_FLOAT_EQ(0.78f, Modules::speedGame);
    EXPECT_EQ(StatusGame::menu, Modules::statusGame);
    EXPECT_EQ(glm::vec2(5, 10), Modules::timeUsePower);
    EXPECT_EQ(StringList{"001"}, Modules::listSkisUnlock);
    EXPECT_EQ("Null", Modules::fbName);
    EXPECT_FALSE(Modules::mainCharacter);
}

}  // namespace
