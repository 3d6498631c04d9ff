// The automation interface as a script or a test drives it: bad input refused with its
// reason, the --date clock, repeatable runs of the program itself, and the gesture queue.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_support.h"
#include "platform/core/core.h"
#include "platform/services/services.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

namespace {

struct ProgramRun {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};

// Runs the trolvane program itself, as a script or a player starts it.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    // Kept in a named string because argv borrows its pointer until the spawn call returns.
    const std::string program = TROLVANE_PROGRAM;
    const std::string outputPath = (dir / "program-output.txt").string();
    // posix_spawn takes pointers to non-const char, hence the casts. The strings stay owned by
    // `program` and `args`, which both outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no count; the child finds its end by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added: descriptor 1 is opened on the file first, then
    // 2 becomes a duplicate of it. Sharing one open file means sharing one write position, so
    // stdout and stderr do not overwrite each other. O_TRUNC drops the output of an earlier run in
    // the same folder.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ProgramRun run;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so that value goes to
    // strerror. The status stays -1, which no normal exit can give.
    if (spawned != 0) {
        run.output = std::string("cannot start the program: ") + std::strerror(spawned);
        return run;
    }
    int wstatus = 0;
    // A signal can interrupt the wait before the child has ended; only that case is retried.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.output = ReadFile(outputPath);
    return run;
}

// For tests that care about the options or the error but not about --help.
std::optional<AppOptions> Parse(const std::vector<std::string>& args, std::string& error) {
    bool help = false;
    return ParseOptions(args, error, help);
}

}  // namespace

TEST(Options, BadInputNamesTheReasonAndQuotesLittleOfTheInputEscaped) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Each reason is looked for anywhere in the message. --scene has two meanings here: a scene
    // name by default, and a number once --view-track is given, which is why Consent is refused in
    // that mode. The escape byte 0x1b has to come back as the four visible characters \x1b.
    for (const Case& c : std::vector<Case>{
             {{"--scene", "Nowhere"}, "--scene wants one of Consent, LoadData, MainGame, not 'Nowhere'"},
             {{"--scene", "ViewTrack"}, "--scene wants one of"},  // only with --view-track
             {{"--view-track", "--scene", "2147483648"}, "not '2147483648'"},  // 2^31 would wrap
             {{"--view-track", "--scene", "4294967296"}, "not '4294967296'"},  // 2^32 would wrap to 0
             {{"--view-track", "--scene", "-1"}, "not '-1'"},
             {{"--view-track", "--scene", "Consent"}, "not 'Consent'"},
             {{"--date", "2026-02-29"}, "--date wants YYYY-MM-DD"},
             {{"--frobnicate\x1b[2J"}, "unknown option '--frobnicate\\x1b[2J'"},
             {{"--seed", "it's"}, "not 'it\\'s'"},
         }) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error)) << c.args.back();
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.args.back() << " gave: " << error;
    }
    // A long value is cut to about 60 bytes, with its length.
    std::string error;
    EXPECT_FALSE(Parse({"--scene", std::string(100000, 'x')}, error));
    // The limit holds for the whole message, not just for the quoted part.
    EXPECT_LT(error.size(), 160u) << error;
    EXPECT_NE(std::string::npos, error.find("'... (100000 bytes)")) << error;
    // Doubling the backslash keeps a typed \x41 distinct from an escaped byte. The two UTF-8 bytes
    // of one accented letter are escaped separately.
    EXPECT_EQ("'\\\\ \\xc3\\xa9'", QuoteInput("\\ \xc3\xa9")) << "backslashes and bytes past ASCII are escaped";
}

TEST(Options, EveryStartSceneIsAScene) {
    // Fills the scene registry without a start, so that IsRegistered has something to answer from.
    RegisterScenes(AppOptions{});
    // Ties four places together: a name in StartScenes must be registered, accepted by --scene,
    // stored unchanged and listed in the help. Adding a scene to only some of them fails here.
    for (const std::string& name : StartScenes()) {
        EXPECT_TRUE(SceneManager::IsRegistered(name)) << name;
        std::string error;
        auto o = Parse({"--scene", name}, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(name, o->firstScene);
        EXPECT_NE(std::string::npos, UsageText().find(name)) << "--help lists " << name;
    }
    std::string error;
    auto o = Parse({"--view-track", "--scene", "2147483647"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(2147483647, o->viewTrackScene) << "no wrap; whether the city has it is the content's to say";
    // Checking takes two steps: the parser accepts what fits an int, and this call then holds the
    // index against the content, returning an empty string when it is fine.
    EXPECT_NE("", CheckOptionsWithContent(*o));
    o->viewTrackScene = 0;
    EXPECT_EQ("", CheckOptionsWithContent(*o));
}

TEST(Options, DateClockIsTheGivenTimeAdvancedByUnscaledTime) {
    struct Case {
        const char* date;
        double unscaled;  // seconds run
        DateTime expected;
    };
    // Unscaled time sums the frame times: 600 frames of 1/60 s come to a hair under 10 s.
    const double framesOf10s = [] {
        double t = 0;
        for (int i = 0; i < 600; ++i) t += 1.0 / 60;
        return t;
    }();
    // The expected seconds show the rounding: the sum just below 10 s must read as 10, not 9,
    // while 1.5 s past 23:59:59 reads as 0 with the half second dropped. The last field is the
    // weekday counted from Sunday as 0, so 4 is Thursday.
    for (const Case& c : {
             Case{"2026-12-24", 0, {2026, 12, 24, 0, 0, 0, 4}},
             {"2026-12-24", framesOf10s, {2026, 12, 24, 0, 0, 10, 4}},
             {"2026-12-31T23:59:59", 1.5, {2027, 1, 1, 0, 0, 0, 5}},        // the year turns
             {"2028-02-28T23:59:30", 45, {2028, 2, 29, 0, 0, 15, 2}},        // a leap day
             {"2100-02-28T12:00:00", 86400, {2100, 3, 1, 12, 0, 0, 1}},      // no leap day in 2100
             {"1970-01-01T00:00:00", 0, {1970, 1, 1, 0, 0, 0, 4}},
         }) {
        std::string error;
        auto o = Parse({"--date", c.date}, error);
        ASSERT_TRUE(o && o->date) << c.date << ": " << error;
        DeviceInfo::StartClockAt(o->date);
        // Set by hand in place of running frames; Now adds it to the start date.
        Time::unscaledTime = c.unscaled;
        const DateTime now = DeviceInfo::Now();
        const DateTime& e = c.expected;
        // Comparing vectors checks all seven fields at once and prints both sets when they differ.
        EXPECT_EQ((std::vector<int>{e.year, e.month, e.day, e.hour, e.minute, e.second, e.dayOfWeek}),
                  (std::vector<int>{now.year, now.month, now.day, now.hour, now.minute, now.second, now.dayOfWeek}))
            << c.date << " + " << c.unscaled << " s";
    }
    // The clock and the time are shared by the whole process, so later tests would otherwise run
    // from the last row's 1970 date.
    Time::unscaledTime = 0;
    DeviceInfo::StartClockAt(std::nullopt);
    // Covers dates not in the calendar, a year before 1970, hours and minutes out of range, and
    // near misses of the format: no seconds, a space for the T, too few digits, a trailing letter,
    // a sign and an empty value.
    for (const char* bad : {"2026-13-01", "2026-04-31", "2027-02-29", "1969-12-31", "2026-12-24T24:00:00",
                            "2026-12-24T10:60:00", "2026-12-24T10:00", "2026-12-24 10:00:00", "26-12-24",
                            "2026-1-24", "2026-12-24T10:00:0x", "+2026-12-24", ""}) {
        std::string error;
        EXPECT_FALSE(Parse({"--date", bad}, error)) << bad;
    }
}

TEST(Program, BadInputExitsWithStatusTwoAndTheReason) {
    const auto dir = TempDir("bad-input");
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    for (const Case& c : std::vector<Case>{
             {{"--script", dir.string()}, "is a folder, not a file"},
             {{"--script", (dir / "missing.txt").string()}, "cannot read the script"},
             {{"--script", "/dev/zero"}, "is larger than 16 MiB"},
             {{"--scene", "Nowhere"}, "--scene wants one of"},
             {{"--view-track", "--scene", "2147483648"}, "not '2147483648'"},
             {{"--view-track", "--scene", "999"}, "a scene index from 0 to "},
             {{"--date", "tomorrow"}, "--date wants"},
             {{"--viewer", "nothing:\x07here"}, "unknown kit item 'nothing:\\x07here'"},
         }) {
        // The case's own arguments follow these. Should a bad input be accepted by mistake,
        // --frames 2 still ends the child, so the test fails instead of hanging.
        std::vector<std::string> args = {"--headless", "--quiet", "--frames", "2", "--data-dir", (dir / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(args, dir);
        EXPECT_EQ(2, run.status) << c.args.back() << ": " << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.reason)) << c.args.back() << " gave: " << run.output;
    }
}

TEST(Program, WithADateAFreshStoreAndTheSameSeedAndScriptTwoRunsDumpTheSameBytes) {
    // Everything a fresh start takes from the machine: the clock (stamps, the day change) and
    // the device identifier (it keys every check copy).
    auto run = [](const std::string& tag, const std::string& seed) {
        const auto dir = TempDir("repeat-" + tag);
        const auto dump = dir / "dump.json";
        // A fresh store asks for consent first.
        std::ofstream(dir / "script.txt") << "at 0.1 click GDmenu/ButtonAccept\nat 0.3 swipe left\nat 0.6 doubletap\n"
                                             "at 1 tap 225 400\nat 2 dump "
                                          << dump.string() << "\nat 2.1 quit\n";
        const ProgramRun program = RunProgram({"--headless", "--quiet", "--seed", seed, "--date", "2026-12-31T23:59:59",
                                               "--data-dir", (dir / "data").string(), "--script",
                                               (dir / "script.txt").string()},
                                              dir);
        EXPECT_EQ(0, program.status) << program.output;
        return ReadFile(dump);
    };
    const std::string first = run("a", "11");
    const std::string second = run("b", "11");
    const Json dump = Json::parse(first, nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << first;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both dumps in full.
    EXPECT_TRUE(first == second) << "the two dumps differ";
    const Json& store = dump["store"];
    EXPECT_EQ("31;12;2026", store["SaveOldDay"]) << "the day change saw the given day";
    // The run crosses midnight after one second and dumps at two, yet the store still holds 2026
    // and second 59: these stamps were taken in the first second of the run.
    EXPECT_EQ(2026, store["GetKeyYear"]);
    EXPECT_EQ(59, store["GetKeySecond"]);
    // The identifier comes from the seed, not a constant: another seed enciphers differently.
    const Json other = Json::parse(run("c", "12"), nullptr, false);
    ASSERT_FALSE(other.is_discarded());
    // The clear day is equal under both seeds, so the difference in the next line comes from the
    // key and not from the date.
    EXPECT_EQ(store["SaveOldDay"], other["store"]["SaveOldDay"]);
    EXPECT_NE(store["SaveOldDaymh"], other["store"]["SaveOldDaymh"]);
}

TEST(App, TheDateReachesTheDayChange) {
    const auto dir = TempDir("day-change");
    ASSERT_TRUE(SettingsStore::Open((dir / "data").string()));
    SettingsStore::SetInt("dialog_save", 1);  // consent given at an earlier start
    SettingsStore::Close();
    // Each call is a new start on the same data folder, so the day saved by one start is what the
    // next one compares with.
    auto newMissionsOn = [&](const char* date, const std::string& tag) {
        const auto dump = dir / ("dump-" + tag + ".json");
        std::ofstream(dir / "script.txt") << "at 0.5 dump " << dump.string() << "\nat 0.6 quit\n";
        std::string error;
        auto o = Parse({"--headless", "--quiet", "--date", date, "--data-dir", (dir / "data").string(), "--script",
                        (dir / "script.txt").string()},
                       error);
        EXPECT_TRUE(o) << error;
        EXPECT_EQ(0, RunApp(*o));
        return Json::parse(ReadFile(dump), nullptr, false)["modules"]["newMissions"];
    };
    // With no day saved yet, the first start counts as a new day. Thirteen hours later on the same
    // date does not, but just over an hour after that, past midnight, does: the calendar date
    // decides, not the time elapsed.
    EXPECT_EQ(true, newMissionsOn("2026-12-24T10:00:00", "first"));
    EXPECT_EQ(false, newMissionsOn("2026-12-24T23:00:00", "same-day"));
    EXPECT_EQ(true, newMissionsOn("2026-12-25T00:00:01", "next-day"));
}

namespace {
// FNV-1a over bytes.
void Mix(uint64_t& hash, const void* data, size_t size) {
    // Unsigned bytes matter: a signed char above 127 would be sign-extended and flip the upper
    // bits of the hash as well.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
}
// Walks depth first, parent before children in sibling order, and an inactive object hides its
// whole subtree. As the hash depends on order, renaming or reordering objects changes it even when
// nothing moves.
void MixTree(uint64_t& hash, const GameObject& object) {
    if (!object.activeInHierarchy()) return;
    Mix(hash, object.name().data(), object.name().size());
    const glm::vec3 p = object.transform().position();
    // Takes the exact bits of the floats, so even the smallest rounding difference in a position
    // gives another hash.
    Mix(hash, &p, sizeof p);
    for (int i = 0; i < object.childCount(); ++i) MixTree(hash, *object.child(i));
}
}  // namespace

TEST(App, ATrackRunOf600FramesHasItsPinnedHash) {
    // The world position of every active object after 600 frames of the track view, seed 5.
    // The pinned value changes whenever the simulation does (track, pool, obstacles, pick-ups,
    // physics, random draws): update it on purpose, in the commit that changes the simulation,
    // after checking the new behaviour. A value that differs from run to run is a bug.
    Dump::AddProvider("zzHash", [](Json& out) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (const auto& root : SceneRoots()) MixTree(hash, *root);
        // Stored as text because JSON readers that keep numbers as doubles lose digits above 2^53.
        out["world"] = std::to_string(hash);
    });
    const auto dir = TempDir("track-hash");
    const auto dump = dir / "dump.json";
    // The script's clock is summed frame times: 600 frames of 1/60 s are just under 10 s.
    std::ofstream(dir / "script.txt") << "at 9.99 dump " << dump.string() << "\nat 9.99 quit\n";
    AppOptions o;
    o.headless = true;
    o.quiet = true;
    o.seed = 5;
    o.viewTrack = true;
    // Set directly, since --scene does not accept this name and no option parsing happens here.
    o.firstScene = "ViewTrack";
    o.dataDir = (dir / "data").string();
    o.scriptPath = (dir / "script.txt").string();
    EXPECT_EQ(0, RunApp(o));
    // Providers outlast the run, so without this later dumps in the same process would carry the
    // hash too.
    Dump::RemoveProvider("zzHash");
    const Json state = Json::parse(ReadFile(dump), nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    // Frame 599 stands at about 9.983 s and frame 600 at about 10 s, so 600 is the first to reach
    // 9.99.
    EXPECT_EQ(600, state["engine"]["frameCount"]);
    EXPECT_GT(state["track"]["distanceMoved"].get<double>(), 10.0) << "the track ran";
    EXPECT_EQ("17716101445987450454", state["zzHash"]["world"]);
}

TEST(Input, AFloodOfGesturesDropsWholeGesturesAndWarnsOnceAFrame) {
    Input::Reset();
    testing::internal::CaptureStderr();
    // A swipe takes three frames, so 85 of them fill 255. The tap needs two and is refused, though
    // a single frame would still fit: the queue holds 256.
    for (int i = 0; i < 86; ++i) Input::QueueSwipe(SwipeDirection::left);  // 258 frames; 85 swipes fit
    Input::QueueTap({10, 10});                                             // 2 more frames do not fit either
    std::string log = testing::internal::GetCapturedStderr();
    auto warnings = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("gesture queue full"); at != std::string::npos; at = text.find("gesture queue full", at + 1)) ++n;
        return n;
    };
    // Two gestures were dropped, the last swipe and the tap, but both in the same frame.
    EXPECT_EQ(1u, warnings(log)) << log;
    int frames = 0;
    testing::internal::CaptureStderr();
    Input::BeginFrame();
    ++frames;
    // BeginFrame has taken one of the 255 queued frames, leaving 254. Two of these one-frame
    // presses fit, the third is dropped and warns.
    Input::QueueKey(Key::back);  // the next frame of flooding warns again
    Input::QueueKey(Key::back);
    Input::QueueKey(Key::back);
    Input::BeginFrame();
    ++frames;
    // One more frame has been taken, leaving 255, so the first press fits and the second brings
    // the second warning.
    Input::QueueKey(Key::back);
    Input::QueueKey(Key::back);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, warnings(log)) << log;
    // Plays out the rest one frame at a time. The total proves that accepted gestures were kept
    // whole and dropped ones left nothing behind.
    while (Input::gesturesPending()) {
        Input::BeginFrame();
        ++frames;
    }
    EXPECT_EQ(85 * 3 + 3, frames) << "the 85 swipes that fit, and the three key presses that found room";
    EXPECT_FALSE(Input::GetPointer()) << "no half gesture leaves the finger down";
    // The input queue is shared by the whole process; the next test should find it empty.
    Input::Reset();
}
