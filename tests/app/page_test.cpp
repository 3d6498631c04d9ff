// The game page through the automation interface: start-up to the menu, the run start and
// intro, the tutorial, the revive with its prices and its video, the first-game-over bonus,
// pause and count-down, home from pause, the rating prompt, the back key and the free-reward
// cool-downs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include <glm/glm.hpp>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// What a store holds before the program starts (consent given unless told otherwise).
struct Seed {
    bool consent = true;
    // A negative number means "leave the store without this value"; 0 is a real seed and is
    // written. The same holds for the best score below.
    int keys = -1, useGame = -1, bonusFirst = -1;
    float best = -1;
    bool tutorialDone = false;
    // Runs after the other seeds and before the store is saved, so it can add settings or replace
    // what they wrote.
    std::function<void()> more;
    std::string adsConfig;  // with it the ad sandbox runs, with this behaviour (JSON)
    bool brokenStore = false;  // the store's folder is a file: the store cannot open
};

// Fills the store through the game's own save methods, in the test process, and closes it again so
// that the program can open the same folder in its own process. ASSERT_TRUE leaves with a plain
// return, which is why this function has to be void.
void SeedStore(const fs::path& data, const Seed& seed) {
    // The check copies are enciphered with the device identifier, which is remembered for the
    // process: each folder gets its own, as a start of the program makes it.
    DeviceInfo::ResetForTest();
    ASSERT_TRUE(SettingsStore::Open(data.string()));
    SaveLoadData::BuildKey();  // from this folder's identifier, not an earlier folder's
    // The fields of Modules are shared by the whole test process. Resetting them before the seeds
    // keeps values from an earlier test out of this store, and the reset at the end leaves nothing
    // behind for the next one.
    Modules::ResetToDefaults();
    if (seed.consent) SettingsStore::SetInt("dialog_save", 1);
    // The comma joins both steps under the one condition: the save method takes no argument and
    // writes what the field holds, so the field is set first.
    if (seed.keys >= 0) Modules::totalKey = seed.keys, Modules::SaveKey();
    if (seed.best >= 0) Modules::totalScore = seed.best, Modules::SaveScore();
    if (seed.useGame >= 0) SettingsStore::SetInt("SaveTotalUseGame", seed.useGame);
    if (seed.tutorialDone) Modules::gameGuide = "NO", Modules::SaveGameGuide();
    if (seed.bonusFirst >= 0) Modules::bonusFirst = seed.bonusFirst, Modules::SaveBonusWinFirst();
    if (seed.more) seed.more();
    SettingsStore::Save();
    SettingsStore::Close();
    Modules::ResetToDefaults();
}

// Plays `script` (lines "at T COMMAND") on a fresh folder seeded with `seed`, with a dump
// at each of `dumpTimes`; the clock starts at a fixed date.
Played Play(const std::string& name, const Seed& seed, const std::string& script, std::vector<double> dumpTimes,
         double quitAt = -1) {
    const fs::path dir = TempDir("page-" + name);
    // A plain file takes the place of the data folder and no seed is written, so even the consent
    // flag of the seed has no effect then; a test that uses this has to click through the consent
    // panel itself.
    if (seed.brokenStore) std::ofstream(dir / "data") << "not a folder";
    else SeedStore(dir / "data", seed);
    std::ostringstream s;
    s << script;
    // Sorted so that the last element is the latest dump, from which the quit time is derived
    // below.
    std::sort(dumpTimes.begin(), dumpTimes.end());
    // The file is named after the time as std::to_string prints it, so 3.5 gives "3.500000.json".
    // The loop that reads the dumps back builds the name the same way, and the two must stay
    // alike.
    for (double t : dumpTimes) s << "at " << t << " dump " << (dir / (std::to_string(t) + ".json")).string() << "\n";
    // Without an explicit quit time the run ends 0.05 s after the latest dump: dumps at 3.7 and
    // 5.6 give a quit at 5.65. With no dumps at all it ends at 1.05.
    const double end = quitAt > 0 ? quitAt : (dumpTimes.empty() ? 1.0 : dumpTimes.back()) + 0.05;
    s << "at " << end << " quit\n";
    // Script lines must come in time order.
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream in(s.str());
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // Skips the three characters "at "; std::stod then stops at the first character that is
        // not part of the number, so "at 3.6 click Menu/TapToPlay" sorts under 3.6.
        lines.emplace_back(std::stod(line.substr(3)), line);
    }
    // The sort has to be stable: lines with equal times keep the order in which they were added,
    // the caller's commands first, then the dumps, then the quit. A click and a dump at 4.05
    // therefore show the state after the click was issued.
    std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::ofstream file(dir / "script.txt");
    for (auto& [t, line] : lines) file << line << "\n";
    // Closed by hand because the stream would otherwise live until the function returns, and the
    // program could read a script that is not fully written.
    file.close();

    std::string ads;
    // Without a configuration no ad options are passed, and the tests that run so expect that no
    // video is ready.
    if (!seed.adsConfig.empty()) {
        std::ofstream(dir / "ads.json") << seed.adsConfig;
        ads = " --ads sandbox --ads-config '" + (dir / "ads.json").string() + "'";
    }
    // Each run in a process of its own, as a player starts it: what one run leaves in the
    // process (the remembered device identifier, loaded content) cannot change the next, so
    // a run repeated with more clicks crashes at the same moment.
    const std::string command = std::string("SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '") + TROLVANE_PROGRAM +
                                "' --headless --quiet --seed 3 --date 2026-12-23T10:00:00 --data-dir '" +
                                (dir / "data").string() + "' --script '" + (dir / "script.txt").string() + "'" + ads + " 2>/dev/null";
    Played run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked. The result
    // is -1 when the shell did not exit normally, which can't be mistaken for the 0 or 1 the tests
    // expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Reads the dumps back under the times the caller asked for. A dump the program never wrote
    // becomes a discarded value instead of an exception at this point.
    for (double t : dumpTimes)
        run.dumps[t] = Json::parse(ReadFile(dir / (std::to_string(t) + ".json")), nullptr, false);
    return run;
}

std::vector<double> Every(double from, double to, double step) {
    std::vector<double> times;
    // Each time is computed from its index, so rounding errors don't add up over hundreds of
    // steps. The small margin keeps the end point in, and rounding to hundredths gives clean times
    // for the script: from 4 to 4.4 by 0.2 yields 4, 4.2 and 4.4.
    for (int i = 0; from + i * step <= to + 1e-9; ++i) times.push_back(std::round((from + i * step) * 100) / 100);
    return times;
}

bool HasDialog(const Json& dump, const char* name) {
    const Json& dialogs = dump["page"]["dialogs"];
    // The comparison is with the whole name, not a part of it. A dump whose dialog entry is not a
    // list counts as having no dialog open.
    return dialogs.is_array() && std::find(dialogs.begin(), dialogs.end(), Json(name)) != dialogs.end();
}

// Compares only the end of each path, so a test can name a button without its full place in the
// tree: "Hud/ButtonPause" also matches a longer path that ends in it.
bool HasButton(const Json& dump, const std::string& suffix) {
    for (const Json& path : dump["page"]["buttons"]) {
        const std::string p = path.get<std::string>();
        // The length is checked first because the subtraction is unsigned and would wrap around
        // for a path shorter than the suffix.
        if (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
    }
    return false;
}

// The first dump time at or after `from` that satisfies `test` (-1 if none).
double First(const Played& run, double from, const std::function<bool(const Json&)>& test) {
    // Relies on the dumps coming in rising order of time. The small margin lets a search begin at
    // a time an earlier search returned and still include that dump. The answer is only as fine as
    // the spacing of the dumps, which is why the tests allow some tolerance on durations.
    for (const auto& [t, dump] : run.dumps)
        if (t >= from - 1e-9 && test(dump)) return t;
    return -1;
}

// A dump without the field gives an empty text, which matches none of the states the tests look
// for.
std::string Status(const Json& dump) { return dump["modules"].value("statusGame", ""); }

const std::string kStart = "at 3.6 click Menu/TapToPlay\n";  // the menu shows from about 3.1 s
std::string At(double t, const std::string& command) {
    // The stream prints at most six significant digits and drops trailing zeros, so a sum such as
    // 4 + 0.05 appears as "4.05" and not with its binary rounding error.
    std::ostringstream s;
    s << "at " << t << " " << command << "\n";
    return s.str();
}
}  // namespace

TEST(Page, AFreshFolderPassesConsentAndLoadingToTheMenuInAboutThreeSeconds) {
    Seed fresh;
    fresh.consent = false;
    // One dump in the middle of loading, one shortly before its expected end and one after it, so
    // the last two enclose the change of scene between 2.9 s and 3.5 s.
    const Played run = Play("fresh", fresh, "at 0.1 click GDmenu/ButtonAccept\n", {1.5, 2.9, 3.5});
    ASSERT_EQ(0, run.status);
    const Json& loading = run.at(1.5);
    EXPECT_EQ("LoadData", loading["engine"]["scene"]);
    const float fill = loading["page"].value("loadingFill", -1.0f);
    EXPECT_GT(fill, 0.0f) << "the bar fills while the pool is built";
    EXPECT_LT(fill, 1.0f);
    // What the loading scene registers: pictures, fonts, lists and sounds.
    const Json& registered = loading["page"]["resources"];
    for (const auto& [name, size] : std::map<std::string, int>{{"listIconLang", 11}, {"listFontLangA", 11},
                                                                {"listFontLangB", 11}, {"listIconItem", 6},
                                                                {"listIconBonus", 5}, {"listMissions", 5},
                                                                {"listChallenge", 26}})
        EXPECT_EQ(size, registered.value(name, -1)) << name;
    for (const char* icon : {"iconHeadStart", "iconScoreBooster", "iconAvatarNull"})
        EXPECT_TRUE(registered.value(icon, false)) << icon;
    EXPECT_GT(registered.value("audioSource", 0), 0);
    // Counts the fields whose name begins with "audio" and whose value is text; entries with the
    // same prefix but another type are left out.
    int clips = 0;
    for (const auto& [name, value] : loading["modules"].items())
        if (name.rfind("audio", 0) == 0 && value.is_string()) ++clips;
    EXPECT_EQ(24, clips) << "every sound clip";
    EXPECT_EQ("LoadData", run.at(2.9)["engine"]["scene"]) << "not before 2.9 s";
    const Json& menu = run.at(3.5);
    EXPECT_EQ("MainGame", menu["engine"]["scene"]);
    EXPECT_EQ(1, menu["store"]["dialog_save"]);
    EXPECT_EQ("containMainGame", menu["page"]["container"]);
    EXPECT_TRUE(menu["page"]["menuShown"]);
    EXPECT_FALSE(menu["page"]["hudShown"]);
    EXPECT_EQ("menu", Status(menu));
    // The substr(4) below cuts off "Menu" and keeps the slash, so "/TapToPlay" is searched: the
    // button name must match from its first letter, while its parent in the dump may have any
    // name.
    for (const char* path : {"Menu/TapToPlay", "Menu/ButtonSetting", "Menu/ButtonRanking", "Menu/ButtonHero", "Menu/ButtonShop",
                             "Menu/ButtonOnline", "Menu/ButtonMissions", "Menu/ButtonChallenge", "Menu/ButtonRate",
                             "Menu/ButtonKeyMenu", "Menu/ButtonSkisMenu"})
        EXPECT_TRUE(HasButton(menu, std::string(path).substr(4))) << path;
    EXPECT_FALSE(HasButton(menu, "ButtonPause")) << "no pause button in the menu";
    EXPECT_FALSE(HasButton(menu, "ButtonKeyVideo")) << "no video is ready";
    EXPECT_GT(menu["render"].value("uiDrawCalls", 0), 0);
}

TEST(Page, ATapPlaysTheIntroThenThePlayWithTheHudAndTheTutorialsFirstStep) {
    // The second tap comes 0.01 s after the first, before the dump at 3.7 s. The default seed has
    // consent given and the tutorial still open, which is why the play begins with a swipe hint.
    const Played run = Play("tap", {}, kStart + "at 3.61 click Menu/TapToPlay\n", {3.7, 4.2, 5.6});
    EXPECT_EQ(1, run.status) << "the second tap finds the menu gone";
    EXPECT_EQ("menu", Status(run.at(3.7))) << "the play animation first";
    EXPECT_FALSE(run.at(3.7)["page"]["menuShown"]);
    EXPECT_EQ("start", Status(run.at(4.2))) << "the intro";
    EXPECT_TRUE(run.at(4.2)["page"]["mesAniStart"]);
    const Json& play = run.at(5.6);
    EXPECT_EQ("play", Status(play));
    EXPECT_TRUE(play["page"]["hudShown"]);
    EXPECT_TRUE(HasButton(play, "Hud/ButtonPause"));
    EXPECT_TRUE(HasButton(play, "ContainButtonBuy/headStart")) << "a fresh store has 3 head starts";
    EXPECT_EQ("Swipe left", play["page"]["labels"]["tutorial"]);
    EXPECT_FALSE(play["modules"]["allowUseHoverbike"]);
}

TEST(Page, TheTutorialEndsWithTheHeadStartButton) {
    // The gestures are spaced so that each tutorial step can finish before the next one. The first
    // click on the head start at 9.6 s ends the tutorial, the second at 9.8 s is an ordinary use,
    // so the stock goes from 3 to 2 and then to 1.
    const std::string steps = kStart + "at 6 swipe left\nat 6.8 swipe right\nat 7.6 swipe up\nat 8.6 swipe down\n"
                                       "at 9.4 doubletap\nat 9.6 click ContainButtonBuy/headStart\nat 9.8 click ContainButtonBuy/headStart\n";
    // The dumps fall between the steps: 9.5 after the double tap, 9.7 between the two clicks, 10.1
    // after the second click, and 10.7, which is 1.1 s after the tutorial ended and so just past
    // the time its text stays.
    const Played run = Play("tutorial", {}, steps, {9.5, 9.7, 10.1, 10.7});
    const Json& done = run.at(9.7);
    EXPECT_EQ("NO", done["modules"]["gameGuide"]);
    EXPECT_EQ("NO", done["store"]["SaveGameGuide"]) << "saved at once";
    EXPECT_EQ(2, done["modules"]["totalHeadStart"]);
    // The store keeps this count as text while the module dump has a number, hence "2" here and 2
    // above.
    EXPECT_EQ("2", done["store"]["SaveHeadStart"]);
    EXPECT_TRUE(done["modules"]["useCable"]) << "the hoverbike flies";
    EXPECT_NE(std::string::npos, done["page"]["labels"]["tutorial"].get<std::string>().find("Let's GO!"));
    EXPECT_EQ("YES", run.at(9.5)["modules"]["gameGuide"]) << "the double tap asks for the head start";
    EXPECT_TRUE(run.at(9.5)["modules"]["allowUseHoverbike"]);
    EXPECT_EQ(1, run.at(10.1)["modules"]["totalHeadStart"]) << "after the tutorial the button spends one more";
    EXPECT_TRUE(run.at(10.1)["page"]["tutorialShown"]);
    EXPECT_FALSE(run.at(10.7)["page"]["tutorialShown"]) << "hidden 1 s after the end";
}

// Presses `path` every 0.2 s from `from` to `to` (twice in the same frame when `twice`): a
// dialog that opens at an unknown moment is answered within 0.2 s. A press that finds no
// button only marks the run's status.
std::string PressOften(const std::string& path, double from, double to, bool twice = false) {
    std::string lines;
    for (double t : Every(from, to, 0.2)) {
        // The offset puts the presses at 4.05, 4.25 and so on, between the dumps of a test that
        // dumps every 0.1 s, so the dialog can be seen open before it is answered.
        lines += At(t + 0.05, "click " + path);
        if (twice) lines += At(t + 0.05, "click " + path);
    }
    return lines;
}

// A run whose tutorial is done, with keys: every crash is answered with the key button.
TEST(Page, ThreeRevivesCostOneTwoAndFourKeysAndASecondPressPaysNothing) {
    Seed seed;
    // Exactly the price of three revives, 1 + 2 + 4, so that the fourth offer meets an empty
    // purse.
    seed.keys = 7;
    seed.tutorialDone = true;
    // Marks the first-game-over bonus as already given, so that its dialog does not come between
    // the last offer and the result page.
    seed.bonusFirst = 1;
    const Played run = Play("revive", seed, kStart + PressOften("MessageSaveMe/Box/ButtonSaveMe", 4, 80, true),
                            Every(4, 80, 0.1));
    double from = 4;
    int keys = 7;
    // Three rounds pay and the fourth can't. The price doubles with each, 1 << revive, giving 1,
    // 2, 4 and 8, while the keys left go from 7 to 6, 4 and 0. Each round searches from the moment
    // of the last revive, so that an earlier crash is not found twice.
    for (int revive = 0; revive < 4; ++revive) {
        const double over = First(run, from, [](const Json& d) { return Status(d) == "over"; });
        ASSERT_GT(over, 0) << "revive " << revive << ": the hero crashes";
        const double shown = First(run, over, [](const Json& d) { return HasDialog(d, "MessageSaveMe"); });
        ASSERT_GT(shown, 0);
        // 1 s after a crash into an obstacle, up to 3 s after other falls (the hero's delays).
        EXPECT_GE(shown - over, 0.9);
        EXPECT_LE(shown - over, 3.1);
        const Json& dialog = run.at(shown);
        EXPECT_EQ(std::to_string(1 << revive), dialog["page"]["labels"]["price"]) << revive;
        EXPECT_EQ(std::to_string(keys), dialog["page"]["labels"]["keys"]) << revive;
        EXPECT_FALSE(HasButton(dialog, "Buttonwatch")) << "no video is ready";
        if (revive == 3) {
            // 8 keys wanted, none left: the presses do nothing and the bar runs out.
            const double ended = First(run, shown, [](const Json& d) { return !HasDialog(d, "MessageSaveMe"); });
            EXPECT_NEAR(3.0, ended - shown, 0.25);
            EXPECT_EQ(0, run.at(ended)["modules"]["totalKey"]);
            EXPECT_NE("containMainGame", run.at(ended)["page"]["container"]) << "the run is over: a result page";
            break;
        }
        const double revived = First(run, shown, [](const Json& d) { return Status(d) == "play"; });
        ASSERT_GT(revived, 0);
        // Up to 0.2 s pass until the next press and up to 0.1 s until a dump shows its effect; the
        // rest is slack.
        EXPECT_LT(revived - shown, 0.35) << "answered within 0.2 s";
        // Pressed twice in one frame and again while the dialog closes: one payment, one revive.
        keys -= 1 << revive;
        // Read 0.3 s after the revive, when at least one more pair of presses has been sent. A
        // payment taken twice would show here as too few keys, and a second revive in the counter
        // below.
        EXPECT_EQ(keys, run.at(revived + 0.3)["modules"]["totalKey"]) << revive;
        EXPECT_EQ(revive + 1, run.at(revived + 0.3)["modules"]["timeSaveMe"]);
        from = revived;
    }
    EXPECT_EQ(0, keys) << "1 + 2 + 4 keys for three revives";
}

TEST(Page, TheFirstDeclineGivesTheBonusThenTheResultPageAndHomeToTheMenu) {
    Seed seed;
    seed.tutorialDone = true;
    // The key button (too few keys) and then a tap outside answer the dialog; the bonus
    // dialog's button and the result page's home button follow, each within 0.2 s.
    std::string script = kStart + PressOften("MessageSaveMe/Box/ButtonSaveMe", 4, 60);
    // In each cycle of 0.2 s the presses come in a fixed order: the key button at 0.05, the bonus
    // button at 0.1, the outside tap at 0.15 and home at 0.19. The bonus dialog opened by an
    // outside tap is therefore visible in a dump before its button is pressed, and the result page
    // is visible before home leaves it.
    for (double t : Every(4, 60, 0.2)) {
        script += At(t + 0.15, "click MessageSaveMe/PanelOutside");
        script += At(t + 0.1, "click MessageBonusFirst/Box/ButtonCloseBox");
        script += At(t + 0.19, "click ContainAchievement/ButtonHome");
        // Either result page may appear, depending on the score of the run, so both home buttons
        // are tried; the one that is not shown does nothing.
        script += At(t + 0.19, "click ContainHighScore/ButtonHome");
    }
    // Dumps every 0.05 s, as fine as the presses, since a dialog or page may be gone again within
    // a tenth of a second.
    const Played run = Play("decline", seed, script, Every(4, 60, 0.05));
    const double over = First(run, 4, [](const Json& d) { return Status(d) == "over"; });
    ASSERT_GT(over, 0);
    const double bonusAt = First(run, over, [](const Json& d) { return HasDialog(d, "MessageBonusFirst"); });
    ASSERT_GT(bonusAt, 0);
    EXPECT_LT(bonusAt - over, 3.5) << "the outside tap ends the offer before its bar runs out";
    const Json& bonus = run.at(bonusAt);
    // Compared with the total at the crash, so coins owned before don't matter and the check sees
    // the bonus alone; the coins of the run are not in the total yet.
    EXPECT_EQ(5000, bonus["modules"]["totalCoin"].get<int>() - run.at(over)["modules"]["totalCoin"].get<int>());
    const Json& boards = bonus["modules"]["listSkisUnlock"];
    EXPECT_NE(boards.end(), std::find(boards.begin(), boards.end(), Json("002")));
    EXPECT_EQ(1, bonus["modules"]["bonusFirst"]);
    EXPECT_FALSE(HasDialog(bonus, "MessageSaveMe"));

    const double result = First(run, bonusAt, [](const Json& d) { return !HasDialog(d, "MessageBonusFirst"); });
    ASSERT_GT(result, 0) << "its button closes the bonus dialog";
    // The result page has to be read in the very dump where the bonus dialog is first gone,
    // because the home press follows shortly after.
    const std::string page = run.at(result)["page"]["container"];
    EXPECT_TRUE(page == "containAchievement" || page == "containHighScore") << page;
    const double menu = First(run, result, [](const Json& d) { return d["page"]["container"] == "containMainGame"; });
    ASSERT_GT(menu, 0) << "the result page's home button";
    EXPECT_TRUE(run.at(menu)["page"]["menuShown"]);
    EXPECT_EQ("menu", Status(run.at(menu)));
    // The coins picked up in the run join the total only on the way to the menu, so they are taken
    // off here: with 12 coins collected the total grows by 5012 and 5000 remains. A bonus or a run
    // counted twice would break the equality.
    EXPECT_EQ(5000, run.at(menu)["modules"]["totalCoin"].get<int>() - run.at(over)["modules"]["totalCoin"].get<int>() -
                        run.at(over)["modules"]["coinPlayer"].get<int>())
        << "the bonus and the run's coins, once";
}

// A store past its tutorial and its first-game-over bonus, without keys.
Seed PlayedBefore() {
    Seed seed;
    seed.tutorialDone = true;
    seed.bonusFirst = 1;
    return seed;
}

double ReviveShown(const Played& run) {
    // Gives -1 when no revive offer appears in the dumps, so callers check for a positive time
    // before they read the dump at it.
    return First(run, 4, [](const Json& d) { return HasDialog(d, "MessageSaveMe"); });
}

TEST(Page, WithoutKeysOrVideoTheBarRunsOutAndEndsTheRun) {
    const Played run = Play("timeout", PlayedBefore(), kStart, Every(4, 60, 0.1));
    const double shown = ReviveShown(run);
    ASSERT_GT(shown, 0);
    EXPECT_EQ(150, run.at(shown)["page"]["reviveBar"]["totalTime"]) << "3 s of 0.02 s steps";
    const double ended = First(run, shown, [](const Json& d) { return !HasDialog(d, "MessageSaveMe"); });
    // Opening and closing are each seen up to 0.1 s late in dumps 0.1 s apart, so the measured
    // span can miss 3 s by that much in either direction.
    EXPECT_NEAR(3.0, ended - shown, 0.25);
    const std::string page = run.at(ended)["page"]["container"];
    EXPECT_TRUE(page == "containAchievement" || page == "containHighScore") << page;
    EXPECT_EQ(1, run.at(ended)["modules"]["bonusFirst"]) << "no second bonus";
}

TEST(Page, PauseFreezesTimeAndResumesThroughThreeTwoOne) {
    // Two extra inputs must leave no trace: a second press on pause while the pause dialog opens,
    // and the back key just after the count-down has begun.
    const std::string script = kStart + "at 6 click Hud/ButtonPause\nat 6.05 click Hud/ButtonPause\n"
                                        "at 6.6 click MessagePauseGame/Box/ButtonClose\nat 6.65 key back\n";
    // The close button is pressed at 6.6 s, so the dumps at 6.7, 7.7 and 8.7 fall just after the
    // count-down shows 3, 2 and 1, and 9.8 is past its end at about 9.6. The script clock goes on
    // while the time scale is 0, otherwise these dumps could never be reached.
    const Played run = Play("pause", {}, script, {6.1, 6.5, 6.7, 7.7, 8.7, 9.8});
    const Json& paused = run.at(6.1);
    EXPECT_EQ(0.0, paused["engine"]["timeScale"]);
    EXPECT_TRUE(HasDialog(paused, "MessagePauseGame"));
    EXPECT_EQ(paused["engine"]["time"], run.at(6.5)["engine"]["time"]) << "game time stands still";
    EXPECT_EQ(3, run.at(6.7)["page"]["labels"]["countDown"]);
    EXPECT_EQ(0.0, run.at(6.7)["engine"]["timeScale"]) << "frozen until the count-down ends";
    EXPECT_EQ(2, run.at(7.7)["page"]["labels"]["countDown"]);
    EXPECT_EQ(1, run.at(8.7)["page"]["labels"]["countDown"]);
    EXPECT_EQ(0.0, run.at(8.7)["engine"]["timeScale"]);
    const Json& resumed = run.at(9.8);
    EXPECT_EQ(1.0, resumed["engine"]["timeScale"]);
    // The label reads -1 when no count-down is running.
    EXPECT_EQ(-1, resumed["page"]["labels"]["countDown"]);
    EXPECT_EQ("play", Status(resumed));
    EXPECT_TRUE(resumed["page"]["dialogs"].empty());
    EXPECT_GT(resumed["engine"]["time"].get<double>(), run.at(8.7)["engine"]["time"].get<double>());
}

TEST(Page, TheBackKeyPausesInPlayResumesInThePauseAndOpensSettingsInTheMenu) {
    // The first two presses open and close the settings before the tap at 4.4 s; the last two come
    // when the intro is over, so that they meet the play and then the pause.
    const std::string script = "at 3.5 key back\nat 3.7 key back\n"
                               "at 4.4 click Menu/TapToPlay\nat 6.5 key back\nat 6.8 key back\n";
    const Played run = Play("back", {}, script, {3.6, 4.3, 6.6, 7.2});
    EXPECT_TRUE(HasDialog(run.at(3.6), "MessageSetting")) << "in the menu: settings";
    EXPECT_FALSE(HasDialog(run.at(4.3), "MessageSetting")) << "the settings' own back key closes them";
    EXPECT_EQ("menu", Status(run.at(4.3))) << "and nothing else";
    EXPECT_TRUE(HasDialog(run.at(6.6), "MessagePauseGame")) << "in play: pause";
    EXPECT_FALSE(HasDialog(run.at(7.2), "MessagePauseGame")) << "in the pause: resume";
    EXPECT_TRUE(HasDialog(run.at(7.2), "MessageTimeCount")) << "... through the count-down";
    EXPECT_EQ(0.0, run.at(7.2)["engine"]["timeScale"]);
}

TEST(Page, HomeFromPauseSavesTheBestScoreAndCoinsAndResetsTheMenu) {
    Seed seed;
    seed.tutorialDone = true;
    // A best score this low is beaten within about two seconds of play; the ASSERT_GT below makes
    // sure of it, since otherwise an unchanged best score would prove nothing.
    seed.best = 1;
    const Played run = Play("home", seed, kStart + "at 5.8 click Hud/ButtonPause\nat 6.3 click MessagePauseGame/Box/ButtonHome\n", {6.0, 6.4});
    EXPECT_EQ(0, run.status);
    const Json& paused = run.at(6.0);
    EXPECT_EQ(0.0, paused["engine"]["timeScale"]);
    const float score = paused["modules"]["scorePlayer"];
    ASSERT_GT(score, 1.0f);
    const Json& home = run.at(6.4);
    // Score and coins stand still in the pause, so the values dumped at 6.0 s are those the home
    // button saves at 6.3 s.
    EXPECT_FLOAT_EQ(score, home["modules"]["totalScore"].get<float>());
    EXPECT_TRUE(home["store"].contains("SaveScore"));
    EXPECT_EQ(paused["modules"]["totalCoin"].get<int>() + paused["modules"]["coinPlayer"].get<int>(), home["modules"]["totalCoin"]);
    EXPECT_EQ("menu", Status(home));
    EXPECT_TRUE(home["page"]["menuShown"]);
    // Leaving from the pause has to lift the freeze as well, or the menu would stay at time scale
    // 0.
    EXPECT_EQ(1.0, home["engine"]["timeScale"]);
    EXPECT_TRUE(home["page"]["dialogs"].empty());
}

TEST(Page, TheRatingPromptComesFromTheThirdStart) {
    // The number counts the starts before this one: with 2 stored, this run is the third and the
    // first to ask. The entry with 1000 is there for the upper limit, since the count must not go
    // past it while the prompt still comes.
    const struct {
        int startsBefore;
        bool prompt;
    } cases[] = {{0, false}, {1, false}, {2, true}, {1000, true}};
    for (const auto& c : cases) {
        Seed seed;
        seed.useGame = c.startsBefore;
        // The two dumps lie on either side of the moment the prompt opens, so the test also fixes
        // that it does not come together with the menu.
        const Played run = Play("rate", seed, "", {3.5, 4.5});
        EXPECT_FALSE(HasDialog(run.at(3.5), "MessageRate")) << c.startsBefore << ": 1 s after the menu reset";
        EXPECT_EQ(c.prompt, HasDialog(run.at(4.5), "MessageRate")) << c.startsBefore;
        EXPECT_LE(run.at(4.5)["modules"]["totalUseGame"].get<int>(), 1000);
    }
}

TEST(Page, ClicksOnHiddenButtonsFailCleanly) {
    // These buttons belong to a page or dialog that is not open in the menu, or to a video offer
    // that needs an ad. A click on one marks the run with status 1, and the checks after it make
    // sure the menu itself is untouched.
    for (const char* path : {"Hud/ButtonPause", "MessageSaveMe/Box/ButtonSaveMe", "MessagePauseGame/Box/ButtonHome",
                             "ContainAchievement/ButtonHome", "Menu/ButtonKeyVideo", "MessageSaveMe/Box/Buttonwatch"}) {
        const Played run = Play("hidden", {}, At(3.5, std::string("click ") + path), {3.6});
        EXPECT_EQ(1, run.status) << path;
        EXPECT_EQ("menu", Status(run.at(3.6))) << path;
        EXPECT_TRUE(run.at(3.6)["page"]["menuShown"]) << path;
    }
}

TEST(Page, TheFreeKeysWaitFifteenSecondsAndAClockSetBackForfeitsThem) {
    // The first start of a fresh store stamps the clock, so the wait runs from there and not from
    // the click: at 3.7 s it is still going on, at 16.5 s the 15 s are over and the open dialog
    // has changed its text.
    const Played wait = Play("cooldown", {}, "at 3.5 click Menu/ButtonKeyMenu\n", {3.7, 16.5});
    EXPECT_TRUE(HasDialog(wait.at(3.7), "CooldownKey"));
    EXPECT_EQ("Please wait...", wait.at(3.7)["page"]["labels"]["cooldownKey"]);
    EXPECT_EQ("Tap to get it!", wait.at(16.5)["page"]["labels"]["cooldownKey"]);

    Seed future;
    future.keys = 5;
    future.useGame = 1;  // not the first start, which stamps the clock
    // The run is dated 2026, so a stamp in 2030 lies ahead of the clock, as if the clock had been
    // set back since.
    future.more = [] { SettingsStore::SetInt("GetKeyYear", 2030); };
    const Played back = Play("cooldown-back", future, "at 3.5 click Menu/ButtonKeyMenu\n", {3.3, 4.2});
    // Taken before the click: the keys are lost by asking for the free ones, not by starting the
    // program with such a stamp.
    EXPECT_EQ(5, back.at(3.3)["modules"]["totalKey"]);
    EXPECT_EQ(0, back.at(4.2)["modules"]["totalKey"]);
    EXPECT_EQ("0", back.at(4.2)["store"]["SaveKey"]);
    EXPECT_EQ(2026, back.at(4.2)["store"]["GetKeyYear"]) << "stamped again";
    EXPECT_FALSE(HasDialog(back.at(4.2), "CooldownKey"));
}

TEST(Page, PlaceholderPagesReturnHomeOrPlay) {
    // The ranking button leads to the achievement page, whose play button is pressed 0.2 s later.
    // The dump at 3.8 s sees the main page already back with its menu hidden, and the one at 4.2 s
    // sees the intro running.
    const std::string script = "at 3.5 click Menu/ButtonRanking\nat 3.7 click ContainAchievement/ButtonPlay\n";
    const Played run = Play("placeholder", {}, script, {3.6, 3.8, 4.2});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("containAchievement", run.at(3.6)["page"]["container"]);
    EXPECT_EQ("containMainGame", run.at(3.8)["page"]["container"]);
    EXPECT_FALSE(run.at(3.8)["page"]["menuShown"]) << "the play button starts the run without a tap";
    EXPECT_EQ("start", Status(run.at(4.2)));
}

TEST(Page, TheMenuShowsTheChaserAndThePatrolCarTheIntroBringsTheChaserBehind) {
    Seed seed;
    seed.tutorialDone = true;
    const Played run = Play("menu-scene", seed, kStart, {3.5, 3.95, 4.05, 5.3, 8.7, 9.1});
    // Turns the three numbers of the position in the dump at `t` into a vector, so that distances
    // can be taken with glm.
    auto chaser = [&](double t) {
        const Json& p = run.at(t)["chaser"]["position"];
        return glm::vec3(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
    };
    const Json& menu = run.at(3.5);
    EXPECT_TRUE(menu["page"]["carPoliceShown"]);
    EXPECT_TRUE(menu["chaser"]["shown"]);
    EXPECT_GT(chaser(3.5).x, 1.0f) << "beside the hero, not hidden behind it";
    // The dumps are 0.1 s apart, so 7.5 m/s allows 0.75 m between them, and 0.02 m is added for
    // frames that don't line up with the dump times. The check after it sets a lower limit,
    // because a chaser that stands still would pass this one.
    EXPECT_LE(glm::distance(chaser(3.95), chaser(4.05)), 7.5f * 0.1f + 0.02f) << "at most 7.5 m/s in the intro";
    EXPECT_GT(glm::distance(chaser(3.95), chaser(4.05)), 0.3f) << "it does move";
    EXPECT_EQ("play", Status(run.at(5.3)));
    EXPECT_NEAR(0.0f, chaser(5.3).x, 0.05f) << "behind the hero at its near place";
    EXPECT_NEAR(-3.2f, chaser(5.3).z, 0.05f);
    EXPECT_TRUE(run.at(8.7)["page"]["carPoliceShown"]);
    // The car is still there at 8.7 s and gone at 9.1 s. With 5 s of showing, that places the
    // start of the intro between 3.7 s and 4.1 s, shortly after the tap at 3.6 s.
    EXPECT_FALSE(run.at(9.1)["page"]["carPoliceShown"]) << "hidden 5 s after the intro starts";
}

TEST(Page, AMenuTotalThatGrewFloatsPlusNAndItsLabelFollows) {
    // A fresh store owns hoverboards and no keys: the first menu tick floats what is owned.
    // The free-keys video then pays 2 keys while the menu shows.
    Seed seed;
    // The sandbox video lasts 0.5 s. It is started at 3.5 s and its close button pressed at 4.2 s,
    // 0.7 s later, when the reward has been earned.
    seed.adsConfig = R"({"rewardedSeconds": 0.5})";
    const std::string script = "at 3.5 click Menu/ButtonKeyVideo\nat 4.2 click AdSandbox/ButtonClose\n";
    const Played run = Play("floats", seed, script, Every(4.3, 9.0, 0.05));
    // Returns the float text of one counter, or null while nothing floats there; the searches
    // below wait for that change.
    auto floats = [](const Json& d, const char* counter) { return d["page"]["menuFloats"][counter]; };
    const double boards = First(run, 4.3, [&](const Json& d) { return !floats(d, "skis").is_null(); });
    ASSERT_GT(boards, 0);
    // The expected text is built from the total in the same dump, so the test does not depend on
    // how many boards a fresh store holds: 3 boards would give "+3".
    EXPECT_EQ("+" + run.at(boards)["modules"]["totalSkis"].dump(), floats(run.at(boards), "skis"));
    const double keys = First(run, 4.3, [&](const Json& d) { return !floats(d, "keys").is_null(); });
    ASSERT_GT(keys, 0) << "the 2 keys float at the next tick";
    EXPECT_EQ("+2", floats(run.at(keys), "keys"));
    EXPECT_EQ("0", run.at(keys)["page"]["labels"]["keysMenu"]) << "the label waits";
    const double label = First(run, keys, [](const Json& d) { return d["page"]["labels"]["keysMenu"] == "2"; });
    // Both moments are read from dumps 0.05 s apart, which the tolerance of 0.1 s covers.
    EXPECT_NEAR(0.3, label - keys, 0.1) << "and follows 0.3 s later";
    EXPECT_TRUE(floats(run.at(label + 0.3), "keys").is_null()) << "the float is gone";
    const double again = First(run, label + 0.3, [&](const Json& d) { return !floats(d, "keys").is_null(); });
    // The search runs from the end of the float to the last dump at 9 s and must come back with
    // -1, so the float of an increase is shown once and not at each later tick.
    EXPECT_LT(again, 0) << "nothing floats while the totals stay";
}

TEST(Page, TheBackKeyDoesNothingOutsideTheMenuAndPlay) {
    // Where the back key has no meaning it changes nothing: a press, then a dump 0.2 s later.
    const struct {
        const char* where;
        bool consent;
        std::string before;  // script lines up to the press
        double press;
        const char* scene;
        const char* status;    // expected afterwards ("" where the store has none yet)
        const char* dialog;    // the dialog still open, or "" for none
        const char* container; // the page shown, or "" outside the main scene
    } cases[] = {
        {"consent", false, "", 0.5, "Consent", "", "", ""},
        {"loading", true, "", 1.5, "LoadData", "", "", ""},
        {"intro", true, kStart, 4.1, "MainGame", "start", "", "containMainGame"},
        {"count-down", true, kStart + "at 6 click Hud/ButtonPause\nat 6.3 click MessagePauseGame/Box/ButtonClose\n", 6.5,
         "MainGame", "play", "MessageTimeCount", "containMainGame"},
        {"placeholder", true, "at 3.5 click Menu/ButtonRanking\n", 3.7, "MainGame", "menu", "", "containAchievement"},
    };
    for (const auto& c : cases) {
        Seed seed;
        seed.consent = c.consent;
        // The press is appended to the lines that lead to the situation, and the only dump follows
        // 0.2 s later. In the count-down case the pause is closed at 6.3 s and the dump is at 6.7
        // s, well within the 3 s of counting.
        const Played run = Play("back-" + std::string(c.where), seed, c.before + At(c.press, "key back"), {c.press + 0.2});
        EXPECT_EQ(0, run.status) << c.where;
        const Json& after = run.at(c.press + 0.2);
        EXPECT_EQ(c.scene, after["engine"]["scene"]) << c.where;
        // Looks at the first character: an empty text means there is no state to compare, as in
        // the scenes before the main one.
        if (*c.status) {
            EXPECT_EQ(c.status, Status(after)) << c.where;
        }
        // The consent and loading cases end here, since the page and dialog checks below belong to
        // the main scene.
        if (!*c.container) continue;
        EXPECT_EQ(c.container, after["page"]["container"]) << c.where;
        const Json& dialogs = after["page"]["dialogs"];
        // The number of dialogs is checked as well as the name, so a pause or settings dialog
        // opened on top of the expected one would be noticed.
        EXPECT_EQ(*c.dialog ? 1u : 0u, dialogs.size()) << c.where << ": " << dialogs.dump();
        if (*c.dialog) {
            EXPECT_TRUE(HasDialog(after, c.dialog)) << c.where;
        }
    }
}

TEST(Page, TheBackKeyDoesNothingWhileTheReviveDialogRuns) {
    // The same seed, script and dumps crash at the same moment: the first run finds it.
    const Played first = Play("back-revive-find", PlayedBefore(), kStart, Every(4, 40, 0.1));
    const double shown = ReviveShown(first);
    ASSERT_GT(shown, 0);
    std::string presses;
    // Nine presses, from 0.1 s to 2.5 s after the dialog opens, all inside the 3 s its bar runs.
    for (double t : Every(shown + 0.1, shown + 2.5, 0.3)) presses += At(t, "key back");
    const Played run = Play("back-revive", PlayedBefore(), kStart + presses, Every(4, 40, 0.1));
    // Confirms that the second run did crash at the same moment. If it had not, the presses would
    // have hit the play or another page and the checks below would mean nothing.
    ASSERT_TRUE(HasDialog(run.at(shown), "MessageSaveMe"));
    const double ended = First(run, shown, [](const Json& d) { return !HasDialog(d, "MessageSaveMe"); });
    EXPECT_NEAR(3.0, ended - shown, 0.25) << "the bar runs out as without the key";
    // Goes through all dumps before the end of the offer, because a pause dialog that opened and
    // closed again would not show in the last one.
    for (const auto& [t, dump] : run.dumps)
        if (t < ended) {
            EXPECT_FALSE(HasDialog(dump, "MessagePauseGame")) << t;
        }
}

TEST(Page, AStoreThatCannotOpenStillReachesTheMenuAndPlays) {
    Seed broken;
    broken.brokenStore = true;
    // No seed can be written for this run, so the program starts on the consent panel and the
    // script has to accept before it can reach the menu. The first dump is taken at 3.5 s, before
    // the tap at 3.6 s starts the play.
    const Played run = Play("broken-store", broken, "at 0.1 click GDmenu/ButtonAccept\n" + kStart, {3.5, 5.6});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("menu", Status(run.at(3.5)));
    EXPECT_TRUE(run.at(3.5)["page"]["menuShown"]);
    EXPECT_EQ("play", Status(run.at(5.6))) << "progress is kept in memory";
}
