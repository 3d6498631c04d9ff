// Advertisements and purchases through the automation interface: the program with the sandbox
// providers, driven by scripts, checked on its dumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <sys/wait.h>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"

namespace {
namespace fs = std::filesystem;

// A folder whose store has the consent given and the tutorial done (and `more`, if any).
fs::path Folder(const std::string& name, const std::function<void()>& more = {}) {
    // Runs in the test's own process, on the static state of DeviceInfo, SettingsStore and
    // Modules. What the program later sees is what this leaves in the folder's store.
    const fs::path dir = TempDir("ads-" + name);
    DeviceInfo::ResetForTest();
    EXPECT_TRUE(SettingsStore::Open((dir / "data").string()));
    SaveLoadData::BuildKey();  // the check copies' key comes from this folder's device identifier
    // Starts from defaults, so values an earlier test left in these statics don't reach this
    // folder.
    Modules::ResetToDefaults();
    SettingsStore::SetInt("dialog_save", 1);
    Modules::gameGuide = "NO", Modules::SaveGameGuide();
    // Called while the store is open, so the Save calls in `more` land in this folder. The revive
    // test saves its three keys this way.
    if (more) more();
    // Closed before the program, a separate process, opens the same data folder.
    SettingsStore::Close();
    Modules::ResetToDefaults();
    return dir;
}

// Runs the program on `dir` with `script` (lines "at T COMMAND", any order), a dump at each of
// `dumpTimes`, the sandbox providers and `args`.
Played Play(const fs::path& dir, const std::string& script, std::vector<double> dumpTimes, const std::string& args = "") {
    // Keeps each line beside its time, since the script, the dumps and the quit must be merged
    // into one time order.
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream in(script);
    // Skips the three characters of "at " and lets stod stop at the next blank: "at 3.6 click
    // Menu/ButtonShop" gives 3.6. Blank lines are passed over, because a line without a number
    // would make stod throw.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.emplace_back(std::stod(line.substr(3)), line);
    // Puts the latest dump last, where the quit below looks for it. There must be at least one
    // dump time, as back() of an empty vector is undefined.
    std::sort(dumpTimes.begin(), dumpTimes.end());
    for (double t : dumpTimes) {
        std::ostringstream s;
        // The file is named by std::to_string, so 3.9 becomes "3.900000.json". The removal and the
        // reading below must build the name the same way.
        s << "at " << t << " dump " << (dir / (std::to_string(t) + ".json")).string();
        lines.emplace_back(t, s.str());
    }
    // The program ends 0.05 s after the last dump, so a command meant to take effect has to come
    // before that.
    lines.emplace_back(dumpTimes.back() + 0.05, "at " + std::to_string(dumpTimes.back() + 0.05) + " quit");
    // Stable, so that lines of equal time keep the order they were added in: commands, then dumps,
    // then the quit.
    std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::ofstream file(dir / "script.txt");
    for (auto& [t, line] : lines) file << line << "\n";
    file.close();
    // A folder may be played twice, as the purchase test does. A dump left by an earlier run would
    // hide that this run never wrote its own.
    for (double t : dumpTimes) fs::remove(dir / (std::to_string(t) + ".json"));
    // The seed and date are fixed so that runs repeat. `args` comes after the default providers,
    // which is how "--ads none" from a test replaces "--ads sandbox".
    const std::string command = std::string("SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '") + TROLVANE_PROGRAM +
                                "' --headless --quiet --seed 3 --date 2026-12-23T10:00:00 --ads sandbox --purchases sandbox " +
                                args + " --data-dir '" + (dir / "data").string() + "' --script '" +
                                (dir / "script.txt").string() + "' 2>/dev/null";
    Played run;
    const int status = std::system(command.c_str());
    // The program's exit code as the shell passes it on, or -1 if the shell itself didn't exit
    // normally.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A time whose file was never written gets no entry, which is how a crash before a dump shows.
    // Text that doesn't parse gives a discarded value rather than an exception.
    for (double t : dumpTimes)
        if (fs::exists(dir / (std::to_string(t) + ".json")))
            run.dumps[t] = Json::parse(ReadFile(dir / (std::to_string(t) + ".json")), nullptr, false);
    return run;
}

// The stream's six significant digits drop binary rounding tails, so a time summed as 6.3 + 4.9 is
// written as 11.2. The line break at the end lets results be joined with +.
std::string At(double t, const std::string& command) {
    std::ostringstream s;
    s << "at " << t << " " << command << "\n";
    return s.str();
}

// Repeats a command from `from` to `to`, both included; the 1e-9 keeps rounding from losing the
// last one. The 0.02 shift puts the commands between dumps taken on the same grid: dump at 4.0,
// click at 4.02, dump at 4.1.
std::string Often(const std::string& command, double from, double to, double step = 0.1) {
    std::string lines;
    for (int i = 0; from + i * step <= to + 1e-9; ++i) lines += At(from + i * step + 0.02, command);
    return lines;
}

// Times are rounded to hundredths, so a test that computes a time and rounds it likewise, as the
// revive test does, gets exactly the same key.
std::vector<double> Every(double from, double to, double step) {
    std::vector<double> times;
    for (int i = 0; from + i * step <= to + 1e-9; ++i) times.push_back(std::round((from + i * step) * 100) / 100);
    return times;
}

// The time of the first dump at or after `from` that passes `test`, or -1 if none does. Callers
// check for a result above 0, which works because their searches start at 4 s or later.
double First(const Played& run, double from, const std::function<bool(const Json&)>& test) {
    for (const auto& [t, dump] : run.dumps)
        if (t >= from - 1e-9 && test(dump)) return t;
    return -1;
}

bool CardUp(const Json& d) { return d["ads"]["card"].is_object(); }
int Coins(const Json& d) { return d["modules"]["totalCoin"].get<int>(); }
// An absent status reads as "", which equals none of the states the tests compare with.
std::string Status(const Json& d) { return d["modules"].value("statusGame", ""); }
// The dump's "dialogs" need not be an array; anything else counts as no dialog.
bool HasDialog(const Json& d, const char* name) {
    const Json& dialogs = d["page"]["dialogs"];
    return dialogs.is_array() && std::find(dialogs.begin(), dialogs.end(), Json(name)) != dialogs.end();
}
}  // namespace

TEST(AdsScenario, TwoShopCoinVideosWatchedToTheEndAdd500Coins) {
    const fs::path dir = Folder("coins");
    // The first video opens at 4.0 and is closed at 19.2, 15.2 s in. The second opens at 20.5: the
    // close at 27 comes after 6.5 s and is refused, the one at 35.7 after 15.2 s and is accepted.
    const Played run = Play(dir,
                            At(3.6, "click Menu/ButtonShop") + At(4.0, "click VideoCoinAds") +
                                At(19.2, "click AdSandbox/ButtonClose") + At(20.5, "click VideoCoinAds") +
                                At(27, "click AdSandbox/ButtonClose") + At(35.7, "click AdSandbox/ButtonClose"),
                            {3.9, 4.5, 19.3, 20.6, 27.1, 36});
    // Taken with the shop open, just before the first video is asked for at 4.0.
    const int before = Coins(run.at(3.9));
    EXPECT_TRUE(CardUp(run.at(4.5)));
    EXPECT_EQ("rewarded", run.at(4.5)["ads"]["card"]["kind"]);
    EXPECT_EQ(before + 250, Coins(run.at(19.3)));
    EXPECT_FALSE(CardUp(run.at(19.3)));
    EXPECT_TRUE(CardUp(run.at(27.1))) << "a close before the end is refused";
    EXPECT_EQ(before + 500, Coins(run.at(36)));
    EXPECT_EQ(std::to_string(before + 500), run.at(36)["store"]["SaveCoin"]) << "saved";
    EXPECT_EQ(2, run.at(36)["ads"]["results"]["shopCoins"]["finished"]);
}

TEST(AdsScenario, AnInterstitialHoldsTheGameAndClosesAtFiveSecondsNotBefore) {
    const fs::path dir = Folder("interstitial");
    // Home from the pause: the cascade's video card, then the new run's ad-unit interstitial.
    const double home = 6.3;
    // With home at 6.3 the closes fall at 11.2 (4.9 s, refused) and 11.4 (5.1 s, accepted). The
    // tap to play at 12.3 meets the second card, which is closed at 17.3.
    std::string script = At(3.6, "click Menu/TapToPlay") + At(5.8, "click Hud/ButtonPause") +
                         At(home, "click MessagePauseGame/Box/ButtonHome") + At(home + 4.9, "click AdSandbox/ButtonClose") +
                         At(home + 5.1, "click AdSandbox/ButtonClose") + At(home + 6, "click Menu/TapToPlay") +
                         At(home + 11, "click AdSandbox/ButtonClose");
    const Played run = Play(dir, script, {home + 0.1, home + 2, home + 4.95, home + 5.15, home + 6.1, home + 11.1, home + 12});
    const Json& open = run.at(home + 0.1);
    ASSERT_TRUE(CardUp(open));
    EXPECT_EQ("video", open["ads"]["card"]["network"]);
    EXPECT_TRUE(open["ads"]["held"]);
    EXPECT_EQ(open["engine"]["time"], run.at(home + 4.95)["engine"]["time"]) << "game time stands still";
    // From home + 0.1 to home + 4.95 is 4.85 s. Unscaled time has to run on, or the five seconds
    // could never pass while the game is held.
    EXPECT_NEAR(4.85, run.at(home + 4.95)["engine"]["unscaledTime"].get<double>() - open["engine"]["unscaledTime"].get<double>(), 0.02);
    EXPECT_TRUE(CardUp(run.at(home + 4.95))) << "refused at 4.9 s";
    const Json& second = run.at(home + 5.15);
    ASSERT_TRUE(CardUp(second)) << "the new run's interstitial waited for the first card";
    EXPECT_EQ("adUnit", second["ads"]["card"]["network"]);
    EXPECT_EQ("menu", Status(run.at(home + 6.1))) << "a play under the card does not reach the game";
    EXPECT_FALSE(CardUp(run.at(home + 11.1)));
    EXPECT_FALSE(run.at(home + 11.1)["ads"]["held"]);
    EXPECT_GT(run.at(home + 12)["engine"]["time"].get<double>(), open["engine"]["time"].get<double>());
}

TEST(AdsScenario, ASkippedReviveVideoEndsTheRunAndAFinishedOneContinuesIt) {
    for (bool finish : {false, true}) {
        const fs::path dir = Folder(finish ? "revive-finished" : "revive-skipped", [] {
            Modules::totalKey = 3, Modules::SaveKey();
        });
        const std::string answer = finish ? "click AdSandbox/ButtonClose" : "click AdSandbox/ButtonSkip";
        // The moment of the crash isn't fixed, so both clicks are repeated over the whole run.
        // Many of them find no button, and run.status isn't checked here.
        const Played run = Play(dir,
                                At(3.6, "click Menu/TapToPlay") + Often("click MessageSaveMe/Box/Buttonwatch", 4, 40) +
                                    Often(answer, 4, 60, 0.5),
                                Every(4, 60, 0.1));
        const double shown = First(run, 4, [](const Json& d) { return HasDialog(d, "MessageSaveMe"); });
        ASSERT_GT(shown, 0) << finish;
        const double card = First(run, shown, CardUp);
        ASSERT_GT(card, 0) << finish << ": the watch button shows the video";
        EXPECT_EQ("video", run.at(card)["ads"]["card"]["network"]);
        const Json& crashed = run.at(card);
        const double after = First(run, card, [](const Json& d) { return !CardUp(d); });
        ASSERT_GT(after, 0);
        // Two dumps later, to give the game time to react; rounded to match a key made by Every.
        const Json& next = run.at(std::round((after + 0.2) * 100) / 100);
        if (finish) {
            // Dumps are 0.1 s apart, so the measured length can be off by one step; hence 14.9 for
            // a 15 s video.
            EXPECT_GE(after - card, 14.9) << "closed at the end only";
            EXPECT_EQ("play", Status(next));
            EXPECT_NEAR(crashed["modules"]["scorePlayer"].get<double>(), next["modules"]["scorePlayer"].get<double>(), 15)
                << "the run goes on from its score";
            EXPECT_EQ(3, next["modules"]["totalKey"]) << "keys unchanged";
            EXPECT_EQ(1, next["ads"]["results"]["revive"]["finished"]);
        } else {
            // Skip is clicked every 0.5 s, so the card is gone well within a second.
            EXPECT_LT(after - card, 1.0);
            EXPECT_NE("play", Status(next));
            EXPECT_TRUE(HasDialog(next, "MessageBonusFirst")) << "the first game over's bonus";
            EXPECT_EQ(1, next["ads"]["results"]["revive"]["skipped"]);
        }
    }
}

TEST(AdsScenario, APurchaseIsGrantedOnceWhetherConfirmedCancelledOrCrashedAtEitherPoint) {
    struct Case {
        const char* name;
        const char* answer;
        const char* crash;
        int paid;  // coins granted in the end
    };
    const Case cases[] = {
        {"confirm", "click PurchaseSandbox/Box/ButtonConfirm", "", 10000},
        {"cancel", "click PurchaseSandbox/Box/ButtonCancel", "", 0},
        {"crash-after-payment", "click PurchaseSandbox/Box/ButtonConfirm", "--sandbox-crash after-payment", 10000},
        {"crash-after-grant", "click PurchaseSandbox/Box/ButtonConfirm", "--sandbox-crash after-grant", 10000},
    };
    for (const Case& c : cases) {
        const fs::path dir = Folder(std::string("buy-") + c.name);
        // The second buy at 4.05 comes while the first dialog is still open. The answer follows at
        // 4.3, between the dumps at 4.2 and 4.5.
        const Played first = Play(dir, At(3.6, "click Menu/ButtonShop") + At(4.0, "click coins_small/ButtonBuy") +
                                           At(4.05, "click keys_small/ButtonBuy") + At(4.3, c.answer),
                                  {3.9, 4.2, 4.5}, c.crash);
        const int before = Coins(first.at(3.9));
        EXPECT_EQ("coins_small", first.at(4.2)["purchases"]["dialog"]) << c.name << ": a second buy is refused";
        const bool crashed = *c.crash != 0;
        // A sandbox crash is told from other failures by its own exit status, 86.
        EXPECT_EQ(crashed ? 86 : 0, first.status) << c.name;
        // The crash comes with the answer at 4.3, so the dump at 4.5 is never written.
        EXPECT_EQ(crashed, first.at(4.5).is_null()) << c.name;
        if (!crashed) {
            EXPECT_EQ(std::to_string(before + c.paid), first.at(4.5)["shop"]["shopPage"]["counters"]["coin"])
                << c.name << ": the shop shown refreshes its coin counter";
            EXPECT_TRUE(first.at(4.5)["purchases"]["dialog"].is_null()) << c.name;
        }
        // The next start restores whatever the crash left unfinished.
        const Played second = Play(dir, "", {3.5});
        const Json& after = second.at(3.5);
        EXPECT_EQ(before + c.paid, Coins(after)) << c.name;
        const Json& ledger = after["purchases"]["storeLedger"];
        // A paid purchase leaves exactly one ledger entry, a cancelled one leaves none.
        ASSERT_EQ(c.paid ? 1u : 0u, ledger.size()) << c.name;
        if (c.paid) {
            EXPECT_EQ("finished", ledger[0]["state"]) << c.name;
            // The granted list holds that one id a single time, so the restart neither lost the
            // grant nor repeated it.
            EXPECT_EQ(Json::array({ledger[0]["id"]}), after["purchases"]["granted"]) << c.name;
        }
    }
}

TEST(AdsScenario, WithoutProvidersNoVideoIsOfferedAndNothingCanBeBought) {
    const fs::path dir = Folder("none");
    const Played run = Play(dir, At(3.6, "click Menu/ButtonShop") + At(4.0, "click coins_small/ButtonBuy"), {3.9, 4.2},
                            "--ads none --purchases none");
    EXPECT_EQ(1, run.status) << "the buy button is disabled: the click finds no button";
    const Json& shop = run.at(4.2);
    EXPECT_EQ("none", shop["purchases"]["provider"]);
    EXPECT_TRUE(shop["purchases"]["dialog"].is_null());
    EXPECT_EQ(Coins(run.at(3.9)), Coins(shop));
    EXPECT_TRUE(shop["ads"]["placements"].empty()) << "nothing loads, nothing is ready";
}

TEST(AdsOptions, ProvidersAndSandboxOptionsAreCheckedAtStart) {
    const fs::path dir = TempDir("ads-options");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // options are parsed.
    std::ofstream(dir / "bad.json") << R"({"readySeconds": "soon"})";
    struct Case {
        std::vector<std::string> args;
        const char* reason;  // part of the error; "" when accepted
    };
    const Case cases[] = {
        {{"--ads", "sandbox", "--purchases", "none"}, ""},
        {{"--ads", "moon"}, "--ads wants none or sandbox"},
        {{"--purchases"}, "--purchases needs"},
        {{"--ads-config", (dir / "bad.json").string()}, "readySeconds"},
        {{"--ads-config", (dir / "missing.json").string()}, "cannot read"},
        {{"--sandbox-crash", "before-payment"}, "after-payment or after-grant"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool help = false;
        const auto options = ParseOptions(c.args, error, help);
        EXPECT_EQ(*c.reason == 0, options.has_value()) << c.args[0];
        // An empty reason is found in any string, so for the accepted case the line above is the
        // real check.
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.args[0] << ": " << error;
    }
}
