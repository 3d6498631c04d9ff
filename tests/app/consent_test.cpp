// The consent scene through the automation interface: a fresh folder waits on the panel, an
// answer is stored in "dialog_save" and the program goes on; consent passes straight through
// later, a refusal asks again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/app_support.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {
namespace fs = std::filesystem;

// The status starts at -1, which is neither of the two exit statuses the tests below expect: 0 for
// a script that went through and 1 for one with a click that found no button.
struct Outcome {
    int status = -1;
    Json dump;
};

// Starts the program as the command line would, on `dir`/data, with `script` (DUMP stands
// for the dump file); returns the exit status and the dump.
Outcome Start(const fs::path& dir, std::string script) {
    const fs::path dumpFile = dir / "dump.json";
    // Two starts may share one folder, so the dump of the earlier start has to go first; otherwise
    // a second start that writes none would be judged by the old one.
    fs::remove(dumpFile);
    // Replaces each DUMP in turn, so a script with two dump lines writes both to the same file.
    for (size_t at; (at = script.find("DUMP")) != std::string::npos;) script.replace(at, 4, dumpFile.string());
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the program reads it.
    std::ofstream(dir / "script.txt") << script;
    std::string error;
    bool help = false;
    auto options = ParseOptions({"--headless", "--quiet", "--seed", "3", "--data-dir", (dir / "data").string(), "--script",
                                 (dir / "script.txt").string()},
                                error, help);
    EXPECT_TRUE(options) << error;
    Outcome run;
    run.status = RunApp(*options);
    // With exceptions turned off, a missing or malformed dump gives a discarded value here instead
    // of throwing.
    run.dump = Json::parse(ReadFile(dumpFile), nullptr, false);
    return run;
}

// A missing key becomes null, which keeps "not answered yet" apart from a stored refusal, which is
// 0.
Json Answer(const Outcome& run) { return run.dump["store"].value("dialog_save", Json()); }
}  // namespace

TEST(Consent, AFreshFolderWaitsOnThePanel) {
    const Outcome run = Start(TempDir("consent-fresh"), "at 3 dump DUMP\nat 3.1 quit\n");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("Consent", run.dump["engine"]["scene"]) << "still asking after 3 s";
    EXPECT_TRUE(Answer(run).is_null()) << "nothing stored before an answer";
}

TEST(Consent, AcceptStoresOneGoesOnAndLaterStartsPassThrough) {
    const fs::path dir = TempDir("consent-accept");
    const Outcome first = Start(dir, "at 0.5 click GDmenu/ButtonAccept\nat 1 dump DUMP\nat 1.1 quit\n");
    EXPECT_EQ(0, first.status);
    EXPECT_EQ(1, Answer(first));
    EXPECT_NE("Consent", first.dump["engine"]["scene"]);

    // The next start does not show the panel: there is nothing to click, and it moves on at once.
    const Outcome second = Start(dir, "at 0.1 dump DUMP\nat 0.2 click GDmenu/ButtonAccept\nat 0.3 quit\n");
    // The dump at 0.1 s comes before the failing click at 0.2 s, so it shows the scene as the
    // start itself left it.
    EXPECT_EQ(1, second.status) << "no consent panel to click";
    EXPECT_NE("Consent", second.dump["engine"]["scene"]);
    EXPECT_EQ(1, Answer(second));
}

TEST(Consent, RefusalStoresZeroGoesOnAndAsksAgainNextStart) {
    const fs::path dir = TempDir("consent-refuse");
    const Outcome first = Start(dir, "at 0.5 click GDmenu/ButtonRefuse\nat 1 dump DUMP\nat 1.1 quit\n");
    EXPECT_EQ(0, first.status);
    EXPECT_EQ(0, Answer(first));
    EXPECT_NE("Consent", first.dump["engine"]["scene"]) << "the game loads whatever the answer";

    // Both dumps go to one file, and the checks below are about the later one: the first is taken
    // while the refusal still stands, the second after the click on accept.
    const Outcome second = Start(dir, "at 1 dump DUMP\nat 1.1 click GDmenu/ButtonAccept\nat 1.5 dump DUMP\nat 1.6 quit\n");
    EXPECT_EQ(0, second.status) << "the panel is there again";
    EXPECT_EQ(1, Answer(second));
}

TEST(Consent, ASecondPressWhileLeavingChangesNothing) {
    // Both clicks carry the same time, so their order in the script decides: accept comes first
    // and the refusal meets a panel that is already leaving.
    const Outcome run = Start(TempDir("consent-twice"), "at 0.5 click GDmenu/ButtonAccept\nat 0.5 click GDmenu/ButtonRefuse\n"
                                           "at 1 dump DUMP\nat 1.1 quit\n");
    EXPECT_EQ(1, run.status) << "the refusal finds no shown button";
    EXPECT_EQ(1, Answer(run)) << "the first answer stands";
}

TEST(Consent, ThePrivacyLinkOpensThePolicyAndKeepsAsking) {
    const fs::path dir = TempDir("consent-privacy");
    const fs::path browser = dir / "browser.sh", opened = dir / "opened.txt";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part'\nmv '" << opened.string()
                           << ".part' '" << opened.string() << "'\n";
    // A file made by a stream has no execute permission; without this the script could not be
    // started as a program.
    fs::permissions(browser, fs::perms::owner_all);
    SetBrowserProgramForTest(browser.string());
    const Outcome run = Start(dir, "at 0.5 click GDmenu/ButtonPrivacy\nat 1 dump DUMP\nat 1.1 quit\n");
    // The program runs inside the test process, so the browser setting outlives it and is put back
    // before the checks.
    SetBrowserProgramForTest("");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("Consent", run.dump["engine"]["scene"]) << "reading the policy is no answer";
    // The browser script may still be running when the program has quit: waits in steps of 10 ms,
    // 500 times at most, so about 5 s.
    for (int i = 0; i < 500 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("https://trolvane.example/privacy", ReadFile(opened));
}
