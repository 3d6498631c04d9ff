// The shop and the box page through the automation interface, on the program itself over
// seeded stores: ten levels of one upgrade bought in a row and the message after them, a box
// bought, opened and left, and the back key as home.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// A store with consent given, the tutorial done and what `seed` saves; the check copies are
// enciphered with this process's device identifier, as the program run next reads them.
void SeedStore(const fs::path& data, const std::function<void()>& seed) {
    // The order matters: the identifier is reset before the store opens, and the key is built from
    // it before any value is saved with a check copy.
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(data.string()));
    SaveLoadData::BuildKey();  // from this store's identifier, not an earlier program's
    // Clears what an earlier scenario in this process left in the globals, so the store receives
    // the defaults plus what the seed sets.
    Modules::ResetToDefaults();
    SettingsStore::SetInt("dialog_save", 1);
    Modules::gameGuide = "NO", Modules::SaveGameGuide();
    seed();
    SettingsStore::Save();
    // Saved and closed here so that the program can open the same folder itself.
    SettingsStore::Close();
    // The seeded values are wiped from memory again; whatever the program then shows must have
    // come from the store and not from globals still set in this process.
    Modules::ResetToDefaults();
}

// Runs `script` (DIR stands for the folder) on a store seeded by `seed`, writing the last frame
// to `screenshot` when given; false when the program did not end well.
bool Play(const fs::path& dir, const std::function<void()>& seed, std::string script, const std::string& screenshot = "") {
    SeedStore(dir / "data", seed);
    // Each DIR is replaced wherever it stands, so a script must not use those three capitals in a
    // node name.
    for (size_t at; (at = script.find("DIR")) != std::string::npos;) script.replace(at, 3, dir.string());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before RunApp reads it.
    std::ofstream(dir / "script.txt") << script;
    std::string error;
    bool help = false;
    // All scenarios run with the same seed, but the tests still work out what they expect of a box
    // prize from the dump and do not assume a certain one.
    std::vector<std::string> args = {"--headless", "--quiet", "--seed", "5", "--data-dir", (dir / "data").string(),
                                     "--script", (dir / "script.txt").string()};
    if (!screenshot.empty()) args.insert(args.end(), {"--screenshot", screenshot});
    auto options = ParseOptions(args, error, help);
    EXPECT_TRUE(options) << error;
    // The test on options comes first, so refused arguments return false without dereferencing an
    // empty optional.
    return options && RunApp(*options) == 0;
}

// With exceptions turned off, text that is not JSON yields a discarded value here instead of
// throwing out of the parse.
Json ReadDump(const fs::path& file) { return Json::parse(ReadFile(file), nullptr, false); }

// The result refers into the dump, which must outlive it. When no entry has the code, a static
// null is returned, because a reference to a local would dangle.
const Json& Upgrade(const Json& dump, int code) {
    for (const Json& entry : dump["shop"]["shopPage"]["upgrades"])
        if (entry["codeItem"] == code) return entry;
    static const Json none;
    return none;
}

// Works like Upgrade on the consumables list; the two lists number their codes separately, so code
// 2 means different things in each.
const Json& Item(const Json& dump, int code) {
    for (const Json& entry : dump["shop"]["shopPage"]["items"])
        if (entry["codeItem"] == code) return entry;
    static const Json none;
    return none;
}
}  // namespace

TEST(ShopScenario, TenLevelsInARowSpendEverythingThenTheEntrySaysNotEnoughCoin) {
    const fs::path dir = TempDir("shop-ladder");
    std::ostringstream script;
    script << "at 3.5 click ButtonShop\n"
              "at 3.6 dump DIR/items.json\n"
              "at 3.8 click ShopTabUpgrades\n";
    // The ten clicks fall at 4.0, 4.2 and so on up to 5.8, all before the dump at 6.5.
    for (int i = 0; i < 10; ++i) script << "at " << 4 + 0.2 * i << " click Upgrade0/ButtonBuy\n";
    script << "at 6.5 dump DIR/ladder.json\n"
              "at 6.6 click Upgrade0/ButtonBuy\n"
              "at 6.7 dump DIR/message.json\n"
              "at 8 dump DIR/after.json\n"
              "at 8.1 key back\n"
              "at 8.3 dump DIR/home.json\n"
              "at 8.4 quit\n";
    // 511500 is exactly 500 + 1000 + 2000 and so on up to 256000, the ten prices of one upgrade,
    // so the last purchase leaves 0 coins.
    ASSERT_TRUE(Play(dir, [] { Modules::totalCoin = 511500, Modules::SaveCoin(); }, script.str()));

    const Json items = ReadDump(dir / "items.json");
    EXPECT_EQ(true, items["shop"]["shopPage"]["shown"]) << "the page opens in the frame of the click";
    EXPECT_EQ("items", items["shop"]["shopPage"]["tab"]);
    EXPECT_EQ("511500", items["shop"]["shopPage"]["counters"]["coin"]);
    EXPECT_EQ("400", Item(items, 2)["price"]);
    EXPECT_EQ("Total: 5", Item(items, 2)["count"]);
    EXPECT_EQ("Use right after purchase", Item(items, 3)["count"]);

    const Json ladder = ReadDump(dir / "ladder.json");
    EXPECT_EQ("upgrades", ladder["shop"]["shopPage"]["tab"]);
    EXPECT_EQ(0, ladder["modules"]["totalCoin"]);
    // The level and the coins are each checked in memory and in the store, because a purchase that
    // forgot to save would still look right on the page.
    EXPECT_EQ(10, ladder["modules"]["levelUpgradeRocket"]);
    EXPECT_EQ("10", ladder["store"]["SaveLevelRocket"]);
    EXPECT_EQ("0", ladder["store"]["SaveCoin"]);
    EXPECT_EQ("0", ladder["shop"]["shopPage"]["counters"]["coin"]);
    // After level 10 the label stays at the cap of 256000 and does not double to 512000.
    EXPECT_EQ("256000", Upgrade(ladder, 0)["price"]);
    EXPECT_EQ(1.0, Upgrade(ladder, 0)["fill"]);
    EXPECT_EQ("500", Upgrade(ladder, 1)["price"]) << "the other entries stay";

    // Taken 0.1 s after the eleventh press, while the message still covers the bar.
    const Json message = ReadDump(dir / "message.json");
    EXPECT_EQ("Not enough coin", Upgrade(message, 0)["message"]);
    EXPECT_EQ(Json::array({255, 0, 0}), Upgrade(message, 0)["messageColor"]);
    EXPECT_EQ(false, Upgrade(message, 0)["barShown"]);

    // Taken 1.4 s after that press, when the one-second message has ended and the bar is back.
    const Json after = ReadDump(dir / "after.json");
    EXPECT_EQ(false, Upgrade(after, 0)["messageShown"]);
    EXPECT_EQ(true, Upgrade(after, 0)["barShown"]);
    // Compared with the dump made before the first purchase, so the test holds whatever colour the
    // entry has of its own.
    EXPECT_EQ(Upgrade(items, 0)["messageColor"], Upgrade(after, 0)["messageColor"]);

    const Json home = ReadDump(dir / "home.json");
    EXPECT_EQ("containMainGame", home["page"]["container"]) << "the back key goes home";
    EXPECT_EQ(Json::array(), home["page"]["dialogs"]) << "and does nothing else in the same press";
}

TEST(ShopScenario, ABoughtBoxOpensShowsItsPrizeAndReturnsToTheShop) {
    const fs::path dir = TempDir("shop-box");
    // 800 coins pay for exactly one box. The back key taps at 3.8, which puts the prize at 4.3,
    // between the dumps at 4.2 and 4.4. The click at 4.1 falls inside the one-second lock, which
    // ends at 4.8, so the click at 4.9 is the first that can leave the page.
    ASSERT_TRUE(Play(dir, [] { Modules::totalCoin = 800, Modules::SaveCoin(); },
                     "at 3.5 click ButtonShop\n"
                     "at 3.6 click BuyItem3/ButtonBuy\n"
                     "at 3.7 dump DIR/closed.json\n"
                     "at 3.8 key back\n"  // the back key taps
                     "at 4.1 click OpenBoxTap\n"
                     "at 4.2 dump DIR/opening.json\n"
                     "at 4.4 dump DIR/open.json\n"
                     "at 4.9 click OpenBoxTap\n"
                     "at 5.0 dump DIR/back.json\n"
                     "at 5.1 quit\n"));
    const Json closed = ReadDump(dir / "closed.json");
    const Json& box = closed["shop"]["openBox"];
    EXPECT_EQ("containOpenBox", closed["page"]["container"]);
    EXPECT_EQ(true, box["boxShown"]);
    EXPECT_EQ("Tap to open!", box["status"]);
    EXPECT_EQ(false, box["titleShown"]);
    // The counter shows 800 less the price, even if the prize was coins and has already been added
    // to the total.
    EXPECT_EQ("0", box["counters"]["coin"]);
    EXPECT_EQ("ShopItems", box["nextPageOpenBox"]);
    // Paid and credited in one save before the tap: the page shows the balance before the prize.
    EXPECT_EQ(std::to_string(closed["modules"]["totalCoin"].get<int>()), closed["store"]["SaveCoin"]);

    const Json opening = ReadDump(dir / "opening.json");
    EXPECT_EQ(false, opening["shop"]["openBox"]["openDone"]) << "the prize comes 0.5 s after the tap";
    EXPECT_EQ(false, opening["shop"]["openBox"]["allowTap"]);
    EXPECT_EQ("containOpenBox", opening["page"]["container"]) << "a second tap within 1 s does nothing";

    const Json open = ReadDump(dir / "open.json");
    const Json& prize = open["shop"]["openBox"];
    EXPECT_EQ(true, prize["openDone"]);
    EXPECT_EQ(true, prize["titleShown"]);
    EXPECT_EQ("Tap to continue", prize["status"]);
    EXPECT_EQ(false, prize["boxShown"]) << "the box goes 0.4 s after it opens";
    // The prize is whatever the run rolled, so the expected title is put together from the dumped
    // index and amount.
    const int index = prize["prizeIndex"], amount = prize["prizeAmount"];
    const char* names[] = {"COIN PACKAGE", "KEY PACKAGE", "HOVERBOARD", "HEADSTART", "SCOREBOOSTER"};
    // This has to be a fatal check, because the index is used on the names array in the next line.
    ASSERT_TRUE(index >= 0 && index < 5);
    // Coins and keys are titled like "200 COIN PACKAGE", the three countable items like "3x
    // HOVERBOARD", so the "x" starts at index 2.
    EXPECT_EQ(std::to_string(amount) + (index >= 2 ? "x " : " ") + names[index], prize["title"]);

    const Json back = ReadDump(dir / "back.json");
    EXPECT_EQ("containShopItem", back["page"]["container"]);
    // Compared with the totals in memory and not with fixed numbers, since the prize may have
    // changed either count.
    EXPECT_EQ(std::to_string(back["modules"]["totalCoin"].get<int>()), back["shop"]["shopPage"]["counters"]["coin"])
        << "fresh counters";
    EXPECT_EQ(std::to_string(back["modules"]["totalKey"].get<int>()), back["shop"]["shopPage"]["counters"]["key"]);
}

// Pictures for people to look at (printed paths): both tabs, a red message and the box closed
// and open.
TEST(ShopScenario, PicturesOfBothTabsAMessageAndTheBox) {
    struct Shot {
        const char* name;
        int coins;
        const char* script;
    };
    // The quit times catch a passing state. With 600 coins the first click on Upgrade2 costs 500,
    // and the second is refused at 3.8, so its message is still up at 4.5. The opened box is
    // tapped at 3.8 and shows its prize from 4.3, before the quit at 4.6.
    for (const Shot& shot : {Shot{"shop_items", 0, "at 3.5 click ButtonShop\nat 3.7 click BuyItem4/ButtonBuy\nat 4 quit\n"},
                             Shot{"shop_upgrades", 600, "at 3.5 click ButtonShop\nat 3.6 click ShopTabUpgrades\n"
                                                        "at 3.7 click Upgrade2/ButtonBuy\nat 3.8 click Upgrade2/ButtonBuy\n"
                                                        "at 3.9 click Upgrade0/ButDown\nat 4.5 quit\n"},
                             Shot{"box_closed", 800, "at 3.5 click ButtonShop\nat 3.6 click BuyItem3/ButtonBuy\nat 4 quit\n"},
                             Shot{"box_open", 800, "at 3.5 click ButtonShop\nat 3.6 click BuyItem3/ButtonBuy\n"
                                                   "at 3.8 click OpenBoxTap\nat 4.6 quit\n"}}) {
        SCOPED_TRACE(shot.name);
        const fs::path dir = TempDir(std::string("shop-picture-") + shot.name);
        const fs::path png = dir / (std::string(shot.name) + ".png");
        const int coins = shot.coins;
        ASSERT_TRUE(Play(dir, [coins] { Modules::totalCoin = coins, Modules::SaveCoin(); }, shot.script, png.string()));
        // This only rules out an empty or stunted file; the picture itself is left to the person
        // looking at it.
        EXPECT_GT(fs::file_size(png), 1000u);
        std::printf("[ screenshot ] %s\n", png.c_str());
    }
}

TEST(ShopScenario, AHandEditedStoreNeitherWrapsNorSellsForNegativePrices) {
    const fs::path dir = TempDir("shop-edited");
    ASSERT_TRUE(Play(dir,
                     [] {
                         // The odd values are saved through SaveData with the same paired flag the
                         // game's own checked values are read with, so they reach the range
                         // handling and are not turned away for a missing check copy.
                         for (auto [key, value] : {std::pair{"SaveCoin", "99999999999999999999"}, {"SaveLevelRocket", "-3"},
                                                   {"SaveLevelPower", "25"}, {"SaveHeadStart", "12"}, {"SaveSkis", "-5"},
                                                   {"SaveKey", "2147483647"}})
                             SaveLoadData::SaveData(key, value, true);
                     },
                     "at 3.5 click ButtonShop\n"
                     "at 3.6 click ShopTabUpgrades\n"
                     "at 3.7 dump DIR/edited.json\n"
                     "at 3.8 click Upgrade1/ButtonBuy\n"
                     "at 3.9 click ShopTabItems\n"
                     "at 4.0 click BuyItem4/ButtonBuy\n"
                     "at 4.1 click BuyItem3/ButtonBuy\n"
                     "at 4.2 dump DIR/bought.json\n"
                     "at 4.3 quit\n"));
    const Json edited = ReadDump(dir / "edited.json");
    EXPECT_EQ(INT_MAX, edited["modules"]["totalCoin"]) << "twenty digits saturate";
    EXPECT_EQ("500", Upgrade(edited, 0)["price"]) << "level -3 reads as 0";
    EXPECT_EQ(0.0, Upgrade(edited, 0)["fill"]);
    EXPECT_EQ("256000", Upgrade(edited, 1)["price"]) << "level 25 reads as the top";
    EXPECT_EQ(1.0, Upgrade(edited, 1)["fill"]);
    // The stored -5 is read as no hoverboards at all.
    EXPECT_EQ(0, edited["modules"]["totalSkis"]);

    const Json bought = ReadDump(dir / "bought.json");
    // The coins would have covered the price, so it is the level read as 10 that stops the
    // purchase.
    EXPECT_EQ(10, bought["modules"]["levelUpgradePower"]) << "no level past the top";
    EXPECT_EQ(12, bought["modules"]["totalHeadStart"]) << "above the limit: nothing bought, nothing lowered";
    const int coins = bought["modules"]["totalCoin"], keys = bought["modules"]["totalKey"];
    // The three presses are an upgrade at the top, a head start over its limit and a box. Charging
    // for either of the first two would take the coins below this bound. The upper end is left
    // open because the prize may be coins, which are added back and stop at INT_MAX.
    EXPECT_GE(coins, INT_MAX - 800) << "only the box was paid";
    EXPECT_LE(coins, INT_MAX);
    // The store held INT_MAX keys, so a key prize added without a cap would have turned the count
    // negative.
    EXPECT_GE(keys, 0) << "a prize on a full count does not wrap";
    EXPECT_EQ(true, bought["shop"]["openBox"]["shown"]);
}

TEST(ShopScenario, RankHomeAndPlayLeaveTheShop) {
    const fs::path dir = TempDir("shop-navigation");
    // Home is reached in two ways, from the leaderboard's own button and from the shop's. The path
    // before the slash picks the button under that container, since a bare ButtonHome would not
    // say which one is meant.
    ASSERT_TRUE(Play(dir, [] {},
                     "at 3.5 click ButtonShop\n"
                     "at 3.6 click ShopRank\n"
                     "at 3.65 dump DIR/rank.json\n"
                     "at 3.7 click ContainAchievement/ButtonHome\n"
                     "at 3.9 click ButtonShop\n"
                     "at 4.0 click ShopHome\n"
                     "at 4.05 dump DIR/home.json\n"
                     "at 4.1 click ButtonShop\n"
                     "at 4.2 click ShopPlay\n"
                     "at 4.25 dump DIR/play.json\n"
                     "at 4.7 dump DIR/run.json\n"
                     "at 4.8 quit\n"));
    EXPECT_EQ("containAchievement", ReadDump(dir / "rank.json")["page"]["container"]);
    const Json home = ReadDump(dir / "home.json");
    EXPECT_EQ("containMainGame", home["page"]["container"]);
    EXPECT_EQ(true, home["page"]["menuShown"]);
    // Play ends on the same container as home, so menuShown is what tells the two apart.
    const Json play = ReadDump(dir / "play.json");
    EXPECT_EQ("containMainGame", play["page"]["container"]);
    EXPECT_EQ(false, play["page"]["menuShown"]) << "play starts the run without a tap";
    // Looked at 0.5 s after the press; the check asks only that the menu state is left, not which
    // state the run has reached by then.
    EXPECT_NE("menu", ReadDump(dir / "run.json")["modules"]["statusGame"]);
}

TEST(ShopScenario, ABoosterBoughtEarlierDoublesTheMultiplierInTheNextRun) {
    const fs::path dir = TempDir("shop-booster");
    // The booster is refused outside play, so its click waits until 2.2 s after the run was
    // started.
    ASSERT_TRUE(Play(dir, [] { Modules::totalScoreBooster = 1, Modules::SaveScoreBooster(); },
                     "at 3.5 click Menu/TapToPlay\n"
                     "at 5.6 dump DIR/play.json\n"
                     "at 5.7 click ContainButtonBuy/scoreBooster\n"
                     "at 6.2 dump DIR/boosted.json\n"
                     "at 6.3 quit\n"));
    const Json play = ReadDump(dir / "play.json");
    // Fatal, because the multiplier checks below mean nothing unless the run is really in play.
    ASSERT_EQ("play", play["modules"]["statusGame"]);
    EXPECT_EQ("x1", play["page"]["labels"]["multiplier"]);
    const Json boosted = ReadDump(dir / "boosted.json");
    EXPECT_EQ("x2", boosted["page"]["labels"]["multiplier"]);
    EXPECT_EQ(0, boosted["modules"]["totalScoreBooster"]);
    // The spent booster must be gone from the store as well, or the next start would give it back.
    EXPECT_EQ("0", boosted["store"]["SaveScoreBooster"]);
}

TEST(ShopScenario, TheCaptionsFollowTheLanguageAndTheShownTabIsLit) {
    const fs::path dir = TempDir("shop-language");
    ASSERT_TRUE(Play(dir,
                     [] {
                         // The automatic language check is switched off along with setting the
                         // index, so that the saved choice is the one that counts.
                         Modules::autoCheckLang = 0, Modules::SaveCheckLanguage();
                         Modules::indexLanguage = 1, Modules::SaveSettingValue();  // Russian
                     },
                     "at 3.5 click ButtonShop\n"
                     "at 3.6 dump DIR/items.json\n"
                     "at 3.7 click ShopTabUpgrades\n"
                     "at 3.8 dump DIR/upgrades.json\n"
                     "at 3.9 quit\n"));
    // This copies the page out of the dump; a reference would point into a temporary that is gone
    // after this line.
    const Json items = ReadDump(dir / "items.json")["shop"]["shopPage"];
    EXPECT_EQ("РЕЙТИНГ", items["captions"]["rank"]);
    EXPECT_EQ("В МЕНЮ", items["captions"]["home"]);
    const Json upgrades = ReadDump(dir / "upgrades.json")["shop"]["shopPage"];
    EXPECT_EQ("upgrades", upgrades["tab"]);
    EXPECT_NE(items["tabColors"]["items"], items["tabColors"]["upgrades"]) << "one tab is lit";
    // The colours are compared between the two dumps instead of with fixed values: the lit look
    // passes from the first tab to the second, and the unlit one goes the other way.
    EXPECT_EQ(items["tabColors"]["items"], upgrades["tabColors"]["upgrades"]) << "the lit look moves with the tab";
    EXPECT_EQ(items["tabColors"]["upgrades"], upgrades["tabColors"]["items"]);
}
