// A store seeded with a one-crown mission paying 3 keys and the challenge GO paying 300 coins,
// played by the bot headless: the panels at the start, the mission paid at the first crown,
// the word paid at its O, and a next run with neither panel nor markers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// Writes the tasks with the game's own save functions, so the program later reads them as if an
// earlier run had left them. It returns void because ASSERT_TRUE needs that, and a failed assert
// leaves only this function.
void SeedStore(const fs::path& data) {
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(data.string()));
    SaveLoadData::BuildKey();
    Modules::ResetToDefaults();
    SettingsStore::SetInt("dialog_save", 1);
    Modules::gameGuide = "NO";  // no tutorial: the bot plays at once
    Modules::SaveGameGuide();
    // The panel shows 0/1 from the count in field 3, and the 3 at the end is the number of keys
    // paid.
    Modules::dataMissionsUse = "20250314;0;2;1;1;3";
    Modules::SaveDataMissions();
    // The pay is stored as a pair, and 300,301 has to come out as exactly 300 coins in the test.
    Modules::dataChallengeUse = "20250314;0;GO;0;300,301";
    Modules::SaveDataChallenge();
    SettingsStore::Save();
    // The store must be written and closed before Play, since the program opens the same
    // directory.
    SettingsStore::Close();
    // The program runs in this same process, so the seeded values are wiped from memory; what it
    // shows afterwards has to come from the store.
    Modules::ResetToDefaults();
}

// Plays the bot on `dir`/data for `seconds` from the menu with a dump every two seconds.
std::vector<Json> Play(const fs::path& dir, int seconds) {
    std::string script;
    // For 240 seconds this gives 120 dumps, at 4, 6 and so on up to 242, and the quit comes at
    // 244.
    const int dumps = seconds / 2;
    for (int i = 0; i < dumps; ++i)
        script += "at " + std::to_string(4 + 2 * i) + " dump " + (dir / (std::to_string(i) + ".json")).string() + "\n";
    script += "at " + std::to_string(4 + 2 * dumps) + " quit\n";
    std::ofstream(dir / "script.txt") << script;
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--quiet", "--bot", "--seed", "11", "--date", "2025-03-14", "--data-dir",
                                 (dir / "data").string(), "--script", (dir / "script.txt").string()},
                                error, help);
    EXPECT_TRUE(options) << error;
    // An empty result stands for a failed run, which the callers catch by asserting the size
    // before they index.
    if (!options || RunApp(*options) != 0) return {};
    std::vector<Json> out;
    for (int i = 0; i < dumps; ++i) out.push_back(Json::parse(ReadFile(dir / (std::to_string(i) + ".json")), nullptr, false));
    return out;
}

// The reference points into the dump passed in, so that dump must outlive it.
const Json& M(const Json& dump) { return dump["missions"]; }
int Coins(const Json& dump) { return dump["modules"]["totalCoin"]; }
}  // namespace

TEST(SeededRun, TheMissionPaysAtItsItemAndTheWordAtItsLastLetterThenBothAreGone) {
    const fs::path dir = TempDir("missions-seeded");
    SeedStore(dir / "data");
    const std::vector<Json> run = Play(dir, 240);
    ASSERT_EQ(120u, run.size());
    // Dump 1 is taken 6 seconds in, and the panel checks below mean something only once play has
    // begun.
    ASSERT_EQ("play", run[1]["modules"]["statusGame"]);
    EXPECT_EQ(true, M(run[1])["panelMissions"]["shown"]);
    EXPECT_EQ("0/1", M(run[1])["panelMissions"]["text"]);
    EXPECT_EQ("icon/mission/crown", M(run[1])["panelMissions"]["icon"]);
    const Json letters = M(run[1])["panelChallenge"]["letters"];
    EXPECT_EQ(Json::parse(R"([{"text":"G","color":[0,40,70]},{"text":"O","color":[0,40,70]}])"), letters);

    // Zero means not found, which is why the search starts at dump 1: each index ends up at the
    // first dump where its change is seen.
    size_t mission = 0, word = 0, half = 0, markers = 0;
    for (size_t i = 1; i < run.size(); ++i) {
        if (!mission && M(run[i])["dataMissionsUse"] == "") mission = i;
        if (!word && M(run[i])["dataChallengeUse"] == "") word = i;
        if (!half && M(run[i])["panelChallenge"]["letters"][0]["color"] == Json::array({255, 235, 4})) half = i;
        markers = std::max(markers, size_t(M(run[i])["markersShown"].get<int>()));
    }
    EXPECT_GT(markers, 0u) << "markers show while a task is active";
    ASSERT_GT(mission, 0u) << "the bot took a crown";
    const Json& paid = run[mission];
    // The two dumps are two seconds apart, so the difference is what was gained in that window.
    EXPECT_EQ(3, paid["modules"]["totalKey"].get<int>() - run[mission - 1]["modules"]["totalKey"].get<int>());
    EXPECT_EQ("3", paid["store"]["SaveKey"]);
    // A paid mission leaves the active slot empty and its string is kept under the old key.
    EXPECT_EQ("20250314;0;2;1;1;3", paid["store"]["SaveDataMissionsOld"]);
    EXPECT_EQ("", paid["store"]["SaveDataMissions"]);
    EXPECT_EQ(false, M(paid)["panelMissions"]["shown"]);
    EXPECT_EQ("x3", M(paid)["panelBonus"]["text"]);
    EXPECT_EQ("icon/reward/key", M(paid)["panelBonus"]["icon"]);

    ASSERT_GT(word, 0u) << "the bot took G and O";
    ASSERT_GT(half, 0u);
    // The strict comparison needs at least one dump between taking the G and finishing the word.
    EXPECT_LT(half, word) << "G first, shown yellow before the O";
    EXPECT_EQ(Json::array({0, 40, 70}), M(run[half])["panelChallenge"]["letters"][1]["color"]);
    EXPECT_EQ(300, Coins(run[word]) - Coins(run[word - 1])) << "the word pays 300 coins at once";
    EXPECT_EQ("", run[word]["store"]["SaveDataChallenge"]);

    // The next run, from a new start: neither panel nor marker.
    const std::vector<Json> next = Play(dir, 40);
    // The store is not seeded again, so this start sees only what the first run saved: 40 seconds
    // make 20 dumps, and the tasks must be absent from each of them.
    ASSERT_EQ(20u, next.size());
    for (const Json& d : next) {
        EXPECT_EQ(false, M(d)["panelMissions"]["shown"]);
        EXPECT_EQ(false, M(d)["panelChallenge"]["shown"]);
        EXPECT_EQ(0, M(d)["markersShown"]);
    }
}
