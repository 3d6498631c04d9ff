// The two dialogs through the automation interface, on the program itself: an offer shown with
// APPLY on a fresh install, taken, cancelled and the next one taken; a second start loads it back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/missions/Missions.h"
#include "platform/core/core.h"

namespace {
namespace fs = std::filesystem;

// Runs the program on `dir`/data at 14 March 2025 with `script` (DIR stands for `dir`); false
// when it did not end well.
bool RunProgram(const fs::path& dir, std::string script) {
    // The search starts again from the front after each replacement, so the path of the directory
    // must not itself contain DIR, or the loop would not end.
    for (size_t at; (at = script.find("DIR")) != std::string::npos;) script.replace(at, 3, dir.string());
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // on disk before the program opens it.
    std::ofstream(dir / "script.txt") << script;
    std::string error;
    bool help = false;
    // Seed and date are fixed so that the offers come out the same on each run. The data directory
    // outlives the call, so a second call with the same directory starts from what the first one
    // saved.
    auto options = ParseOptions({"--headless", "--quiet", "--seed", "3", "--date", "2025-03-14", "--data-dir",
                                 (dir / "data").string(), "--script", (dir / "script.txt").string()},
                                error, help);
    EXPECT_TRUE(options) << error;
    // Testing the options first means a failed parse returns false instead of reading an empty
    // optional.
    return options && RunApp(*options) == 0;
}

Json Part(const fs::path& file) { return Json::parse(ReadFile(file), nullptr, false)["missions"]; }

std::string FieldOf(const Json& value, int index) {
    return value.is_string() ? std::string(Missions::Field(value.get<std::string>(), index)) : "<none>";
}

// One row for each dialog, so the same clicks and checks run on both: the button names go into the
// script, the other names are keys in the dumped JSON.
struct Kind {
    const char* button;
    const char* prefix;  // of the dialog's buttons
    const char* dialog;  // in the dump
    const char* use;
    const char* next;
};
}  // namespace

// The same button is clicked three times: at 4.6 it takes offer 0, at 5.1 it cancels it, at 5.2 it
// takes offer 1. A dump after each click catches the state before the next one.
TEST(MissionsScenario, AFreshInstallTakesCancelsAndTakesTheNextOffer) {
    for (const Kind& kind : {Kind{"ButtonMissions", "Missions", "missionsDialog", "dataMissionsUse", "dataMissionsNew"},
                             Kind{"ButtonChallenge", "Challenge", "challengeDialog", "dataChallengeUse", "dataChallengeNew"}}) {
        SCOPED_TRACE(kind.button);
        // The prefix keeps the two dialogs in separate directories, so the second pass does not
        // start on data saved by the first.
        const fs::path dir = TempDir(std::string("missions-scenario-") + kind.prefix);
        const std::string b = std::string(kind.prefix);
        ASSERT_TRUE(RunProgram(dir, "at 0.2 click GDmenu/ButtonAccept\n"
                             "at 4 click " + std::string(kind.button) + "\n"
                             "at 4.5 dump DIR/offer.json\n"
                             "at 4.6 click " + b + "ApplyCancel\n"
                             "at 5 dump DIR/taken.json\n"
                             "at 5.1 click " + b + "ApplyCancel\n"
                             "at 5.15 dump DIR/cancelled.json\n"
                             "at 5.2 click " + b + "ApplyCancel\n"
                             "at 5.3 dump DIR/next.json\n"
                             "at 5.5 click " + b + "Close\n"
                             "at 6 quit\n"));
        const Json offer = Part(dir / "offer.json");
        EXPECT_EQ(true, offer[kind.dialog]["shown"]);
        EXPECT_EQ(true, offer[kind.dialog]["parentContent"]);
        EXPECT_EQ(false, offer[kind.dialog]["textNoContent"]);
        EXPECT_EQ("APPLY", offer[kind.dialog]["textApplyCancel"]);
        EXPECT_EQ("", offer[kind.use]);
        EXPECT_EQ("20250314", FieldOf(offer[kind.next], 0));
        EXPECT_EQ("0", FieldOf(offer[kind.next], 1));
        EXPECT_EQ(false, offer["panelMissions"]["shown"]) << "no run panel in the menu";
        EXPECT_EQ(false, offer["panelChallenge"]["shown"]);

        const Json taken = Part(dir / "taken.json");
        // Taking an offer moves its string over unchanged, date and index included.
        EXPECT_EQ(offer[kind.next], taken[kind.use]);
        EXPECT_EQ("CANCEL", taken[kind.dialog]["textApplyCancel"]);
        EXPECT_EQ("1", FieldOf(taken[kind.next], 1)) << "the next offer is ready";

        const Json cancelled = Part(dir / "cancelled.json");
        EXPECT_EQ("", cancelled[kind.use]);
        EXPECT_EQ("APPLY", cancelled[kind.dialog]["textApplyCancel"]);
        EXPECT_EQ(true, cancelled[kind.dialog]["parentContent"]) << "the cancelled details stay";

        const Json next = Part(dir / "next.json");
        // The cancelled offer 0 does not come back: the third click takes index 1, the very string
        // that stood as the next offer in taken.json.
        EXPECT_EQ("1", FieldOf(next[kind.use], 1));
        EXPECT_EQ(taken[kind.next], next[kind.use]);
        EXPECT_EQ("CANCEL", next[kind.dialog]["textApplyCancel"]);
        // The two kinds show different fields: a mission its count from field 3 with an x before
        // it, so a count of 5 reads x5, and a challenge its word from field 2.
        if (std::string(kind.prefix) == "Missions")
            EXPECT_EQ("x" + FieldOf(next[kind.use], 3), next[kind.dialog]["numRequire"]) << "the one now active";
        else
            EXPECT_EQ(FieldOf(next[kind.use], 2), next[kind.dialog]["textValueText"]) << "the one now active";

        // A second start loads it back.
        ASSERT_TRUE(RunProgram(dir, "at 4 dump DIR/again.json\nat 4.1 quit\n"));
        const Json again = Part(dir / "again.json");
        EXPECT_EQ(next[kind.use], again[kind.use]);
        // Offer 0 was cancelled and offer 1 is active, so the one waiting after the restart is
        // index 2.
        EXPECT_EQ("2", FieldOf(again[kind.next], 1));
    }
}
