// The store in the automation dump, and the class defaults it returns to.

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "state_fixture.h"

namespace {

// The names of the fields declared in the class Modules of Modules.h, read from the source:
// every `static inline` variable except the installed services, which are not state.
std::set<std::string> DeclaredFields() {
    // The source root comes from the environment when set, otherwise from a path relative to the
    // content folder. A file that cannot be opened leaves the text empty, the class marker is then
    // not found, and the result is an empty set.
    const char* source = std::getenv("TROLVANE_TEST_SOURCE");
    const std::string path = source ? std::string(source) + "/src/game/state/Modules.h"
                                    : ContentPath("../src/game/state/Modules.h");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const size_t begin = header.find("class Modules {");
    // The class ends at the first closing brace in column zero, so this relies on every nested
    // brace inside the class being indented.
    const size_t end = header.find("\n};", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::istringstream body(header.substr(begin, end - begin));
    std::set<std::string> names;
    const std::string keyword = "static inline ";
    for (std::string line; std::getline(body, line);) {
        // Only lines that begin with the keyword after their indentation count, and each is read
        // alone. A field must therefore have its type and name on one line to be found.
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, keyword.size(), keyword) != 0) continue;
        // "static inline TYPE NAME = …;", "… NAME;" or "… NAME{…};"
        std::string declaration = line.substr(at + keyword.size());
        // Cutting at the first of "=", ";" or "{" removes the initialiser. A line "static inline
        // int a = 10;" leaves "int a", and the last space then separates the type from the name.
        declaration = declaration.substr(0, declaration.find_first_of("=;{"));
        while (!declaration.empty() && declaration.back() == ' ') declaration.pop_back();
        const size_t space = declaration.find_last_of(' ');
        if (space == std::string::npos) continue;
        const std::string type = declaration.substr(0, space);
        if (type.rfind("StoreOperation", 0) == 0 || type.back() == '*') continue;  // installed services
        names.insert(declaration.substr(space + 1));
    }
    return names;
}

// A value unlike `v` of the same kind, so that a reset that touches a field shows.
Json Perturbed(const std::string& key, const Json& v) {
    // The status is dumped as a name, and adding a letter to it as for other strings would give no
    // valid status. "over" differs from the default, menu.
    if (key == "statusGame") return "over";
    if (v.is_boolean()) return !v.get<bool>();
    // Tested before the general number case, which also accepts integers and would turn them into
    // reals.
    if (v.is_number_integer()) return v.get<int64_t>() + 7;
    if (v.is_number()) return v.get<double>() + 0.5;
    if (v.is_string()) return v.get<std::string>() + "x";
    // Vectors are dumped as number arrays, so the default [10, 12] of timeUseSkis becomes [11,
    // 13].
    if (v.is_array() && !v.empty() && v[0].is_number()) {
        Json out = Json::array();
        for (const Json& e : v) out.push_back(e.get<double>() + 1);
        return out;
    }
    if (v.is_array() && !v.empty() && v[0].is_string()) {
        Json out = v;
        out.push_back("x");
        return out;
    }
    return v;  // references and empty lists
}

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
    // The test did not set this field or the two vectors below, so these lines show the class
    // defaults coming through the dump.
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
    // Zero is not the class default, which is 10, so the dump shows what the startup left in the
    // field.
    EXPECT_EQ(0, dump["modules"]["totalKey"]);
}

// Covers one field of each kind: integer, real, enumeration, vector, list, string and object
// reference. Each is first given a value other than its default, so a field the reset skips will
// fail.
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

TEST_F(StoreDump, EveryFieldDeclaredInTheStoreIsRegisteredOnce) {
    const std::set<std::string> declared = DeclaredFields();
    // Stops here if the header was not read. With an empty set the first loop below would pass
    // without checking anything, and the second would report every dumped field as unknown.
    ASSERT_GT(declared.size(), 200u) << "the header was read";
    const Json dump = Modules::DumpFields();
    std::set<std::string> dumped;
    for (auto& [key, value] : dump.items()) dumped.insert(key);
    for (const std::string& name : declared)
        EXPECT_TRUE(dumped.count(name)) << name << " is declared in Modules but not registered in Modules.cpp";
    for (const std::string& name : dumped)
        EXPECT_TRUE(declared.count(name)) << name << " is registered but not a field of Modules";
}

// Moves the fields off their defaults, runs one reset, then compares the whole dump. That catches
// a field the reset forgot as well as one it should have left alone. A new field that a reset
// touches must be added to the matching map here.
TEST_F(StoreDump, EachRunResetChangesExactlyItsOwnFields) {
    const Json defaults = Modules::DumpFields();
    Json wanted = Json::object();
    for (auto& [key, value] : defaults.items()) wanted[key] = Perturbed(key, value);
    Modules::LoadFields(wanted);
    const Json perturbed = Modules::DumpFields();  // as the fields hold them (reals are floats)
    for (auto& [key, value] : perturbed.items())
        if (wanted[key] != defaults[key]) {
            // Proves that LoadFields really moved the field. If it still held its default, a reset
            // that wrongly restored it would go unseen. Fields that Perturbed returns unchanged
            // are skipped by the condition.
            EXPECT_NE(defaults[key], value) << key << " took its perturbed value";
        }
    // The revive adds one to the count it finds, so its expected value is built from the perturbed
    // state and not from the default.
    const int timeSaveMe = perturbed["timeSaveMe"].get<int>();

    // The new-run reset puts these back to their class defaults; the revive sets its own
    // values. Every other field keeps what it had.
    const std::vector<std::string> powerUps = {"useSkis", "usePower", "useMagnet", "useRocket",
                                               "useJumper", "useXPoint", "useCable", "useBonus"};
    std::map<std::string, Json> newRun;
    for (const char* key : {"statusGame", "startBonusRoad", "speedGame", "speedAddMoreUse", "coinPlayer", "scorePlayer",
                            "xPointPlayer", "numberXpoint", "allowUseHoverbike", "distanceEnemy", "timeSaveMe",
                            "totalMysteryBox", "pitchCoin", "oldTime", "showScorePlay", "runGameOverEffect",
                            "getPointFirst", "gameOverDone", "startViewOnline", "runEndSaved", "runEndNewBest"})
        newRun[key] = defaults[key];
    // Coins, score and speed are absent from this map on purpose of the check: a revive continues
    // the same run, so they must keep their perturbed values.
    std::map<std::string, Json> revive = {{"statusGame", "play"},
                                          {"speedAddMoreUse", defaults["speedAddMoreUse"]},
                                          {"distanceEnemy", 2},
                                          {"timeSaveMe", timeSaveMe + 1},
                                          {"runGameOverEffect", false},
                                          {"getPointFirst", false},
                                          {"gameOverDone", false}};
    // Both resets switch every power-up off, so the two maps get the same entries.
    for (const std::string& key : powerUps) newRun[key] = revive[key] = false;

    struct Case {
        const char* what;
        void (*reset)();
        // A reference to one of the two maps above, which outlive the loop.
        const std::map<std::string, Json>& changes;
    };
    for (const Case& c : {Case{"ResetGame", &Modules::ResetGame, newRun}, Case{"RebornGame", &Modules::RebornGame, revive}}) {
        // Loaded again for each case, because the previous reset has already changed some of the
        // fields.
        Modules::LoadFields(perturbed);
        c.reset();
        const Json after = Modules::DumpFields();
        for (auto& [key, value] : after.items()) {
            auto it = c.changes.find(key);
            // A field listed in the map must hold the listed value, and any other must still equal
            // its perturbed one.
            EXPECT_EQ(it != c.changes.end() ? it->second : perturbed[key], value) << c.what << ": " << key;
        }
    }
}

TEST_F(StoreDump, AnOperationNoSubsystemInstalledSaysSoOnceAndDoesNothing) {
    StoreOperation operation{"ResetProbe"};
    ::testing::internal::CaptureStderr();
    operation();
    operation();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Two calls but one line end: the second call stays silent, so an operation used every frame
    // would not flood the log.
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find("ResetProbe")) << log;

    int calls = 0;
    operation.Install([&] { ++calls; });
    operation();
    // The count is one, so the two calls made before Install were dropped and not kept for later.
    EXPECT_EQ(1, calls);
}

}  // namespace
