#pragma once
// The program around the game: command line, the automation script, the frame loop and the
// scene list. main() only parses and calls RunApp, so tests can run the whole game in-process.
// The host drives a run one frame at a time (AppSession): the desktop and the tests loop over
// it, a browser hands the frame to its own animation callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"
#include "platform/services/services.h"

struct AppOptions {
    bool headless = false;
    bool bot = false;              // --bot: the autopilot plays
    std::optional<int> runs;       // --runs: the bot stops after this many runs
    std::optional<int> runSeconds; // --run-seconds: the bot gives a run up after this long
    bool soak = false;             // --soak: the bot's invariant checks and memory samples
    uint64_t seed = 0;
    double dt = 1.0 / 60;          // seconds per frame when headless
    std::optional<long> frames;    // stop after this many frames
    std::string dataDir;           // where the settings store lives; empty: the per-user folder
    std::string scriptPath;
    std::string screenshotPath;    // written after the last frame
    std::string firstScene = "Consent";
    bool quiet = false;
    bool showFps = false;  // --fps: the frame-rate overlay
    bool viewTrack = false;        // --view-track: the track viewer scene
    int viewTrackScene = 0;        // its track scene index
    std::string viewer;            // kit item(s) to show turning instead of the game
    std::string clip;              // clip the viewer plays on its item
    std::optional<DateTime> date;  // --date: the local clock at start, advancing with unscaled time
    bool fixedDt = false;          // frames advance by dt with a window too (the page's automation)
    bool dumpToConsole = false;    // a script's dump is also printed on stdout after a marker line
    // Called after each frame with its cost in seconds (benchmarks and tests in-process); the
    // program stops when it returns false.
    std::function<bool(double frameSeconds)> afterFrame;
    std::string ads;               // --ads none|sandbox; empty: the store's choice, else none
    std::string purchases;         // --purchases none|sandbox; the same
    AdSandboxConfig adsConfig;     // --ads-config
    PurchaseCrash sandboxCrash = PurchaseCrash::none;
};

// The scenes --scene may name, the first the default.
const std::vector<std::string>& StartScenes();

// Parses argv; on a bad option writes the reason to `error` and returns nothing.
std::optional<AppOptions> ParseOptions(const std::vector<std::string>& args, std::string& error, bool& wantsHelp);
std::string UsageText();
// Input for a message: quoted, at most about 60 bytes of it, other than printable ASCII escaped.
std::string QuoteInput(std::string_view text);
// What the content makes of the options (a --view-track scene the city has); empty when fine.
std::string CheckOptionsWithContent(const AppOptions& options);

// One scripted command: `at SECONDS VERB ARGS`.
struct ScriptCommand {
    double at = 0;  // seconds of unscaled time since start
    enum class Verb { tap, swipe, doubletap, key, click, dump, quit } verb = Verb::quit;
    float x = 0, y = 0;     // tap
    std::string argument;   // swipe direction, key name, click path, dump file
    int line = 0;
};

// Reads a script; on the first bad line writes "FILE:LINE: reason" to `error`.
std::optional<std::vector<ScriptCommand>> ParseScript(const std::string& text, const std::string& name, std::string& error);
// Reads and parses the script file at path; on failure writes the reason to `error`.
std::optional<std::vector<ScriptCommand>> ReadScript(const std::string& path, std::string& error);

// Registers the program's scenes: the consent scene, "LoadData" and "MainGame".
void RegisterScenes(const AppOptions& options);

// The missions and challenges: lists, store operations, daily offers and their dump part.
void RegisterMissions();
// The shop's and the mystery box page's part of the state dump.
void RegisterShop();
// Until the menu has its own: the missions and challenge buttons, dialogs and run panels.
void BuildMissionsStandIn();
// The settings dialog, the prompts and the not-enough-keys dialog (and the frame-rate overlay).
void BuildUiDialogs(bool showFps);
// Adds the dump's part "ui": active labels (text, rect, preferred size, overflow, missing
// glyphs), buttons and sliders.
void AddUiDump();

// The characters and hoverboards page's entry, "heroPage", of the dump's "shop" part.
void DumpHeroPage(Json& out);

// The track viewer ("ViewTrack"): the city's track scene `sceneIndex` laid and run as in play.
void BuildTrackView(int sceneIndex);

// Lets the game state's label, trigger and effect operations reach the widgets, animators
// and particle systems.
void InstallSceneOps();
// Lets animation clips drive widget colours, fills, offsets and group alpha.
void RegisterUiAnimProperties();

// A started run, driven one frame at a time by its host.
class AppSession {
public:
    virtual ~AppSession() = default;
    // Runs one frame; false once the run is over (the frame was not run), then call Stop().
    virtual bool Frame() = 0;
    // Ends the run (screenshot, summary, shutdown) and returns the process exit status.
    virtual int Stop() = 0;
    // A window wants frames paced at 60 a second by its host; headless runs go flat out.
    virtual bool paced() const = 0;
};

// Loops over a session until its Frame() says the run is over, pacing it when it asks.
int RunSession(AppSession& session);

// Shows kit items turning (--viewer NAME, --clip NAME); with --screenshot writes the last frame.
// On a failed start returns nothing and writes the exit status to `status`.
std::unique_ptr<AppSession> StartViewer(const AppOptions& options, int& status);
int RunViewer(const AppOptions& options);

// The soak's run-to-run check: the scene at each run's start against the one at the third
// start (the pools are full by then). Objects and components a few over are effects and pop-up
// numbers coming and going; more is a leak. A routine at a run's start is one left from the
// run before.
class RunStartCheck {
public:
    struct Counts {
        long objects = 0, components = 0, timedCalls = 0, routines = 0;
    };
    static constexpr long kSceneSlack = 32;
    static constexpr long kTimedSlack = 2;
    // The counts at the start of run `run` (0 for the first); the breaks found, each as its
    // name into `out` (at most four) and its value; returns how many.
    int Check(int run, const Counts& now, const char* out[4], double values[4]);

private:
    Counts base_{-1, -1, -1, -1};
};

// The program's side of --bot: passes the consent page, puts the autopilot into the game
// scene, ends and restarts runs and prints one line per run.
class BotDriver {
public:
    explicit BotDriver(const AppOptions& options);
    ~BotDriver();
    BotDriver(const BotDriver&) = delete;
    BotDriver& operator=(const BotDriver&) = delete;
    // Before each frame.
    void BeforeFrame();
    // After each frame, with its wall-clock cost.
    void AfterFrame(double frameSeconds);
    // Prints the line of the run under way (crash=none when the frames ran out first).
    void EndRun();
    // The runs asked for are played.
    bool finished() const;
    int runsDone() const;

private:
    void CheckRunStart();
    void CheckEverySecond();
    void Break(const char* what, double value);
    struct State;
    std::unique_ptr<State> state_;
};

// Starts the game (or the viewer with --viewer); on a failed start returns nothing and writes
// the exit status to `status`.
std::unique_ptr<AppSession> StartApp(const AppOptions& options, int& status);

// Adds the dump parts "ads" (provider, placements, controller states, open card, tallies) and
// "purchases" (catalogue, the store's and the game's ledgers, open dialog).
void AddMonetizationDump();

// Runs the game until the window closes, the script quits or the frame budget is spent.
// Returns the process exit status.
int RunApp(const AppOptions& options);
