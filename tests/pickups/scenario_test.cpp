// Pick-ups through the automation interface: the program headless from the loading scene with
// the tutorial done, a tap in the menu to run, then double taps, a crash and coins, as a
// player's dumps would show them.

#include "hero/hero_fixture.h"

namespace {
// Scans the dump's panels in order and returns the first of that kind, or nullptr when none is
// shown. The pointer leads into the dump itself, so it is valid only as long as the run that holds
// the dump.
const Json* PanelOf(const Json& dump, const char* kind) {
    for (const Json& p : dump["panels"])
        if (p["codeItemNow"] == kind) return &p;
    return nullptr;
}
}  // namespace

TEST(PickupsScenario, ADoubleTapStartsTheHoverboardOnceAndItIsSaved) {
    ScenarioRun run = RunScenario("pickups-board", "at 1 tap 225 400\nat 1.3 doubletap\nat 1.5 dump board\n"
                                                   "at 1.6 doubletap\nat 1.8 dump again\nat 1.9 quit\n");
    ASSERT_EQ(0, run.status);
    const Json& board = run["board"];
    ASSERT_EQ("play", board["modules"]["statusGame"]);
    EXPECT_TRUE(board["modules"]["useSkis"].get<bool>());
    // One board is spent by the double tap, and the panel's Number below must agree with what is
    // left.
    EXPECT_EQ(4, board["modules"]["totalSkis"]);
    const Json* panel = PanelOf(board, "hoverboard");
    ASSERT_TRUE(panel) << board["panels"].dump();
    EXPECT_EQ(1, (*panel)["numberSlot"]) << "a fresh store owns head starts: the right column";
    EXPECT_EQ("4", (*panel)["Number"]);
    EXPECT_EQ(Json::array({"Skis"}), board["hero"]["carried"]);
    // The store on disk holds the board spent, with its check copy.
    bool saved = false;
    // The stored value may be a number or text, so both forms of 4 are accepted. If the key is
    // absent, saved stays false and the test fails.
    for (const auto& [key, value] : board["store"].items())
        if (key == "SaveSkis") saved = value == 4 || value == "4";
    EXPECT_TRUE(saved) << board["store"].dump().substr(0, 400);
    EXPECT_EQ(4, run["again"]["modules"]["totalSkis"]) << "a second double tap while riding does nothing";
    EXPECT_EQ(1u, run["again"]["panels"].size());
}

TEST(PickupsScenario, TheHoverboardTakesTheSecondChunksTrainAndTheRunGoesOn) {
    // The two dumps are 0.6 s apart, twice the 0.3 s a panel takes to close, so the later one must
    // show the board's panel gone.
    ScenarioRun run = RunScenario("pickups-crash", "at 1 tap 225 400\nat 1.2 doubletap\nat 2.6 dump after\n"
                                                   "at 3.2 dump later\nat 3.3 quit\n");
    ASSERT_EQ(0, run.status);
    const Json& after = run["after"];
    EXPECT_EQ("play", after["modules"]["statusGame"]) << "the board took the crash";
    EXPECT_FALSE(after["modules"]["useSkis"].get<bool>());
    EXPECT_EQ(2, after["modules"]["distanceEnemy"]);
    // Whatever is left ahead without a kind is an obstacle, and after the crash none may remain
    // within 50 units.
    for (const Json& a : after["track"]["ahead"]) {
        if (a.contains("kind")) continue;  // a collectible
        EXPECT_GT(a["z"].get<float>(), 50.0f) << "cleared near the hero: " << a.dump();
    }
    EXPECT_TRUE(run["later"]["panels"].empty()) << "the board's panel closed";
    EXPECT_TRUE(run["later"]["hero"]["carried"].empty());
    EXPECT_EQ("play", run["later"]["modules"]["statusGame"]);
}

TEST(PickupsScenario, CoinsRunThroughAreCountedOnTheLabel) {
    int best = 0;
    // The empty entry stays in the starting lane. Coins need not lie in all three lanes, so the
    // best count decides and a lane with none still passes.
    for (const char* lane : {"", "at 1.05 swipe left\n", "at 1.05 swipe right\n"}) {
        // The double tap puts the hero on a hoverboard, which takes a crash that would otherwise
        // end the run before the dump at 4 s.
        ScenarioRun run = RunScenario("pickups-coins", std::string("at 1 tap 225 400\n") + lane +
                                                           "at 1.2 doubletap\nat 4 dump end\nat 4.1 quit\n");
        ASSERT_EQ(0, run.status);
        const Json& end = run["end"];
        const int coins = end["modules"]["coinPlayer"].get<int>();
        // The label must match the counter in each run, also when no coin was taken.
        EXPECT_EQ(std::to_string(coins), end["labels"]["textCoinPlay"]);
        best = std::max(best, coins);
    }
    EXPECT_GT(best, 0) << "some lane of the first chunks has coins";
}
