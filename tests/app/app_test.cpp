/*
 * Drives the program in-process: text goes straight to the script and option parsers, and whole
 * headless starts go through RunApp or StartApp, with results read back from JSON dumps that the
 * script itself writes. Tests that start the program work in a TempDir folder, where Headless puts
 * the script and the consent flag before it fills in the options. Several starts on one folder
 * share its saved store, which is how the tests see what survives a restart. Direct edits of
 * SettingsStore are closed before the next start opens that folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
// A start on `dir`/data, where consent was given at an earlier start, playing `script`.
AppOptions Headless(const std::filesystem::path& dir, const std::string& script) {
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the program reads it. A second call on the same folder replaces the script.
    std::ofstream(dir / "script.txt") << script;
    // A store that cannot be opened is passed over, and the start then goes ahead without the
    // consent flag.
    if (SettingsStore::Open((dir / "data").string())) {
        SettingsStore::SetInt("dialog_save", 1);
        SettingsStore::Close();
    }
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.seed = 7;
    o.dataDir = (dir / "data").string();
    o.scriptPath = (dir / "script.txt").string();
    return o;
}
}  // namespace

TEST(Script, BadLinesNameTheLineAndTheReason) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (Case c : {Case{"at 1 swipe sideways", "s:1: swipe wants"}, {"\n\nat x quit", "s:3: 'at' wants seconds"},
                   {"at 2 quit\nat 1 quit", "s:2: times must not go backwards"}, {"wait 1 quit", "s:1: a line starts"},
                   {"at 1 tap 10", "s:1: tap wants X Y"}, {"at 1 dance", "s:1: unknown command"},
                   {"at 1 quit now", "s:1: unexpected 'now'"}, {"at -1 quit", "s:1: 'at' wants"},
                   {"at inf quit", "s:1: 'at' wants"}, {"at 1 tap 1e39 5", "s:1: tap wants X Y"}}) {
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, "s", error)) << c.text;
        // rfind from position 0 can match only at the start, so this is a prefix test and the rest
        // of the message may change freely.
        EXPECT_EQ(0u, error.rfind(c.expected, 0)) << c.text << " gave: " << error;
    }
    std::string error;
    auto ok = ParseScript("# a comment\nat 0 tap 10 20\nat 0.5 click Canvas/Play # inline\nat 1 dump out.json\n", "s", error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(3u, ok->size());
    EXPECT_EQ("Canvas/Play", (*ok)[1].argument);
}

TEST(Options, BadOptionsAreRefusedWithAReason) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--frames", "-3"}, {"--dt", "0"}, {"--seed"}, {"--frobnicate"}, {"--dt", "nan"}, {"--dt", "1e-300"}}) {
        std::string error;
        bool help = false;
        EXPECT_FALSE(ParseOptions(args, error, help)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    bool help = false;
    auto o = ParseOptions({"--headless", "--seed", "12", "--dt", "0.02", "--frames", "5"}, error, help);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(12u, o->seed);
    EXPECT_EQ(5, *o->frames);
}

TEST(App, SameSeedAndScriptGiveTheSameDump) {
    const std::string script = "at 0.2 swipe left\nat 0.4 doubletap\nat 0.6 tap 100 200\nat 3.5 dump dump.json\nat 3.6 quit\n";
    // The first start stamps the clock into the store and makes a device identifier: --date
    // pins both.
    std::string dumps[2];
    for (int run = 0; run < 2; ++run) {
        auto dir = TempDir("determinism" + std::to_string(run));
        std::string s = script;
        // Swaps the 9 characters of the placeholder for a full path, giving each run a dump in its
        // own folder.
        s.replace(s.find("dump.json"), 9, (dir / "dump.json").string());
        AppOptions o = Headless(dir, s);
        o.date = DateTime{2026, 12, 23, 10, 0, 0};
        ASSERT_EQ(0, RunApp(o));
        dumps[run] = ReadFile(dir / "dump.json");
        const Json parsed = Json::parse(dumps[run], nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "the dump is valid JSON";
        EXPECT_EQ("MainGame", parsed["engine"]["scene"]);
        // At 60 frames a second, 3.5 s of script time is frame 210.
        EXPECT_EQ(210, parsed["engine"]["frameCount"]);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(App, AFailedClickMakesTheRunFail) {
    auto dir = TempDir("click");
    EXPECT_EQ(1, RunApp(Headless(dir, "at 0.1 click Nowhere/Button\nat 0.2 quit\n")));
}

namespace {
// The tag keeps dumps of successive starts apart while the store in `dir` carries over from one to
// the next.
Json DumpAfterStart(const std::filesystem::path& dir, const std::string& tag) {
    const auto dumpPath = dir / ("dump-" + tag + ".json");
    AppOptions o = Headless(dir, "at 0.5 dump " + dumpPath.string() + "\nat 0.6 quit\n");
    EXPECT_EQ(0, RunApp(o));
    return Json::parse(ReadFile(dumpPath), nullptr, false);
}
}  // namespace

TEST(App, FreshInstallLoadsDefaultsAndCountsStarts) {
    auto dir = TempDir("fresh");
    const Json first = DumpAfterStart(dir, "first");
    ASSERT_TRUE(first.contains("modules")) << first.dump();
    const Json& m = first["modules"];
    EXPECT_EQ(100, m["totalScore"]);
    EXPECT_EQ(0, m["totalCoin"]);
    EXPECT_EQ(0, m["totalKey"]);
    EXPECT_EQ(5, m["totalSkis"]);
    EXPECT_EQ(3, m["totalHeadStart"]);
    EXPECT_EQ(0, m["totalScoreBooster"]);
    EXPECT_EQ("001", m["codeHeroUse"]);
    EXPECT_EQ("001", m["codeSkisUse"]);
    EXPECT_EQ("YES", m["gameGuide"]);
    EXPECT_EQ(1, m["totalUseGame"]);
    EXPECT_EQ(2, DumpAfterStart(dir, "second")["modules"]["totalUseGame"]);
}

TEST(App, ACoinTotalChangedWithoutItsCheckCopyLoadsAsNoCoins) {
    auto dir = TempDir("tamper");
    DumpAfterStart(dir, "first");
    // The game's own save of 250 coins, with its check copy, loads back as 250 ...
    ASSERT_TRUE(SettingsStore::Open((dir / "data").string()));
    // SaveCoin writes through the open store, so this sequence has to stay between Open and Close.
    SaveLoadData::BuildKey();
    Modules::totalCoin = 250;
    Modules::SaveCoin();
    SettingsStore::Close();
    EXPECT_EQ(250, DumpAfterStart(dir, "saved")["modules"]["totalCoin"]);
    // ... but an edit of the clear copy alone, as from outside, is rejected.
    ASSERT_TRUE(SettingsStore::Open((dir / "data").string()));
    ASSERT_TRUE(SettingsStore::HasKey("SaveCoin"));
    // The check copy still belongs to 250, so 9999 does not match it and the next start loads 0.
    SettingsStore::SetString("SaveCoin", "9999");
    SettingsStore::Close();
    EXPECT_EQ(0, DumpAfterStart(dir, "edited")["modules"]["totalCoin"]);
}

TEST(App, AHostDrivenSessionRunsItsFramesThenStaysOver) {
    auto dir = TempDir("hosted");
    AppOptions o = Headless(dir, "at 0 quit\n");
    // With no script left to quit, the limit of 5 frames is what ends the session.
    o.scriptPath.clear();
    o.frames = 5;
    int status = -1;
    auto session = StartApp(o, status);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->paced()) << "headless runs are not paced";
    int ran = 0;
    while (session->Frame()) ++ran;
    EXPECT_EQ(5, ran);
    EXPECT_EQ(5, Time::frameCount);
    EXPECT_FALSE(session->Frame()) << "a session that is over runs no more frames";
    EXPECT_EQ(0, session->Stop());
    EXPECT_EQ(0, session->Stop()) << "a second stop repeats the status";

    o.scriptPath = (dir / "missing.txt").string();
    // Cleared again so that the 2 below can come only from this refused start.
    status = -1;
    EXPECT_FALSE(StartApp(o, status));
    EXPECT_EQ(2, status);
}
