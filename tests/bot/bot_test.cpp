// The autopilot through the whole program: its options, a minute of seeded play with the
// store's counts in range and nothing left over from ended runs, the same dump on a second
// run, and the tutorial played on a fresh store.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/state/Modules.h"
#include "game/state/SaveLoadData.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

std::optional<AppOptions> Parse(std::vector<std::string> args, std::string& error) {
    bool help = false;
    return ParseOptions(args, error, help);
}

// Runs the bot on `dir`/data with `script` (DUMPn stands for dump file n); the dumps by n.
std::vector<Json> RunBot(const fs::path& dir, std::string script, int dumps, std::vector<std::string> extra = {}) {
    for (int n = 0; n < dumps; ++n) {
        const std::string mark = "DUMP" + std::to_string(n);
        const std::string file = (dir / ("dump" + std::to_string(n) + ".json")).string();
        fs::remove(file);
        for (size_t at; (at = script.find(mark)) != std::string::npos;) script.replace(at, mark.size(), file);
    }
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args = {"--headless", "--quiet", "--bot", "--seed", "7", "--date", "2026-03-02",
                                     "--data-dir", (dir / "data").string(), "--script", (dir / "script.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    auto options = Parse(args, error);
    EXPECT_TRUE(options) << error;
    EXPECT_EQ(0, RunApp(*options));
    std::vector<Json> out;
    for (int n = 0; n < dumps; ++n)
        out.push_back(Json::parse(ReadFile(dir / ("dump" + std::to_string(n) + ".json")), nullptr, false));
    return out;
}

// A store the program has made once, then changed by `edit` (both copies of each entry).
fs::path EditedStore(const std::string& name, const std::function<void()>& edit) {
    const fs::path dir = TempDir(name);
    RunBot(dir, "at 3 quit\n", 0);
    // The check copy is keyed by the device identifier that --date and --seed 7 make.
    EXPECT_TRUE(SettingsStore::Open((dir / "data").string()));
    DeviceInfo::DeriveIdentifierFrom(7);
    SaveLoadData::BuildKey();
    Modules::ResetToDefaults();
    edit();
    SettingsStore::Save();
    SettingsStore::Close();
    Modules::ResetToDefaults();
    DeviceInfo::DeriveIdentifierFrom(std::nullopt);
    SaveLoadData::BuildKey();
    return dir;
}

// A store with the tutorial marked done.
fs::path StoreWithTutorialDone(const std::string& name) {
    return EditedStore(name, [] { SaveLoadData::SaveData("SaveGameGuide", "NO", true); });
}
}  // namespace

TEST(BotOptions, RunsWantsBotAndACountOfOneOrMore) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{"--bot", "--runs", "0"}, "--runs wants a whole number >= 1"},
        {{"--bot", "--runs", "-3"}, "--runs wants a whole number >= 1"},
        {{"--bot", "--runs", "two"}, "--runs wants a whole number >= 1"},
        {{"--bot", "--runs"}, "--runs needs a count"},
        {{"--runs", "2"}, "it needs --bot"},
        {{"--soak"}, "it needs --bot"},
        {{"--run-seconds", "60"}, "it needs --bot"},
        {{"--bot", "--run-seconds", "0"}, "--run-seconds wants a whole number >= 1"},
        {{"--bot", "--runs", "3", "--script", "s.txt"}, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        auto options = Parse(c.args, error);
        if (!c.error) {
            ASSERT_TRUE(options) << error;
            EXPECT_EQ(3, options->runs.value_or(0));
            EXPECT_TRUE(options->bot);
        } else {
            EXPECT_FALSE(options) << c.args.back();
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        }
    }
}

TEST(BotSoak, RunStartCheckCatchesWhatGrowsFromRunToRunAndWhatIsLeftOver) {
    using Counts = RunStartCheck::Counts;
    const Counts base{1000, 1500, 2, 0};
    struct Case {
        const char* name;
        Counts later;         // at the fourth run's start (the third is the base)
        const char* breaks;   // the first break's name, or nullptr
    } cases[] = {
        {"the same scene", base, nullptr},
        {"effects coming and going", {1000 + RunStartCheck::kSceneSlack, 1500 + RunStartCheck::kSceneSlack, 3, 0}, nullptr},
        {"objects leaked", {1000 + RunStartCheck::kSceneSlack + 1, 1500, 2, 0}, "objects grow from run to run"},
        {"components leaked", {1000, 1600, 2, 0}, "components grow from run to run"},
        {"timed calls left", {1000, 1500, 2 + RunStartCheck::kTimedSlack + 1, 0}, "timed calls left from an ended run"},
        {"a routine left", {1000, 1500, 2, 1}, "a routine left from an ended run"},
    };
    for (const Case& c : cases) {
        RunStartCheck check;
        const char* what[4];
        double values[4];
        // The first two starts fill the pools: more objects there are no break.
        EXPECT_EQ(0, check.Check(0, {10, 10, 9, 0}, what, values)) << c.name;
        EXPECT_EQ(0, check.Check(1, {500, 700, 9, 0}, what, values)) << c.name;
        EXPECT_EQ(0, check.Check(2, base, what, values)) << c.name;
        const int n = check.Check(3, c.later, what, values);
        if (!c.breaks) {
            EXPECT_EQ(0, n) << c.name;
        } else {
            ASSERT_EQ(1, n) << c.name;
            EXPECT_STREQ(c.breaks, what[0]) << c.name;
        }
    }
    // A routine is a break at any start, the first one too.
    RunStartCheck first;
    const char* what[4];
    double values[4];
    EXPECT_EQ(1, first.Check(0, {10, 10, 0, 2}, what, values));
}

TEST(BotSoak, RunsLeftFromThePauseDialogEndAndTheNextOneStarts) {
    // Each run left home after 20 s: several runs in a minute and a half, each with its line.
    const fs::path dir = StoreWithTutorialDone("bot-soak-runs");
    testing::internal::CaptureStdout();
    const std::vector<Json> dumps = RunBot(dir, "at 95 dump DUMP0\nat 95.1 quit\n", 1, {"--soak", "--run-seconds", "20"});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(1u, dumps.size());
    int runs = 0;
    for (size_t at = 0; (at = out.find("bot run=", at)) != std::string::npos; ++at) ++runs;
    EXPECT_GE(runs, 3) << out;
    EXPECT_NE(std::string::npos, out.find("crash=left")) << out;
    EXPECT_EQ(std::string::npos, out.find("soak break")) << out;
}

TEST(BotPlay, AMinuteOfSeededPlayKeepsCountsInRangeLeavesNothingBehindAndRepeats) {
    const std::string script = "at 20 dump DUMP0\nat 40 dump DUMP1\nat 60 dump DUMP2\nat 60.1 quit\n";
    const fs::path first = StoreWithTutorialDone("bot-minute-a");
    const std::vector<Json> dumps = RunBot(first, script, 3);
    ASSERT_EQ(3u, dumps.size());
    for (const Json& d : dumps) {
        ASSERT_TRUE(d.is_object());
        const Json& m = d["modules"];
        EXPECT_EQ("NO", m["gameGuide"]);
        for (const char* count : {"coinPlayer", "totalCoin", "totalKey", "totalSkis", "totalHeadStart", "timeSaveMe"})
            EXPECT_GE(m[count].get<double>(), 0) << count;
        EXPECT_GE(m["scorePlayer"].get<double>(), 0);
        EXPECT_LE(m["speedGame"].get<double>(), m["maxSpeedGame"].get<double>() + 0.01);
        EXPECT_GE(m["speedGame"].get<double>(), 0.78 - 1e-6);
        // Timed calls of the track's ramp and the page's double tap, never one per ended run.
        EXPECT_LE(d["engine"]["timedCalls"].get<int>(), 4);
        EXPECT_EQ(0, d["engine"]["routines"].get<int>());
        EXPECT_TRUE(d["bot"].is_object());
    }
    // The bot kept playing, and the scene's objects stay the pooled ones.
    EXPECT_GT(dumps[2]["bot"]["gestures"].get<int>(), dumps[0]["bot"]["gestures"].get<int>() + 20);
    EXPECT_EQ(dumps[0]["engine"]["roots"], dumps[2]["engine"]["roots"]);
    EXPECT_GT(dumps[2]["modules"]["scorePlayer"].get<double>() + dumps[2]["modules"]["totalScore"].get<double>(), 0);

    const fs::path second = StoreWithTutorialDone("bot-minute-b");
    const std::vector<Json> again = RunBot(second, script, 3);
    ASSERT_EQ(3u, again.size());
    EXPECT_EQ(dumps[2], again[2]) << "the same seed plays the same minute";
}

TEST(BotPlay, TheTutorialIsPlayedThroughWithOrWithoutAHeadStartToEndIt) {
    struct Case {
        const char* name;
        bool bare;         // no boards, no keys, no head starts
        int headStarts;    // left at the end
    } cases[] = {
        // A fresh store owns 3 head starts: the last step asks for the button, which ends it.
        {"fresh", false, 2},
        // With none owned the double tap ends it.
        {"bare", true, 0},
    };
    for (const Case& c : cases) {
        const fs::path dir = c.bare ? EditedStore(std::string("bot-tutorial-") + c.name,
                                                  [] {
                                                      Modules::totalSkis = Modules::totalKey = Modules::totalHeadStart = 0;
                                                      Modules::SaveSkis();
                                                      Modules::SaveKey();
                                                      Modules::SaveHeadStart();
                                                  })
                                    : TempDir(std::string("bot-tutorial-") + c.name);
        const std::vector<Json> dumps = RunBot(dir, "at 25 dump DUMP0\nat 25.1 quit\n", 1);
        ASSERT_EQ(1u, dumps.size());
        const Json& m = dumps[0]["modules"];
        EXPECT_EQ("NO", m["gameGuide"]) << c.name;
        EXPECT_EQ("NO", dumps[0]["store"]["SaveGameGuide"]) << c.name;
        EXPECT_EQ(c.headStarts, m["totalHeadStart"].get<int>()) << c.name;
        EXPECT_EQ("play", m["statusGame"]) << c.name;
    }
}
