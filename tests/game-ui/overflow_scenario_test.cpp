// Every label of the menu, its dialogs and pages, the settings and the language list, and the
// run's tutorial, pause, count-down, revive and first bonus, in each language, fits its
// rectangle at the 480 x 800 reference and has every glyph: the language is picked in the
// list, then each is opened; a second start plays a run to its crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/app_support.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

struct Shown {
    double at;
    const char* what;
    const char* pathPrefix;  // a label under it shows that the page or dialog is open
};

// What is open at each dump, in script order.
const Shown kShown[] = {
    {5.3, "settings", "MessageSetting/textTitle"},
    {6.0, "language list", "MessageSetting/MessageListLanguage/textTitle"},
    {7.0, "menu", "PageMainGame/ContainMainGame/Menu/"},
    {7.6, "missions", "MessageMissions/"},
    {8.5, "challenge", "MessageChallenge/"},
    {9.5, "rating", "MessageRate/textTitle"},
    {10.5, "free keys", "PageMainGame/CooldownKey/"},
    {11.5, "free hoverboards", "PageMainGame/CooldownSkis/"},
    {14.3, "tutorial", "PageMainGame/ContainMainGame/PanelGameGuide/"},
    {14.9, "pause", "PageMainGame/MessagePauseGame/"},
    {15.3, "count-down", "PageMainGame/MessageTimeCount/"},
    {20.0, "shop", "PageMainGame/ContainShopItem/"},
};

std::string Script(const std::string& code, const fs::path& dir) {
    std::string s = "at 0.2 click GDmenu/ButtonAccept\n"
                    "at 3.5 click ButtonSetting\n"
                    "at 4.0 click MessageSetting/ButtonLanguage\n"
                    "at 4.7 click ContentLanguages/Item" + std::string(code == "EN" ? "" : code) + "\n"
                    "at 5.4 click MessageSetting/ButtonLanguage\n"
                    "at 6.1 key back\n"
                    "at 7.1 click ButtonMissions\nat 7.7 click MissionsClose\n"
                    "at 8.0 click ButtonChallenge\nat 8.6 click ChallengeClose\n"
                    "at 9.0 click ButtonRate\nat 9.6 click MessageRate/ButtonClose\n"
                    "at 10.0 click ButtonKeyMenu\nat 10.6 click CooldownKey/Box/ButtonClose\n"
                    "at 11.0 click ButtonSkisMenu\nat 11.6 click CooldownSkis/Box/ButtonClose\n"
                    "at 12.2 click Menu/TapToPlay\n"
                    "at 14.4 click Hud/ButtonPause\nat 15.0 click MessagePauseGame/Box/ButtonClose\n"
                    "at 18.6 click Hud/ButtonPause\nat 19.0 click MessagePauseGame/Box/ButtonHome\n"
                    "at 19.5 click ButtonShop\n";
    for (const Shown& shown : kShown)
        s += "at " + std::to_string(shown.at) + " dump " + (dir / (std::to_string(shown.at) + ".json")).string() + "\n";
    s += "at 20.1 quit\n";
    // Script times never go backwards: the dumps go between the clicks.
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.emplace_back(std::stod(line.substr(3)), line);
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sorted;
    for (const auto& [t, line] : lines) sorted += line + "\n";
    return sorted;
}

// Runs the program on `dir`/data with the script file `script`.
void RunScript(const fs::path& dir, const fs::path& script) {
    DeviceInfo::SetLanguageForTest("English");
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--quiet", "--seed", "5", "--date", "2025-03-14", "--data-dir",
                                 (dir / "data").string(), "--script", script.string()},
                                error, help);
    ASSERT_TRUE(options) << error;
    RunApp(*options);  // a click whose button a page of another feature renamed only marks the status
    DeviceInfo::SetLanguageForTest("");
}

// The labels of `dump` that leave their rectangle or lack a glyph, one failure each.
void ExpectAllFit(const Json& dump) {
    for (const Json& label : dump["ui"]["labels"]) {
        const std::string path = label["path"];
        EXPECT_FALSE(label["overflow"].get<bool>()) << path << " \"" << label["text"].get<std::string>() << "\" wants "
                                                    << label["preferred"] << " in " << label["rect"];
        EXPECT_EQ(0, label["missingGlyphs"].get<int>()) << path;
    }
}

bool HasDialog(const Json& dump, const char* name) {
    for (const Json& dialog : dump["page"]["dialogs"])
        if (dialog == name) return true;
    return false;
}

class Overflow : public ::testing::TestWithParam<const char*> {};

TEST_P(Overflow, EveryLabelFitsItsRectangleWithEveryGlyph) {
    const std::string code = GetParam();
    const fs::path dir = TempDir("overflow-" + code);
    std::ofstream(dir / "script.txt") << Script(code, dir);
    RunScript(dir, dir / "script.txt");

    for (const Shown& shown : kShown) {
        SCOPED_TRACE(std::string(shown.what) + " in " + code);
        const Json dump = Json::parse(ReadFile(dir / (std::to_string(shown.at) + ".json")), nullptr, false);
        ASSERT_TRUE(dump.is_object() && dump.contains("ui"));
        EXPECT_EQ(code, dump["store"].value("SaveSetLanguage", "")) << "the picked language";
        int inside = 0;
        for (const Json& label : dump["ui"]["labels"])
            inside += label["path"].get<std::string>().rfind(shown.pathPrefix, 0) == 0;
        EXPECT_GT(inside, 0) << "it is open";
        ExpectAllFit(dump);
    }

    // A second start in the picked language: the tutorial, then no move until the crash, the
    // revive and the first bonus.
    std::string run = "at 3.6 click Menu/TapToPlay\nat 6 swipe left\nat 6.8 swipe right\nat 7.6 swipe up\n"
                      "at 8.6 swipe down\nat 9.4 doubletap\nat 9.6 click ContainButtonBuy/headStart\n";
    constexpr int kRunDumps = 80;  // every half second from 10 s
    for (int i = 0; i < kRunDumps; ++i)
        run += "at " + std::to_string(10 + 0.5 * i) + " dump " + (dir / ("run" + std::to_string(i) + ".json")).string() + "\n";
    std::ofstream(dir / "run.txt") << run << "at 50.1 quit\n";
    RunScript(dir, dir / "run.txt");
    bool revive = false, bonus = false;
    for (int i = 0; i < kRunDumps; ++i) {
        const Json dump = Json::parse(ReadFile(dir / ("run" + std::to_string(i) + ".json")), nullptr, false);
        ASSERT_TRUE(dump.is_object() && dump.contains("ui")) << i;
        SCOPED_TRACE("the run in " + code + " at " + std::to_string(10 + 0.5 * i));
        revive |= HasDialog(dump, "MessageSaveMe");
        bonus |= HasDialog(dump, "MessageBonusFirst");
        ExpectAllFit(dump);
    }
    EXPECT_TRUE(revive) << "the run crashed and offered the revive";
    EXPECT_TRUE(bonus) << "then the first bonus";
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, Overflow,
                         ::testing::Values("EN", "RU", "FR", "DE", "ES", "PT", "SA", "JP", "KR", "CN", "VN"),
                         [](const auto& info) { return std::string(info.param); });
}  // namespace
