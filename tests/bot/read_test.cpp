// The bot's remembered reading of chunk content against a reading made afresh every frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/app_support.h"
#include "game/bot/BotPlayer.h"
#include "platform/core/core.h"

namespace {
namespace fs = std::filesystem;

// A seeded bot minute on a fresh store, dumped at its end; `remember` as the bot's setting.
Json BotMinute(const std::string& name, bool remember) {
    const fs::path dir = TempDir(name);
    const std::string dump = (dir / "dump.json").string();
    std::ofstream(dir / "script.txt") << "at 60 dump " << dump << "\nat 60.1 quit\n";
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--quiet", "--bot", "--seed", "3", "--date", "2026-03-02", "--data-dir",
                                 (dir / "data").string(), "--script", (dir / "script.txt").string()},
                                error, help);
    EXPECT_TRUE(options) << error;
    if (!options) return {};
    options->afterFrame = [remember](double) {
        if (BotPlayer* bot = BotPlayer::instance()) bot->rememberChunks = remember;
        return true;
    };
    EXPECT_EQ(0, RunApp(*options));
    return Json::parse(ReadFile(dump), nullptr, false);
}
}  // namespace

TEST(BotRead, RememberedChunkContentPlaysTheSameMinuteAsContentReadAfresh) {
    // Chunks are laid again and again from the pool, each time with other content shown: what
    // is remembered must be only what never changes, and never another chunk's.
    const Json remembered = BotMinute("bot-read-remembered", true);
    const Json afresh = BotMinute("bot-read-afresh", false);
    ASSERT_TRUE(remembered.is_object());
    ASSERT_TRUE(afresh.is_object());
    EXPECT_GT(remembered["bot"]["gestures"].get<int>(), 20) << "the bot played";
    EXPECT_EQ(afresh["bot"], remembered["bot"]);
    EXPECT_EQ(afresh["modules"], remembered["modules"]);
    EXPECT_EQ(afresh["track"], remembered["track"]);
}
