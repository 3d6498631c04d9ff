// The characters and hoverboards page on the program itself, through the automation interface:
// buying a character with exactly its price and going home to it, choosing a board the first
// game over gave, and hand-edited stores.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// Each test works in a folder of its own, named after `name`, under TROLVANE_TEST_TMP or else
// /tmp. It is emptied first, so a store or dump left by an earlier run cannot satisfy this one.
// Two tests that passed the same name would wipe each other's files.
fs::path Dir(const std::string& name) {
    const char* base = std::getenv("TROLVANE_TEST_TMP");
    const fs::path dir = fs::path(base ? base : "/tmp") / ("heropage-scenario-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A store with consent given, the tutorial done and what `seed` writes (raw pairs as a hand
// edit would leave them, with their check copies).
void SeedStore(const fs::path& data, const std::function<void()>& seed) {
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(data.string()));
    // Defaults go in first, so a seed sets only the values its own test is about.
    Modules::ResetToDefaults();
    SettingsStore::SetInt("dialog_save", 1);
    Modules::gameGuide = "NO";
    Modules::SaveGameGuide();
    // Runs with the store open and after the lines above, so what a seed writes wins over them.
    seed();
    SettingsStore::Save();
    SettingsStore::Close();
    // The program runs in this same process and shares the Modules values. Putting the defaults
    // back means the run has to take the seeded values from the store.
    Modules::ResetToDefaults();
}

// Runs the program on `dir`/data with `script` (DIR stands for `dir`); false when it did not
// end well.
bool RunProgram(const fs::path& dir, std::string script) {
    // Each pass replaces one DIR and searches again from the start. In the "buy" test under /tmp,
    // "dump DIR/open.json" becomes "dump /tmp/heropage-scenario-buy/open.json". The script is
    // taken by value, so the caller's text stays as it was.
    for (size_t at; (at = script.find("DIR")) != std::string::npos;) script.replace(at, 3, dir.string());
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(dir / "script.txt") << script;
    std::string error;
    bool help = false;
    // The fixed seed and date make a run repeatable, which the timed clicks of the scripts depend
    // on.
    auto options = ParseOptions({"--headless", "--quiet", "--seed", "3", "--date", "2026-12-23T10:00:00", "--data-dir",
                                 (dir / "data").string(), "--script", (dir / "script.txt").string()},
                                error, help);
    EXPECT_TRUE(options) << error;
    return options && RunApp(*options) == 0;
}

// With exceptions switched off, a dump that is absent or cut short parses to a discarded value
// instead of throwing.
Json Read(const fs::path& file) {
    std::ifstream in(file);
    return Json::parse(in, nullptr, false);
}

// The result points into `dump`, so the dump has to stay in a variable for as long as the page is
// read.
const Json& Page(const Json& dump) { return dump["shop"]["heroPage"]; }

// Searches the list in order and returns null when no entry has `code`. The pointer leads into
// `dump`, like the one from Page.
const Json* Entry(const Json& dump, const char* list, const std::string& code) {
    for (const Json& e : Page(dump)[list])
        if (e["code"] == code) return &e;
    return nullptr;
}

// Opens the store afresh after the program has ended, so the value comes from what was saved. The
// "<no store>" text makes a failed opening show up in the comparison itself.
std::string Saved(const fs::path& data, const char* key) {
    DeviceInfo::ResetForTest();
    if (!SettingsStore::Open(data.string())) return "<no store>";
    std::string value = SaveLoadData::LoadData(key, true);
    SettingsStore::Close();
    return value;
}
}  // namespace

TEST(HeroPageScenario, FiveThousandCoinsBuyTomAndTheMenuShowsHim) {
    const fs::path dir = Dir("buy");
    SeedStore(dir / "data", [] {
        // Exactly the price of character 002. A higher price would refuse the purchase and a lower
        // one would leave coins over, so the balance of 0 checked below pins it from both sides.
        Modules::totalCoin = 5000;
        Modules::SaveCoin();
    });
    // The menu is up from about 3.1 s.
    ASSERT_TRUE(RunProgram(dir, "at 3.3 click ButtonHero\n"
                                "at 4 dump DIR/open.json\n"
                                "at 4.1 click Hero002\n"
                                "at 4.3 dump DIR/look.json\n"
                                "at 4.4 click HeroBuy\n"
                                "at 4.6 dump DIR/bought.json\n"
                                "at 4.7 click HeroHome\n"
                                "at 6 dump DIR/menu.json\n"
                                "at 6.1 quit\n"));
    const Json open = Read(dir / "open.json");
    EXPECT_TRUE(Page(open)["shown"]);
    EXPECT_EQ("characters", Page(open)["tab"]);
    ASSERT_EQ(9u, Page(open)["entriesHero"].size()) << "the list is built by then";
    ASSERT_NE(nullptr, Entry(open, "entriesHero", "001"));
    EXPECT_TRUE((*Entry(open, "entriesHero", "001"))["highlighted"]);
    EXPECT_FALSE((*Entry(open, "entriesHero", "002"))["highlighted"]);
    EXPECT_EQ(1.0f, (*Entry(open, "entriesHero", "005"))["badgeAlpha"]) << "the sale badge";
    EXPECT_EQ(0.0f, (*Entry(open, "entriesHero", "002"))["badgeAlpha"]);
    EXPECT_EQ("SELECTED", Page(open)["textValueHero"]["text"]);

    const Json look = Read(dir / "look.json");
    EXPECT_EQ("002", Page(look)["codeHeroChoose"]);
    EXPECT_EQ("5000", Page(look)["textValueHero"]["text"]);
    // rfind with start position 0 can match only at the very beginning, so this tests how the note
    // starts and leaves the rest of its text open.
    EXPECT_EQ(0, Page(look)["textNoteHero"].get<std::string>().rfind("Name: Tom", 0));
    EXPECT_EQ("002", Page(look)["preview"]["code"]);
    EXPECT_EQ("QZT-Hero", Page(look)["preview"]["layer"]);
    // The highlight follows the character being looked at, although nothing has been bought yet.
    EXPECT_TRUE((*Entry(look, "entriesHero", "002"))["highlighted"]);
    EXPECT_FALSE((*Entry(look, "entriesHero", "001"))["highlighted"]);

    const Json bought = Read(dir / "bought.json");
    EXPECT_EQ(0, bought["modules"]["totalCoin"]);
    EXPECT_EQ("over", bought["modules"]["statusGame"]);
    EXPECT_EQ("SELECTED", Page(bought)["textValueHero"]["text"]);
    EXPECT_EQ("0", Page(bought)["textCoin"]);

    const Json menu = Read(dir / "menu.json");
    EXPECT_FALSE(Page(menu)["shown"]);
    EXPECT_EQ("containMainGame", menu["page"]["container"]);
    EXPECT_EQ("002", menu["hero"]["idHero"]) << "the run is rebuilt with the new character";
    EXPECT_EQ("menu", menu["modules"]["statusGame"]);

    // Read back after the run: the first character stays owned and the new code is added behind
    // it, separated by a semicolon.
    EXPECT_EQ("001;002", Saved(dir / "data", "SaveHeroUnlock"));
    EXPECT_EQ("002", Saved(dir / "data", "SaveBodyHero"));
    EXPECT_EQ("0", Saved(dir / "data", "SaveCoin"));
}

TEST(HeroPageScenario, TheBoardOfTheFirstGameOverIsChosenForFreeAndRiddenInTheNextRun) {
    const fs::path dir = Dir("board");
    SeedStore(dir / "data", [] {
        Modules::totalSkis = 3;
        Modules::SaveSkis();
    });
    // A run to its crash: the revive is answered (too few keys, then a tap outside), the
    // first game over's bonus dialog closed and the result page left for the menu, as often as
    // needed until 60 s; then the characters page.
    std::string script = "at 3.6 click Menu/TapToPlay\n";
    // The rounds start at 4.0 s, 4.2 s and so on up to 4 + 0.2 * 279 = 59.8 s, so the last press
    // falls at 59.99 s, before the dump at 60.5 s. Either result page may be up, so both home
    // buttons are pressed at the same moment.
    for (int i = 0; i < 280; ++i) {
        const double t = 4 + 0.2 * i;
        // One round takes about 230 characters. snprintf would cut a longer one short and so lose
        // its last presses; enlarge this when adding lines.
        char lines[512];
        std::snprintf(lines, sizeof lines,
                      "at %.2f click MessageSaveMe/Box/ButtonSaveMe\nat %.2f click MessageBonusFirst/Box/ButtonCloseBox\n"
                      "at %.2f click MessageSaveMe/PanelOutside\nat %.2f click ContainAchievement/ButtonHome\n"
                      "at %.2f click ContainHighScore/ButtonHome\n",
                      t + 0.05, t + 0.1, t + 0.15, t + 0.19, t + 0.19);
        script += lines;
    }
    script += "at 60.5 dump DIR/menu.json\n"
              "at 60.6 click ButtonHero\n"
              "at 60.7 click HeroTabHoverboard\n"
              "at 61.1 click Skis002\n"
              "at 61.2 dump DIR/look.json\n"
              "at 61.3 click SkisBuy\n"
              "at 61.4 dump DIR/chosen.json\n"
              "at 61.5 click HeroPlay\n"
              "at 64 doubletap\n"
              "at 64.3 dump DIR/run.json\n"
              "at 64.4 quit\n";
    RunProgram(dir, script);  // the presses that find no button make the exit status 1
    const Json menu = Read(dir / "menu.json");
    // Everything below needs the run to be over: the later clicks are meant for the menu and the
    // characters page.
    ASSERT_EQ("menu", menu["modules"]["statusGame"]) << "the run and its result pages are over by then";
    ASSERT_EQ(1, menu["modules"]["bonusFirst"]);
    // The balance after a run is not known beforehand, so it is noted here and compared once the
    // board is chosen.
    const int coins = menu["modules"]["totalCoin"];

    const Json look = Read(dir / "look.json");
    EXPECT_EQ("hoverboard", Page(look)["tab"]);
    // UNLOCKED means owned but not in use; choosing the board turns the same label into SELECTED.
    EXPECT_EQ("UNLOCKED", Page(look)["textValueSkis"]["text"]) << "the bonus board";
    EXPECT_EQ("002", Page(look)["preview"]["board"]);
    EXPECT_TRUE(Page(look)["preview"]["ridesBoard"]);
    EXPECT_EQ(0, Page(look)["textNoteSkis"].get<std::string>().rfind("Outspace SL", 0));

    const Json chosen = Read(dir / "chosen.json");
    EXPECT_EQ("SELECTED", Page(chosen)["textValueSkis"]["text"]);
    EXPECT_EQ(coins, chosen["modules"]["totalCoin"]) << "an unlocked board costs nothing";
    EXPECT_EQ("002", chosen["modules"]["codeSkisUse"]);

    const Json run = Read(dir / "run.json");
    EXPECT_EQ("play", run["modules"]["statusGame"]);
    EXPECT_EQ("002", run["modules"]["codeSkisUse"]);
    const Json& carried = run["hero"]["carried"];
    // Searches the whole list, so the place of the board among the carried things does not matter.
    EXPECT_NE(carried.end(), std::find(carried.begin(), carried.end(), Json("Skis"))) << carried.dump();
    EXPECT_EQ("002", Saved(dir / "data", "SaveSkisHero"));
}

TEST(HeroPageScenario, HandEditedStoresBuyNothingForFree) {
    struct Case {
        const char* name;
        const char* unlock;  // raw "SaveHeroUnlock"
        const char* use;     // raw "SaveBodyHero"
        const char* coins;   // raw "SaveCoin"
    };
    // "junk" has an empty entry, the unknown code 999, a repeated 002 and a negative balance.
    // "huge" has separators without a single code, a known character that is not owned, and a
    // balance too large even for 64 bits.
    for (const Case& c : {Case{"junk", "001;;999;002;002", "999", "-500"},
                          Case{"huge", ";;", "007", "99999999999999999999"}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Dir(std::string("edited-") + c.name);
        SeedStore(dir / "data", [&] {
            // Written as raw text past the Modules setters, so the values reach the store just as
            // a hand edit would put them.
            SaveLoadData::SaveData("SaveHeroUnlock", c.unlock, true);
            SaveLoadData::SaveData("SaveBodyHero", c.use, true);
            SaveLoadData::SaveData("SaveCoin", c.coins, true);
        });
        ASSERT_TRUE(RunProgram(dir, "at 3.3 click ButtonHero\n"
                                    "at 4 dump DIR/open.json\n"
                                    "at 4.1 click Hero009\n"
                                    "at 4.2 click HeroBuy\n"
                                    "at 4.4 dump DIR/after.json\n"
                                    "at 4.5 quit\n"));
        const Json open = Read(dir / "open.json");
        const Json after = Read(dir / "after.json");
        ASSERT_TRUE(Page(open)["shown"]);
        EXPECT_EQ("001", open["modules"]["codeHeroUse"]) << "an item in use that is not owned or unknown";
        EXPECT_EQ("SELECTED", Page(open)["textValueHero"]["text"]);
        ASSERT_NE(nullptr, Entry(open, "entriesHero", "001"));
        EXPECT_TRUE((*Entry(open, "entriesHero", "001"))["highlighted"]);
        const Json& owned = open["modules"]["listHeroUnlock"];
        // The first character heads the owned list even for ";;", which names nobody.
        EXPECT_EQ("001", owned[0]);
        // Read as long long so that a balance beyond the int range would be seen by the bounds
        // below instead of wrapping into them.
        const long long coins = open["modules"]["totalCoin"].get<long long>();
        EXPECT_GE(coins, 0);
        EXPECT_LE(coins, INT_MAX);
        const long long left = after["modules"]["totalCoin"].get<long long>();
        // The test leaves open which legal balance a bad text turns into and judges both outcomes.
        // From INT_MAX, 2147483647, the purchase must leave 2147458647; from 0 it must be refused
        // and change nothing.
        if (coins >= 25000) {
            EXPECT_EQ(coins - 25000, left) << "the price exactly";
            EXPECT_EQ("009", after["modules"]["codeHeroUse"]);
        } else {
            EXPECT_EQ(coins, left);
            EXPECT_EQ("NOT ENOUGH", Page(after)["textValueHero"]["text"]);
            EXPECT_EQ("001", after["modules"]["codeHeroUse"]);
        }
    }
}
